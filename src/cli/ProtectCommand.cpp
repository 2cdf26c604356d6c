// SPDX-License-Identifier: MIT
#include "cli/ProtectCommand.h"

#include "cli/Console.h"
#include "protect/PasswordRules.h"

namespace cli {

namespace {

// A message box's text with the line breaks of a terminal.
QString terminalText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

int ProtectCommand::run(const Request& request)
{
    // The pages are found before the password is asked for: a usage error then costs no typing.
    protect::SiteRun run(run_request(request), m_console.events(request));
    if (const QString wrong = run.collect(); !wrong.isEmpty())
        return m_console.usageError(wrong);
    const std::optional<QStringList> passwords = m_console.readPasswords(request);
    if (!passwords || !checkPasswords(request, *passwords))
        return UsageError;
    return m_console.finish(request, run.run(*passwords));
}

// Each password by the rules, as a single one is; the same password twice is a slip (one file named under
// two spellings, two variables holding one value) that would only look like two ways in.
bool ProtectCommand::checkPasswords(const Request& request, const QStringList& passwords)
{
    const bool several = passwords.size() > 1;
    const auto which = [&](qsizetype i) {
        return QStringLiteral("password %1 (%2)").arg(i + 1).arg(request.passwords.at(i).shown());
    };
    for (qsizetype i = 0; i < passwords.size(); ++i) {
        const QString& password = passwords.at(i);
        const QString untypable = protect::untypable_password_reason(password);
        const protect::PasswordVerdict verdict = protect::check_password(password);
        const QString refused = !untypable.isEmpty()  ? untypable
                                : !verdict.accepted() ? terminalText(verdict.message)
                                                      : QString();
        if (!refused.isEmpty()) {
            m_console.error(several ? which(i) + QStringLiteral(": ") + refused : refused);
            return false;
        }
        const qsizetype first = passwords.indexOf(password);
        if (first < i) {
            m_console.usageError(QStringLiteral("%1 and %2 are the same password; give each password once")
                                     .arg(which(first), which(i)));
            return false;
        }
    }
    return true;
}

} // namespace cli
