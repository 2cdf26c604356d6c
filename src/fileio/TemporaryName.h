#pragma once

#include <QString>

namespace fileio {

// A name beside target that no other writer picks, for a file that takes target's name when
// it is complete: hidden, so a folder listing taken meanwhile does not show it as a page.
QString temporary_name(const QString& target);

// True for a file name (no folder) that temporary_name gives: a file this program left
// while writing, which is never a page or part of a site.
bool is_temporary_name(const QString& fileName);

} // namespace fileio
