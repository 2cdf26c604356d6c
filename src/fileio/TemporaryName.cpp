#include "fileio/TemporaryName.h"

#include "fileio/Paths.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace fileio {

QString temporary_name(const QString& target)
{
    return folder_of(target) + u'.' + file_name_of(target) + QStringLiteral(".qm") +
           QString::number(QRandomGenerator::global()->generate64(), 36);
}

bool is_temporary_name(const QString& fileName)
{
    // ".<name>.qm" and a random 64-bit number in base 36, as AtomicWrite and CopyFile make them.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.qm[0-9a-z]{1,13}$"));
    return pattern.match(fileName).hasMatch();
}

} // namespace fileio
