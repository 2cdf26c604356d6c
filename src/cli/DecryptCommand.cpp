// SPDX-License-Identifier: MIT
#include "cli/DecryptCommand.h"

#include "cli/Console.h"

namespace cli {

int DecryptCommand::run(const Request& request)
{
    // The pages are found before the password is asked for: a usage error then costs no typing.
    protect::SiteRun run(run_request(request), m_console.events(request));
    if (const QString wrong = run.collect(); !wrong.isEmpty())
        return m_console.usageError(wrong);
    const std::optional<QStringList> passwords = m_console.readPasswords(request);
    if (!passwords)
        return UsageError;
    return m_console.finish(request, run.run(*passwords));
}

} // namespace cli
