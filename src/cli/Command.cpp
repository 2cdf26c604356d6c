// SPDX-License-Identifier: MIT
#include "cli/Command.h"

#include "cli/DecryptCommand.h"
#include "cli/ProtectCommand.h"
#include "protect/Site.h"

#include <QTextStream>

namespace cli {

int Command::execute(const QStringList& arguments)
{
    // Help and Version print to standard output and exit 0 without a run. A usage error prints the
    // message and a hint, then exits 2.
    const ParsedArguments parsed = parse_arguments(arguments);
    switch (parsed.kind) {
    case ParsedArguments::Help:
        m_console.out() << parsed.text;
        m_console.out().flush();
        return Success;
    case ParsedArguments::Version:
        m_console.out() << programName() << ' ' << protect::core_version() << '\n';
        m_console.out().flush();
        return Success;
    case ParsedArguments::UsageError:
        return m_console.usageError(parsed.text);
    case ParsedArguments::Run:
        break;
    }
    // --decrypt selects DecryptCommand and every other run goes to ProtectCommand. Each gets this
    // one Console, so both print through the same streams.
    if (parsed.request.decrypt)
        return DecryptCommand(m_console).run(parsed.request);
    return ProtectCommand(m_console).run(parsed.request);
}

} // namespace cli
