// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace protect {

// Assembles the protected page. decode_script is refreshed from the resource at
// every call; template_body may be replaced by "<body></body>" (both owned by the caller).
// A ciphertext passed with std::move becomes the page's own buffer, with no copy.
QString build_page(QString ciphertext, bool use_js_prompt, bool decode_inline, bool pass_once,
                   QString& template_body, QString& decode_script);

} // namespace protect
