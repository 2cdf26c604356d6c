// SPDX-License-Identifier: MIT
#include "protect/PageList.h"

#include "fileio/AtomicWrite.h"
#include "fileio/Folder.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/Temporary.h"
#include "protect/WrittenList.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

namespace protect {

namespace {

QString shown(const QString& path)
{
    return fileio::shown(path);
}

QString joined(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// A folder's real place, links and ".." resolved; its clean absolute path when it does not exist.
QString realFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Whether a real path lies below a real folder (a path of its own, not only a name that begins alike).
bool liesIn(const QString& path, const QString& folder)
{
    return folder == QLatin1String("/") ? path != folder : path.startsWith(folder + u'/');
}

// The way from a link at linkRelative to targetRelative, both below one top: "../img/a.png".
QString relativeLink(const QString& linkRelative, const QString& targetRelative)
{
    QStringList from = linkRelative.split(u'/');
    from.removeLast(); // the link's own name
    const QStringList to = targetRelative.split(u'/');
    qsizetype common = 0;
    while (common < from.size() && common + 1 < to.size() && from.at(common) == to.at(common))
        ++common;
    QStringList way;
    for (qsizetype i = common; i < from.size(); ++i)
        way << QStringLiteral("..");
    way += to.mid(common);
    return way.join(u'/');
}

// A key that names one file by its own name: its folder resolved, a link at the name itself not,
// so a link to a page and the page are two pages, each at its own path.
QString identity(const QString& path)
{
    const QFileInfo info(path);
    return joined(realFolder(info.absolutePath()), info.fileName());
}

class Collector
{
public:
    explicit Collector(const PageInputs& inputs) : m_inputs(inputs), m_mirror(!inputs.mirrorRoot.isEmpty())
    {
        if (m_mirror) {
            m_outSpelled = QDir::cleanPath(inputs.mirrorRoot);
            m_outReal = realFolder(inputs.mirrorRoot);
        }
    }

    PageList run()
    {
        for (const QString& input : m_inputs.inputs) {
            // Through fileio: Qt's own calls lose a name that is not UTF-8.
            const fileio::PathKind kind = fileio::reached_kind(input);
            if (kind == fileio::PathKind::Missing) {
                m_list.missing << QStringLiteral("%1: no such file").arg(shown(input));
            } else if (kind == fileio::PathKind::Folder) {
                if (!m_inputs.recursive) {
                    m_list.usageError =
                        QStringLiteral(
                            "%1 is a folder; add -r to protect the pages in it and in its subfolders")
                            .arg(input);
                    return m_list;
                }
                addRoot(input);
            } else if (!is_page_name(fileio::file_name_of(input))) {
                m_list.failed << QStringLiteral("%1: not a page (only .htm and .html files are protected); "
                                                "left untouched")
                                     .arg(shown(input));
            } else {
                add(input, identity(input), fileio::file_name_of(input), false);
            }
        }
        if (m_mirror)
            resolveLinks();
        if (m_mirror && m_list.usageError.isEmpty())
            checkRoots();
        if (m_mirror && m_list.usageError.isEmpty())
            checkMirror();
        return m_list;
    }

private:
    void addRoot(const QString& root)
    {
        const QString real = realFolder(root);
        if (m_roots.contains(real))
            return; // named twice, however spelled
        m_roots.insert(real, root);
        m_root = {real, root};
        walk(root, real, QString());
    }

    // Adds a page; a source already taken is taken once, unless it would go to a second output.
    void add(const QString& path, const QString& key, const QString& relative, bool found)
    {
        const QString out = m_mirror ? joined(m_outSpelled, relative) : QString();
        const auto known = m_sources.constFind(key);
        if (known != m_sources.cend()) {
            if (m_mirror && m_list.usageError.isEmpty() && known->out != out)
                m_list.usageError = QStringLiteral("-d: %1 and %2 are one file, which would be written "
                                                   "to both %3 and %4; name either the page or its folder")
                                        .arg(known->path, path, known->out, out);
            return;
        }
        m_sources.insert(key, {path, out});
        m_outOf.insert(key, relative);
        m_list.paths << path;
        m_list.relative_paths << relative;
        m_list.found << found;
        if (m_mirror)
            m_list.out_paths << out;
    }

    void addFile(const QString& path, const QString& key, const QString& relative)
    {
        m_fileSources.insert(key, path);
        m_outOf.insert(key, relative);
        m_list.files << path;
        m_list.file_out_paths << joined(m_outSpelled, relative);
        m_list.file_relative_paths << relative;
    }

    void walk(const QString& folder, const QString& real, const QString& relative)
    {
        if (m_walked.contains(real))
            return; // reached twice (a folder named inside another, outside -d)
        m_walked.insert(real);

        const fileio::FolderListing listing = fileio::list_folder(folder);
        if (!listing.ok()) {
            m_list.failed << listing.error();
            return;
        }
        for (const fileio::FolderEntry& entry : listing.value()) {
            const QString path = joined(folder, entry.name);
            const QString key = joined(real, entry.name);
            const QString below = joined(relative, entry.name);
            switch (entry.kind) {
            case fileio::FolderEntry::Kind::Folder:
                if (entry.link)
                    m_list.skipped << QStringLiteral("%1: a link to a folder, not followed").arg(shown(path));
                else if (entry.name == QLatin1String("SE"))
                    m_list.skipped << QStringLiteral("%1: a folder of protected copies").arg(shown(path));
                else if (m_mirror && key == m_outReal)
                    m_list.skipped << QStringLiteral("%1: the output folder").arg(shown(path));
                else
                    walk(path, key, below);
                break;
            case fileio::FolderEntry::Kind::File:
                if (entry.name.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive))
                    m_list.skipped << QStringLiteral("%1: a backup copy").arg(shown(path));
                else if (fileio::is_own_temporary(entry.name))
                    m_list.skipped << QStringLiteral("%1: a temporary file of this program").arg(shown(path));
                else if (relative.isEmpty() && entry.name == written_list_name())
                    // An earlier mirror's list (its own top walked again, as --decrypt -r -d does).
                    m_list.skipped
                        << QStringLiteral("%1: the list of files this program wrote").arg(shown(path));
                else if (m_mirror && entry.link && (is_page_name(entry.name) || m_inputs.mirrorFiles))
                    m_links.append({path, key, below, m_root}); // decided once every target is known
                else if (is_page_name(entry.name))
                    add(path, key, below, true);
                else if (m_mirror && m_inputs.mirrorFiles)
                    addFile(path, key, below);
                break;
            case fileio::FolderEntry::Kind::Missing:
                if (entry.link && m_mirror && (is_page_name(entry.name) || m_inputs.mirrorFiles))
                    m_list.warnings << QStringLiteral("%1: a link to %2, which leads to nothing; not copied")
                                           .arg(shown(path), shown(fileio::link_text(path)));
                else if (entry.link)
                    m_list.skipped << QStringLiteral("%1: a link to nothing").arg(shown(path));
                break; // otherwise gone since the listing
            case fileio::FolderEntry::Kind::Other:
                if (is_page_name(entry.name) || (m_mirror && m_inputs.mirrorFiles))
                    m_list.skipped << QStringLiteral("%1: not a regular file").arg(shown(path));
                break;
            }
        }
    }

    // A mirror publishes what it holds: a link stays a link only to a file of its own site that goes into
    // the mirror as well, and nothing a link reaches outside the site is copied unless asked for.
    void resolveLinks()
    {
        for (const Link& link : std::as_const(m_links)) {
            const QString target = fileio::real_path(link.path);
            const QString text = shown(fileio::link_text(link.path));
            if (target.isEmpty()) {
                m_list.warnings << QStringLiteral("%1: a link to %2, which leads to nothing; not copied")
                                       .arg(shown(link.path), text);
                continue;
            }
            if (!liesIn(target, link.root.real)) {
                if (!m_inputs.copyLinks) {
                    m_list.warnings << QStringLiteral("%1: a link to %2, outside %3; not copied "
                                                      "(--copy-links copies what it leads to)")
                                           .arg(shown(link.path), text, shown(link.root.named));
                } else if (is_page_name(fileio::file_name_of(link.path))) {
                    add(link.path, link.key, link.relative, true);
                    m_list.followed.insert(link.path);
                } else {
                    addFile(link.path, link.key, link.relative);
                    m_list.followed.insert(link.path);
                }
                continue;
            }
            const auto out = m_outOf.constFind(target);
            if (out == m_outOf.cend()) {
                m_list.warnings << QStringLiteral("%1: a link to %2, which this copy leaves out; not copied")
                                       .arg(shown(link.path), text);
                continue;
            }
            m_fileSources.insert(link.key, link.path);
            m_list.links << link.path;
            m_list.link_out_paths << joined(m_outSpelled, link.relative);
            m_list.link_texts << relativeLink(link.relative, *out);
        }
    }

    // Every named folder goes to the top of the output: one inside another would send its files twice.
    void checkRoots()
    {
        for (auto outer = m_roots.cbegin(); outer != m_roots.cend(); ++outer) {
            for (auto inner = m_roots.cbegin(); inner != m_roots.cend(); ++inner) {
                if (inner.key().startsWith(outer.key() + u'/') ||
                    (outer.key() == QLatin1String("/") && inner.key() != outer.key())) {
                    m_list.usageError =
                        QStringLiteral("-d: the folder %1 lies inside the folder %2, also named; each "
                                       "folder named goes to the top of %3, so name only one of them")
                            .arg(inner.value(), outer.value(), m_inputs.mirrorRoot);
                    return;
                }
            }
        }
    }

    // No two sources may go to one output, no output may be a source, and none may leave the output folder.
    void checkMirror()
    {
        const QString top = m_outSpelled + u'/';
        QHash<QString, QString> outputs; // the output's real place -> its source
        const auto check = [&](const QString& source, const QString& out) {
            const QString relative = out.mid(top.size());
            if (!out.startsWith(top) || relative.isEmpty() ||
                relative.split(u'/').contains(QStringLiteral("..")))
                m_list.usageError =
                    QStringLiteral("-d: %1 would be written outside %2").arg(source, m_inputs.mirrorRoot);
            const QString key = joined(m_outReal, relative);
            if (m_sources.contains(key) || m_fileSources.contains(key)) {
                const QString over =
                    m_sources.contains(key) ? m_sources.value(key).path : m_fileSources.value(key);
                m_list.usageError =
                    QStringLiteral("-d %1 would write over the %2 %3")
                        .arg(m_inputs.mirrorRoot,
                             m_sources.contains(key) ? QStringLiteral("page") : QStringLiteral("file"), over);
            }
            const auto other = outputs.constFind(key);
            if (other != outputs.cend())
                m_list.usageError =
                    QStringLiteral("-d: %1 and %2 would both be written to %3").arg(*other, source, out);
            outputs.insert(key, source);
            return m_list.usageError.isEmpty();
        };
        for (qsizetype i = 0; i < m_list.paths.size(); ++i)
            if (!check(m_list.paths.at(i), m_list.out_paths.at(i)))
                return;
        for (qsizetype i = 0; i < m_list.files.size(); ++i)
            if (!check(m_list.files.at(i), m_list.file_out_paths.at(i)))
                return;
        for (qsizetype i = 0; i < m_list.links.size(); ++i)
            if (!check(m_list.links.at(i), m_list.link_out_paths.at(i)))
                return;
    }

    struct Source
    {
        QString path; // as found
        QString out;  // with a mirror root
    };

    struct Root
    {
        QString real;
        QString named;
    };

    // A link found by walking a root, and where it would go.
    struct Link
    {
        QString path;
        QString key;
        QString relative;
        Root root;
    };

    const PageInputs& m_inputs;
    const bool m_mirror;
    QString m_outSpelled; // the mirror root, cleaned
    QString m_outReal;
    PageList m_list;
    QHash<QString, Source> m_sources;      // identity -> the page
    QHash<QString, QString> m_fileSources; // identity -> the other file (or a link kept as a link)
    QHash<QString, QString> m_outOf;       // identity -> its path below the output's top
    QList<Link> m_links;
    Root m_root;                     // the root being walked
    QHash<QString, QString> m_roots; // real place -> the folder as named
    QSet<QString> m_walked;
};

} // namespace

bool is_page_name(const QString& name)
{
    return name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
}

PageList collect_pages(const PageInputs& inputs)
{
    return Collector(inputs).run();
}

QStringList output_paths(const PageList& pages, SaveMode mode)
{
    QStringList outputs;
    for (qsizetype i = 0; i < pages.paths.size(); ++i) {
        const QString& path = pages.paths.at(i);
        switch (mode) {
        case SaveMode::Mirror:
            outputs << pages.out_paths.value(i);
            break;
        case SaveMode::Subfolder:
            outputs << fileio::folder_of(path) + QStringLiteral("SE/") + fileio::file_name_of(path);
            break;
        case SaveMode::Overwrite:
            outputs << path;
            break;
        }
    }
    return outputs;
}

QStringList pages_where_written(const QStringList& outputs, qsizetype limit)
{
    QStringList pages;
    QStringList folders;
    for (const QString& path : outputs) {
        if (path.isEmpty() || path == QLatin1String("-"))
            continue;
        // Regular files only: a pipe or a device found there (-o /dev/stdout) could hold the run.
        struct stat st
        {};
        if (::stat(fileio::encode_name(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            pages << path;
        const QString folder = fileio::folder_of(path);
        if (!folders.contains(folder))
            folders << folder;
    }
    QSet<QString> seen(pages.cbegin(), pages.cend());
    qsizetype others = 0;
    for (const QString& folder : folders) {
        const fileio::FolderListing listing =
            fileio::list_folder(folder.isEmpty() ? QStringLiteral(".") : folder);
        for (const fileio::FolderEntry& entry : listing.value()) {
            if (others >= limit)
                return pages;
            if (entry.kind != fileio::FolderEntry::Kind::File || entry.link || !is_page_name(entry.name))
                continue;
            const QString path = folder + entry.name;
            if (seen.contains(path))
                continue;
            seen.insert(path);
            pages << path;
            ++others;
        }
    }
    return pages;
}

QStringList output_relative_paths(const PageList& pages, SaveMode mode)
{
    QStringList relative;
    for (const QString& path : pages.relative_paths) {
        if (mode == SaveMode::Subfolder)
            relative << fileio::folder_of(path) + QStringLiteral("SE/") + fileio::file_name_of(path);
        else
            relative << path;
    }
    return relative;
}

QStringList batch_paths(const QString& listText, const QString& lineBreak)
{
    const QStringList lines =
        lineBreak.isEmpty() ? QStringList{listText} : listText.split(lineBreak, Qt::KeepEmptyParts);
    QStringList paths;
    for (const QString& line : lines) {
        if (line.size() > 7)
            paths.append(line);
    }
    return paths;
}

} // namespace protect
