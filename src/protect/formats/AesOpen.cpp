// SPDX-License-Identifier: MIT
#include "protect/formats/AesOpen.h"

namespace protect {

// Placeholder bodies until the format's second version lands.
AesPageInfo read_aes_page_info(const QString&)
{
    return {AesProblem::NotAesPage, 0, 0, {}};
}

AesOpened open_aes_page(const QString&, const QStringList&)
{
    return {AesProblem::NotAesPage, {}, -1};
}

QByteArray reusable_aes_salt(const QStringList&, const QStringList&, int)
{
    return {};
}

QString aes_problem_text(AesProblem problem)
{
    switch (problem) {
    case AesProblem::None:
        return {};
    case AesProblem::NotAesPage:
        return QStringLiteral("not a page of the aes-gcm format");
    case AesProblem::Wrong:
        return QStringLiteral("wrong password");
    case AesProblem::Damaged:
        return QStringLiteral("the page is damaged: its encrypted text has been changed or cut short");
    case AesProblem::Newer:
        return QStringLiteral("the page was made by a newer version of Quillmoor");
    }
    return {};
}

} // namespace protect
