#include "protect/PageBuilder.h"

#include "cipher/Scripts.h"

namespace protect {

QString build_page(const QString& ciphertext, bool use_js_prompt, bool decode_inline, bool pass_once,
                   QString& template_body, QString& decode_script)
{
    // Refreshed whatever the shape: se.js is written from it after this call.
    decode_script = cipher::decoding_script();

    QString page = QStringLiteral("<HTML><HEAD>");
    if (decode_inline)
        page += QStringLiteral("<script>") + decode_script + QStringLiteral("</script><script>");
    else
        page += QStringLiteral("<script src='se.js'></script><script>");
    page += QStringLiteral("OO00O0O='") + ciphertext + QStringLiteral("';var OO0000O='';");

    if (use_js_prompt) {
        if (pass_once)
            page += QStringLiteral("if(window.name.indexOf('afpo')==-1){var O00OOOO=prompt('Enter password', "
                                   "'');window.name=('afpo'+O00OOOO)}else{var "
                                   "O00OOOO=window.name.substr(4)};OOO0000();document.write(unescape("
                                   "OO0000O));</script></HEAD></HTML>");
        else
            page += QStringLiteral("var O00OOOO=prompt('Enter password', '');"
                                   "OOO0000();document.write(unescape(OO0000O));</script></HEAD></HTML>");
        return page;
    }

    if (pass_once)
        page +=
            QStringLiteral("if(window.name.indexOf('afpo')>-1){var O00OOOO=window.name.substr(4);OOO0000();"
                           "document.write(unescape(OO0000O))}else{makeform()};</script></HEAD>");
    else
        page += QStringLiteral("makeform()</script></HEAD>");
    if (template_body.size() < 15)
        template_body = QStringLiteral("<body></body>");
    page += template_body + QStringLiteral("</HTML>");
    return page;
}

} // namespace protect
