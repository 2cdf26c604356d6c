// SPDX-License-Identifier: MIT
// The page builder: whatever the ciphertext (uppercase hexadecimal, as the cipher
// gives it) and the template body, the page starts with "<HTML><HEAD>", carries the
// ciphertext and the decoding script verbatim, and no "</script" ends a script of
// the head early.

#include "FuzzCheck.h"
#include "cipher/Scripts.h"
#include "protect/PageBuilder.h"

#include <algorithm>

namespace {

qsizetype count(const QString& text, const QString& what)
{
    qsizetype found = 0;
    for (qsizetype at = text.indexOf(what, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(what, at + 1, Qt::CaseInsensitive))
        ++found;
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0: the three page options; byte 1: how many bytes make the ciphertext; the rest: the body.
    if (size < 2)
        return 0;
    const bool use_js_prompt = data[0] & 1;
    const bool decode_inline = data[0] & 2;
    const bool pass_once = data[0] & 4;
    const std::size_t cipherLength = std::min<std::size_t>(data[1], size - 2);
    const char* cipherBytes = reinterpret_cast<const char*>(data + 2);
    const char* body = cipherBytes + cipherLength;

    const QString ciphertext =
        QString::fromLatin1(QByteArray(cipherBytes, qsizetype(cipherLength)).toHex().toUpper());
    const QString givenBody = QString::fromUtf8(body, qsizetype(size - 2 - cipherLength));
    QString template_body = givenBody;
    QString decode_script = QStringLiteral("stale");
    const QString page = protect::build_page(ciphertext, use_js_prompt, decode_inline, pass_once,
                                             template_body, decode_script);

    FUZZ_CHECK(decode_script == cipher::decoding_script());
    FUZZ_CHECK(page.startsWith(QStringLiteral("<HTML><HEAD>")));
    FUZZ_CHECK(page.endsWith(QStringLiteral("</HTML>")));

    // The first script of the head: the decoding script itself, or the reference to se.js.
    const QString first = decode_inline
                              ? QStringLiteral("<script>") + decode_script + QStringLiteral("</script>")
                              : QStringLiteral("<script src='se.js'></script>");
    FUZZ_CHECK(page.mid(12, first.size()) == first);
    const qsizetype second = 12 + first.size();
    FUZZ_CHECK(page.mid(second, 8) == QStringLiteral("<script>"));
    FUZZ_CHECK(page.indexOf(QStringLiteral("</script"), 0, Qt::CaseInsensitive) == second - 9);

    // The ciphertext, once, verbatim, inside the second script.
    const QString carried = QStringLiteral("OO00O0O='") + ciphertext + QStringLiteral("';");
    FUZZ_CHECK(page.indexOf(carried) == second + 8);
    const qsizetype headEnd = page.indexOf(QStringLiteral("</script></HEAD>"));
    FUZZ_CHECK(headEnd > second);
    FUZZ_CHECK(page.indexOf(QStringLiteral("</script"), second, Qt::CaseInsensitive) == headEnd);
    FUZZ_CHECK(count(page.left(headEnd + 9), QStringLiteral("</script")) == 2);
    FUZZ_CHECK(count(page.left(headEnd + 9), QStringLiteral("<script")) == 2);

    const QString tail = page.mid(headEnd + 16);
    if (use_js_prompt) {
        FUZZ_CHECK(tail == QStringLiteral("</HTML>"));
        FUZZ_CHECK(template_body == givenBody);
    } else {
        const QString expectedBody = givenBody.size() < 15 ? QStringLiteral("<body></body>") : givenBody;
        FUZZ_CHECK(template_body == expectedBody);
        FUZZ_CHECK(tail == expectedBody + QStringLiteral("</HTML>"));
    }
    return 0;
}
