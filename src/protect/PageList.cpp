#include "protect/PageList.h"

#include "fileio/AtomicWrite.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace protect {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool isPageName(const QString& name)
{
    return name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
}

// A key that names one file however it was reached.
QString identity(const QFileInfo& info)
{
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

class Collector
{
public:
    explicit Collector(const PageInputs& inputs) : m_inputs(inputs)
    {
        if (!inputs.mirrorRoot.isEmpty())
            m_mirror = identity(QFileInfo(inputs.mirrorRoot));
    }

    PageList run()
    {
        for (const QString& input : m_inputs.inputs) {
            // Through fileio: Qt's own calls lose a name that is not UTF-8.
            const fileio::PathKind kind = fileio::reached_kind(input);
            if (kind == fileio::PathKind::Missing) {
                m_list.missing << QStringLiteral("%1: no such file").arg(input);
            } else if (kind == fileio::PathKind::Folder) {
                if (!m_inputs.recursive) {
                    m_list.usageError =
                        QStringLiteral(
                            "%1 is a folder; add -r to protect the pages in it and in its subfolders")
                            .arg(input);
                    return m_list;
                }
                walk(input, input);
            } else {
                add(input, fileio::file_name_of(input), false);
            }
        }
        if (!m_inputs.mirrorRoot.isEmpty())
            checkMirror();
        return m_list;
    }

private:
    void add(const QString& path, const QString& relative, bool found)
    {
        const QString key = identity(QFileInfo(path));
        if (m_sources.contains(key))
            return;
        m_sources.insert(key, path);
        m_list.paths << path;
        m_list.found << found;
        if (!m_inputs.mirrorRoot.isEmpty())
            m_list.out_paths << QDir(m_inputs.mirrorRoot).filePath(relative);
    }

    void walk(const QString& root, const QString& folder)
    {
        const QFileInfo folderInfo(folder);
        if (m_walked.contains(identity(folderInfo)))
            return; // reached twice (a bind mount, or named twice)
        m_walked.insert(identity(folderInfo));

        int error = 0;
        const QStringList names = fileio::folder_names(folder, error);
        for (const QString& name : names) {
            const QString path = QDir(folder).filePath(name);
            const fileio::PathKind kind = fileio::reached_kind(path);
            const bool link = fileio::path_kind(path) == fileio::PathKind::Link;
            if (kind == fileio::PathKind::Folder) {
                if (link)
                    m_list.skipped << QStringLiteral("%1: a link to a folder, not followed").arg(shown(path));
                else if (name == QLatin1String("SE"))
                    m_list.skipped << QStringLiteral("%1: a folder of protected copies").arg(shown(path));
                else if (!m_mirror.isEmpty() && identity(QFileInfo(path)) == m_mirror)
                    m_list.skipped << QStringLiteral("%1: the output folder").arg(shown(path));
                else
                    walk(root, path);
            } else if (name.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive)) {
                m_list.skipped << QStringLiteral("%1: a backup copy").arg(shown(path));
            } else if (isPageName(name) && (kind == fileio::PathKind::File || link)) {
                add(path, QDir(root).relativeFilePath(path), true);
            }
        }
    }

    // No two pages may go to one output, and no output may be a source page.
    void checkMirror()
    {
        QHash<QString, qsizetype> outputs;
        for (qsizetype i = 0; i < m_list.paths.size(); ++i) {
            const QFileInfo out(m_list.out_paths.at(i));
            const QString key = identity(out);
            if (m_sources.contains(key)) {
                m_list.usageError = QStringLiteral("-d %1 would write over the page %2")
                                        .arg(m_inputs.mirrorRoot, m_sources.value(key));
                return;
            }
            const auto other = outputs.constFind(key);
            if (other != outputs.cend()) {
                m_list.usageError = QStringLiteral("-d: %1 and %2 would both be written to %3")
                                        .arg(m_list.paths.at(*other), m_list.paths.at(i), out.filePath());
                return;
            }
            outputs.insert(key, i);
        }
    }

    const PageInputs& m_inputs;
    PageList m_list;
    QString m_mirror;
    QHash<QString, QString> m_sources; // identity -> the path as found
    QSet<QString> m_walked;
};

} // namespace

PageList collect_pages(const PageInputs& inputs)
{
    return Collector(inputs).run();
}

} // namespace protect
