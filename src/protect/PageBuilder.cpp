// SPDX-License-Identifier: MIT
#include "protect/PageBuilder.h"

#include "cipher/Scripts.h"

#include <algorithm>
#include <cstring>

namespace protect {

namespace {

// The pieces before the ciphertext: the head and the decoding script.
QString pieceBefore(bool decode_inline, const QString& decode_script)
{
    QString head = QStringLiteral("<HTML><HEAD>");
    if (decode_inline)
        head += QStringLiteral("<script>") + decode_script + QStringLiteral("</script><script>");
    else
        head += QStringLiteral("<script src='se.js'></script><script>");
    return head + QStringLiteral("OO00O0O='");
}

// The pieces after it: the tail of the page kind, and the body part for the
// password-box kinds.
QString pieceAfter(bool use_js_prompt, bool pass_once, QString& template_body)
{
    QString tail = QStringLiteral("';var OO0000O='';");
    if (use_js_prompt) {
        if (pass_once)
            tail += QStringLiteral("if(window.name.indexOf('afpo')==-1){var O00OOOO=prompt('Enter password', "
                                   "'');window.name=('afpo'+O00OOOO)}else{var "
                                   "O00OOOO=window.name.substr(4)};OOO0000();document.write(unescape("
                                   "OO0000O));</script></HEAD></HTML>");
        else
            tail += QStringLiteral("var O00OOOO=prompt('Enter password', '');"
                                   "OOO0000();document.write(unescape(OO0000O));</script></HEAD></HTML>");
        return tail;
    }
    if (pass_once)
        tail +=
            QStringLiteral("if(window.name.indexOf('afpo')>-1){var O00OOOO=window.name.substr(4);OOO0000();"
                           "document.write(unescape(OO0000O))}else{makeform()};</script></HEAD>");
    else
        tail += QStringLiteral("makeform()</script></HEAD>");
    if (template_body.size() < 15)
        template_body = QStringLiteral("<body></body>");
    return tail + template_body + QStringLiteral("</HTML>");
}

} // namespace

QString build_page(QString ciphertext, bool use_js_prompt, bool decode_inline, bool pass_once,
                   QString& template_body, QString& decode_script)
{
    // Refreshed whatever the shape: se.js is written from it after this call.
    decode_script = cipher::decoding_script();
    const QString before = pieceBefore(decode_inline, decode_script);
    const QString after = pieceAfter(use_js_prompt, pass_once, template_body);

    // The page is built in the ciphertext's own buffer when the caller handed it
    // over: a 10 MB page has some 40 MB of ciphertext, and no second copy of it is made.
    QString page = std::move(ciphertext);
    const qsizetype size = page.size();
    page.resize(before.size() + size + after.size());
    QChar* chars = page.data();
    std::memmove(chars + before.size(), chars, size_t(size) * sizeof(QChar));
    std::copy(before.cbegin(), before.cend(), chars);
    std::copy(after.cbegin(), after.cend(), chars + before.size() + size);
    return page;
}

PageFrame page_frame(bool use_js_prompt, bool decode_inline, bool pass_once, QString& template_body,
                     QString& decode_script)
{
    decode_script = cipher::decoding_script();
    PageFrame frame{pieceBefore(decode_inline, decode_script).toUtf8(),
                    pieceAfter(use_js_prompt, pass_once, template_body).toUtf8()};
    frame.after.append("\r\n", 2);
    return frame;
}

} // namespace protect
