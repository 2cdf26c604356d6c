// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace protect {

// Assembles the protected page. decode_script is refreshed from the resource at
// every call; template_body may be replaced by "<body></body>" (both owned by the caller).
// A ciphertext passed with std::move becomes the page's own buffer, with no copy.
QString build_page(QString ciphertext, bool use_js_prompt, bool decode_inline, bool pass_once,
                   QString& template_body, QString& decode_script);

// The bytes of the page's file around its ciphertext, as build_page's page is written (UTF-8, the page
// followed by CR LF): a large page's ciphertext is then put between them once, never held as text.
struct PageFrame
{
    QByteArray before;
    QByteArray after;
};
PageFrame page_frame(bool use_js_prompt, bool decode_inline, bool pass_once, QString& template_body,
                     QString& decode_script);

} // namespace protect
