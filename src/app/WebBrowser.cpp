// SPDX-License-Identifier: MIT
#include "app/WebBrowser.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace app {

namespace {

const QString ownEntry = QStringLiteral("quillmoor.desktop");
const QString ownProgram = QStringLiteral("quillmoor");

// The desktop's handler of a URL scheme, as xdg-mime names it; "" when it names none or cannot run.
QString schemeHandler(const QString& scheme)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return {};
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + scheme});
    // It answers at once; a desktop service that hangs must not hold the window.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    const QString answer = QString::fromUtf8(query.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    return answer.endsWith(QLatin1String(".desktop")) && !answer.contains(u'/') ? answer : QString();
}

// The [Desktop Entry] group's keys without a locale.
QHash<QString, QString> entryKeys(const QString& file)
{
    QFile entry(file);
    QHash<QString, QString> keys;
    if (!entry.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    // Entries are small: a larger file is no desktop entry.
    for (const QByteArray& raw : entry.read(1 << 20).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || line.startsWith(u'#') || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

// The escapes of a string value (\s \n \t \r \\).
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        out += next == u's'   ? QChar(u' ')
               : next == u'n' ? QChar(u'\n')
               : next == u't' ? QChar(u'\t')
               : next == u'r' ? QChar(u'\r')
                              : next;
    }
    return out;
}

// The program a word of an Exec line names, found as a shell would find it; "" when there is none.
QString programFile(const QString& word)
{
    if (word.contains(u'/'))
        return QFileInfo(word).isExecutable() && QFileInfo(word).isFile() ? word : QString();
    return QStandardPaths::findExecutable(word);
}

bool isThisProgram(const QString& program)
{
    const QFileInfo file(program);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return file.fileName() == ownProgram || (!self.isEmpty() && file.canonicalFilePath() == self);
}

std::optional<Launch> fromCommand(const QString& name, const QUrl& url)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        return std::nullopt;
    return Launch{
        program, {url.isLocalFile() ? url.toLocalFile() : QString::fromLatin1(url.toEncoded())}, name};
}

} // namespace

std::optional<QStringList> exec_words(const QString& exec)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                word += exec.at(++i);
            } else {
                word += c;
            }
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                words << std::exchange(word, {});
            inWord = false;
        } else if (c == u'"') {
            quoted = true;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt; // an unmatched quote: the line means nothing certain
    if (inWord)
        words << word;
    return words;
}

QString desktop_entry_file(const QString& id)
{
    // An id names a file below an applications folder, a dash standing for a folder's slash.
    QStringList names{id};
    for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1))
        names << id.left(dash) + u'/' + id.mid(dash + 1);
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QString& name : names) {
            const QString file = folder + u'/' + name;
            if (QFileInfo(file).isFile())
                return file;
        }
    }
    return {};
}

std::optional<Launch> launch_from_entry(const QString& entryFile, const QUrl& url)
{
    const QHash<QString, QString> keys = entryKeys(entryFile);
    // A browser that runs in a terminal would need one started around it; sensible-browser knows how.
    if (keys.value(QStringLiteral("Type"), QStringLiteral("Application")) != QLatin1String("Application") ||
        keys.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
        keys.value(QStringLiteral("Terminal")) == QLatin1String("true"))
        return std::nullopt;
    const QString tryExec = unescapeValue(keys.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && programFile(tryExec).isEmpty())
        return std::nullopt;
    const std::optional<QStringList> words = exec_words(unescapeValue(keys.value(QStringLiteral("Exec"))));
    if (!words || words->isEmpty())
        return std::nullopt;

    const QString target = url.isLocalFile() ? url.toLocalFile() : QString::fromLatin1(url.toEncoded());
    const QString icon = unescapeValue(keys.value(QStringLiteral("Icon")));
    QStringList arguments;
    bool targetGiven = false;
    for (const QString& word : words->mid(1)) {
        if (word == QLatin1String("%F") || word == QLatin1String("%U")) {
            arguments << target;
            targetGiven = true;
        } else if (word == QLatin1String("%i")) {
            if (!icon.isEmpty())
                arguments << QStringLiteral("--icon") << icon;
        } else {
            // The codes of a single value may stand inside a word; the others are dropped.
            QString out;
            for (qsizetype i = 0; i < word.size(); ++i) {
                if (word.at(i) != u'%' || i + 1 == word.size()) {
                    out += word.at(i);
                    continue;
                }
                const QChar code = word.at(++i);
                if (code == u'f' || code == u'u') {
                    out += target;
                    targetGiven = true;
                } else if (code == u'c') {
                    out += unescapeValue(keys.value(QStringLiteral("Name")));
                } else if (code == u'k') {
                    out += entryFile;
                } else if (code == u'%') {
                    out += u'%';
                }
            }
            if (!out.isEmpty())
                arguments << out;
        }
    }
    // An entry that takes no file is given it after its own arguments, as the desktop's openers do.
    if (!targetGiven)
        arguments << target;

    const QString program = programFile(words->constFirst());
    if (program.isEmpty() || isThisProgram(program))
        return std::nullopt;
    // Started through another program ("env", a sandbox's runner) it would still be this one.
    for (const QString& word : words->mid(1)) {
        if (QFileInfo(word).fileName() == ownProgram)
            return std::nullopt;
    }
    return Launch{program, arguments, entryFile};
}

std::optional<Launch> web_browser_for(const QUrl& url)
{
    for (const QString& scheme : {QStringLiteral("https"), QStringLiteral("http")}) {
        const QString id = schemeHandler(scheme);
        if (id.isEmpty() || id == ownEntry)
            continue;
        const QString file = desktop_entry_file(id);
        if (file.isEmpty())
            continue;
        if (std::optional<Launch> launch = launch_from_entry(file, url))
            return launch;
    }
    for (const QString& command : {QStringLiteral("sensible-browser"), QStringLiteral("x-www-browser")}) {
        if (std::optional<Launch> launch = fromCommand(command, url))
            return launch;
    }
    return std::nullopt;
}

} // namespace app
