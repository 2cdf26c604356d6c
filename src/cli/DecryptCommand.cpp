// SPDX-License-Identifier: MIT
#include "cli/DecryptCommand.h"

#include "cli/ProtectCommand.h"
#include "protect/Decrypt.h"
#include "protect/PageList.h"

#include <algorithm>

namespace cli {

int DecryptCommand::run(const Request& request, const protect::PageList& pages)
{
    const std::optional<QStringList> passwords = readPasswords(request);
    if (!passwords)
        return UsageError;
    // No rule of a new password applies: the page was made with whatever its maker's rules took.
    if (std::all_of(passwords->cbegin(), passwords->cend(), [](const QString& p) { return p.isEmpty(); })) {
        m_command.error(QStringLiteral("no password given: an empty password opens no page"));
        return UsageError;
    }
    m_command.m_format = protect::make_decrypt_step(*passwords);
    return request.toOutput ? m_command.protectToOutput(request) : m_command.protectBatch(request, pages);
}

std::optional<QStringList> DecryptCommand::readPasswords(const Request& request)
{
    return m_command.readPasswords(request);
}

} // namespace cli
