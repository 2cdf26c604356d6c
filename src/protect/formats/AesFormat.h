// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QString>

// The second page format: the page text after span removal, with the notice banner in front, encrypted as
// UTF-8 with AES-256-GCM under a PBKDF2-HMAC-SHA-256 key, and read in the browser with WebCrypto (se-aes.js).
namespace protect {

inline constexpr int kAesDefaultIterations = 600000;
inline constexpr int kAesMinIterations = 100000;
// A reader's browser needs seconds at this count already.
inline constexpr int kAesMaxIterations = 10000000;
inline constexpr int kAesSaltBytes = 16;
inline constexpr int kAesIvBytes = 12;
inline constexpr int kAesCheckBytes = 16;
inline constexpr int kAesFormatVersion = 1;

QString aes_decoder_file_name(); // "se-aes.js"

// The key every page of one run shares, derived once.
struct AesKey
{
    QByteArray key;   // 32 bytes
    QByteArray salt;  // 16 bytes
    QByteArray check; // the first 16 bytes of HMAC-SHA-256(key, label): tells a wrong password from damage
    int iterations = 0;
};

struct AesKeyResult
{
    bool ok = false;
    AesKey key;
    QString error;
};

// The password's UTF-8 bytes through PBKDF2 under a fresh random salt (or the salt given, for tests).
// iterations must lie within kAesMinIterations..kAesMaxIterations.
[[nodiscard]] AesKeyResult derive_aes_key(const QString& password, int iterations,
                                          const QByteArray& salt = {});

// What the page encrypts: prepare, then the notice banner in front. No character references, no escaping.
// left, when given, learns which scripts or links prepare had to leave in place.
QString aes_page_text(const QString& source, SpansLeft* left = nullptr);

// What the page encrypts as UTF-8, with room for the tag after it. A source handed over with std::move is
// let go once it has been cleaned.
QByteArray aes_page_plaintext(QString source, SpansLeft* left = nullptr);

// The page's file bytes (UTF-8 and the closing CR LF, as write_text_file writes a page) around one sealed
// text (ciphertext and tag), in one buffer of the exact size. The page calls aes_decoding_script's text.
QByteArray build_aes_page_bytes(const AesKey& key, const QByteArray& iv, const QByteArray& sealed,
                                bool decode_inline, bool pass_once, const QString& template_body);
// The same page as text, without the closing line break.
QString build_aes_page(const AesKey& key, const QByteArray& iv, const QByteArray& sealed, bool decode_inline,
                       bool pass_once, const QString& template_body);

// Page text to page file bytes (in the result's bytes, its page left empty) with a fresh IV. A source
// handed over with std::move is let go early; the whole run stays under four bytes of memory per page byte.
[[nodiscard]] ProtectResult protect_page_aes_file(QString source, const AesKey& key,
                                                  const PageOptions& options, const PageTemplate& templ);
// The same, with the page as text in the result's page.
[[nodiscard]] ProtectResult protect_page_aes(const QString& source, const AesKey& key,
                                             const PageOptions& options, const PageTemplate& templ);

// True for a page of this format that this program made.
bool is_aes_page(const QString& text);

// The format for one run: the key is derived once, when it is made, for every page of the run.
class AesFormat final : public PageFormat
{
public:
    AesFormat(const AesKey& key, const PageOptions& options, PageTemplate templ);

    [[nodiscard]] ProtectResult protect(QString source) const override;
    bool recognises(const QString& text) const override { return is_aes_page(text); }
    QString decoder_file_name() const override { return aes_decoder_file_name(); }
    QString decoder_script() const override;
    qint64 max_page_bytes() const override;

private:
    AesKey m_key;
    PageTemplate m_template;
};

} // namespace protect
