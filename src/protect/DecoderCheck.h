// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace protect {

// An existing decoder file (se.js, se-aes.js) is never replaced, so one that is empty, cut short or not a
// decoding script of this program would leave every page beside it unopenable without a word. Returns a
// warning naming the file, or empty text when it is the script this run ships or one it would call the same
// way. decode_script: the text this run writes for that file.
QString kept_decoder_warning(const QString& path, const QString& decode_script);

} // namespace protect
