#include "fileio/TextFile.h"

namespace fileio {
ReadResult read_text_file(const QString&) { return {}; }
WriteResult write_text_file(const QString&, const QString&) { return {}; }
QString decode_text(const QByteArray&) { return {}; }
QByteArray encode_text(const QString&) { return {}; }
WriteResult copy_file(const QString&, const QString&) { return {}; }
WriteResult ensure_folder(const QString&) { return {}; }
} // namespace fileio
