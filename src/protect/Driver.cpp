#include "protect/Driver.h"

namespace protect {
QString encode_char_refs(const QString& text) { return text; }
QString escape_for_script(const QString& text) { return text; }
QString notice_banner() { return {}; }
QString banner_script() { return {}; }
QString template_body_of(const QString&) { return {}; }
QString default_template_path() { return {}; }
EncryptResult strong_encrypt(const QString&, const QString&, const QString&, QString&, const QString&,
                             const BusyHook&)
{
    return {};
}
} // namespace protect
