#include "fileio/Paths.h"

namespace fileio {
QString folder_of(const QString&) { return {}; }
QString file_name_of(const QString& path) { return path; }
QString program_folder() { return {}; }
QString program_file(const QString& name) { return name; }
} // namespace fileio
