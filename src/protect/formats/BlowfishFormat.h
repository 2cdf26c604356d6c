// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

// The classic page format: the encoding script's Blowfish (strong_encrypt) into the page build_page
// assembles, read by se.js in any browser.
namespace protect {

class BlowfishFormat final : public PageFormat
{
public:
    BlowfishFormat(const RunSettings& settings, PageTemplate templ);

    [[nodiscard]] ProtectResult protect(QString source) const override;
    bool recognises(const QString& text) const override { return is_page(text); }
    [[nodiscard]] OpenedPage open(const QString& text, const KekCache& passwords) const override;
    QString decoder_file_name() const override;
    QString decoder_script() const override;
    qint64 max_page_bytes() const override;
    QString password_warning(const QString& password) const override;

    // True for a page of this format that this program made, also after an editor or an upload added
    // white space or a byte-order mark in front or changed the letter case of its tags.
    static bool is_page(const QString& text);

private:
    QString m_password;
    QString m_encScript;
    PageTemplate m_template;
    BusyHook m_busy;
};

} // namespace protect
