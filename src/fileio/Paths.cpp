#include "fileio/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace fileio {

namespace {

qsizetype lastSeparator(const QString& path)
{
#ifdef Q_OS_WIN
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
#else
    return path.lastIndexOf(u'/');
#endif
}

} // namespace

QString folder_of(const QString& path)
{
    return path.left(lastSeparator(path) + 1);
}

QString file_name_of(const QString& path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString program_folder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}

QString program_file(const QString& name)
{
    const QString beside = program_folder() + name;
    if (QFileInfo::exists(beside))
        return beside;
    // An installed tree moved or installed under another prefix keeps its data
    // beside bin/ as share/quillmoor/.
    const QString relative = QDir::cleanPath(program_folder() + QStringLiteral("../share/quillmoor/") + name);
    if (QFileInfo::exists(relative))
        return relative;
    const QString installed = QStringLiteral(QUILLMOOR_DATADIR "/") + name;
    if (QFileInfo::exists(installed))
        return installed;
    return beside;
}

} // namespace fileio
