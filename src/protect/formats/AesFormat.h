// SPDX-License-Identifier: MIT
#pragma once

#include "protect/BodyTag.h"
#include "protect/formats/AesKeys.h"
#include "protect/formats/AesReaderPage.h"
#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The second page format: the page encrypted as UTF-8 with AES-256-GCM under a content key drawn for the run,
// that key wrapped once per password under the password's PBKDF2-HMAC-SHA-256 key (KEK), read in the browser
// with WebCrypto (se-aes.js). The page is kept whole, with the notice banner after its body start tag.
namespace protect {

// What a run's pages look like and what they encrypt (FormatChoice's aes-gcm fields).
struct AesPageChoice
{
    bool clean = false; // the first format's cleaning, the banner in front
    bool banner = true; // the notice banner in the opened page (also with clean)
    ReaderTexts texts;  // checked by check_reader_texts beforehand
    AesKeeping keeping = {};
};

// The notice banner of a whole page: the first format's banner in a bar fixed to the foot of the window,
// out of the page's flow (a flex or grid body lays out as without it), and room kept after the page's end
// so that the bar never covers its last lines. A --clean text takes notice_banner() in front, as the first
// format does.
QString aes_notice_banner();

// Where the banner goes in a whole page: where its body's content begins.
inline qsizetype aes_banner_position(QStringView page)
{
    return body_content_start(page);
}

// What the page encrypts. Whole: the page with aes_notice_banner() at aes_banner_position. clean: the banner
// in front of prepare's text; left, when given, learns which scripts or links prepare had to leave in place.
// choice.banner false leaves the banner out of either.
QString aes_page_text(const QString& source, const AesPageChoice& choice, SpansLeft* left = nullptr);

// What the page encrypts as UTF-8, with room for the tag after it. A source handed over with std::move is
// let go once it has been converted.
QByteArray aes_page_plaintext(QString source, const AesPageChoice& choice, SpansLeft* left = nullptr);

// Page text to page file bytes (in the result's bytes, its page left empty) with a fresh IV. A source
// handed over with std::move is let go early; the whole run stays under four bytes of memory per page byte.
// When place.existing opens with key's content key, holds exactly the text this page encrypts and is
// otherwise the page this call would write, the result is unchanged and nothing is encrypted.
[[nodiscard]] ProtectResult protect_page_aes_file(QString source, const AesRunKey& key,
                                                  const PageOptions& options, const PageTemplate& templ,
                                                  const AesPageChoice& choice = {},
                                                  const PagePlace& place = {});
// The same, with the page as text in the result's page.
[[nodiscard]] ProtectResult protect_page_aes(const QString& source, const AesRunKey& key,
                                             const PageOptions& options, const PageTemplate& templ,
                                             const AesPageChoice& choice = {});

// The format for one run: the keys are made once, when it is made, for every page of the run.
class AesFormat final : public PageFormat
{
public:
    AesFormat(AesRunKey key, const PageOptions& options, PageTemplate templ, AesPageChoice choice = {});

    [[nodiscard]] ProtectResult protect(QString source) const override;
    [[nodiscard]] ProtectResult protect_at(QString source, const PagePlace& place) const override;
    bool decoder_at_top() const override { return true; }
    bool recognises(const QString& text) const override { return is_aes_page(text); }
    // In AesOpen.cpp, beside the reader it shares with the salt search.
    [[nodiscard]] OpenedPage open(const QString& text, const KekCache& passwords) const override;
    QString decoder_file_name() const override { return aes_decoder_file_name(); }
    QString decoder_script() const override;
    qint64 max_page_bytes() const override;
    // "qm-key=" and the first password's KEK as base64url without padding.
    QString share_fragment() const override;
    QByteArray file_key() const override { return m_key.content; }
    [[nodiscard]] QByteArray fingerprint(QByteArrayView source, const PagePlace& place,
                                         QByteArrayView context) const override;

    const AesRunKey& key() const { return m_key; }

private:
    AesRunKey m_key;
    PageTemplate m_template;
    AesPageChoice m_choice;
    QByteArray m_fingerprintKey; // from the content key, for nothing else
    QByteArray m_settings;       // SHA-256 of what every page of the run shares
};

} // namespace protect
