// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <mutex>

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
    [[nodiscard]] QByteArray fingerprint(QByteArrayView source, const PagePlace& place,
                                         QByteArrayView context) const override;

    // True for a page of this format that this program made, also after an editor or an upload added
    // white space or a byte-order mark in front or changed the letter case of its tags.
    static bool is_page(const QString& text);

private:
    void makeFingerprintKey() const;

    QString m_password;
    QString m_encScript;
    PageTemplate m_template;
    BusyHook m_busy;
    // Made at the first fingerprint a run asks for: the window's single pages never pay for it.
    mutable std::once_flag m_fingerprintOnce;
    mutable QByteArray m_fingerprintKey; // from the password, for nothing else
    mutable QByteArray m_settings;       // SHA-256 of what every page of the run shares
};

} // namespace protect
