// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <optional>

namespace protect {
struct PageList;
} // namespace protect

namespace cli {

class ProtectCommand;
struct Request;

// quillmoor-cli --decrypt: the pages' decrypted text written by the protect command's own writers and
// batch, with the decrypting step in the place of a page format.
class DecryptCommand
{
public:
    explicit DecryptCommand(ProtectCommand& command) : m_command(command) {}

    // pages: as collected for the run (empty with -o).
    int run(const Request& request, const protect::PageList& pages);

private:
    // Every password given, in command-line order; none when they could not be read (said why).
    std::optional<QStringList> readPasswords(const Request& request);

    ProtectCommand& m_command;
};

} // namespace cli
