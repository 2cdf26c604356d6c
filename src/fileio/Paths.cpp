// SPDX-License-Identifier: MIT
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
    if (!QCoreApplication::instance())
        return QCoreApplication::applicationDirPath() + u'/';
    // Qt fills its cache of the program's path on first use without a lock, and batch
    // workers look files up at once: the path is asked for once, under the guarantee a
    // static's initialisation gives.
    static const QString folder = QCoreApplication::applicationDirPath() + u'/';
    return folder;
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
