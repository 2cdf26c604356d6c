// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/KekCache.h"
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

inline constexpr int kAesDefaultIterations = 600000;
inline constexpr int kAesMinIterations = 100000;
// A reader's browser needs seconds at this count already.
inline constexpr int kAesMaxIterations = 10000000;
inline constexpr int kAesSaltBytes = 16;
inline constexpr int kAesIvBytes = 12;
inline constexpr int kAesCheckBytes = 16;
// IV, content key and tag: one wrapped key in the page's "keys".
inline constexpr int kAesWrappedKeyBytes = 12 + 32 + 16;
// What the writer writes; version 1 pages (a key check, the text under the derived key) are still read.
inline constexpr int kAesFormatVersion = 2;
inline constexpr int kAesFirstFormatVersion = 1;
// The associated data of a wrapped content key.
inline constexpr char kAesWrapLabel[] = "quillmoor-aes-gcm content key";

QString aes_decoder_file_name(); // "se-aes.js"

// A password's key, derived: in version 2 the KEK, in version 1 the key of the text itself.
struct AesKey
{
    QByteArray key;   // 32 bytes
    QByteArray salt;  // 16 bytes
    QByteArray check; // version 1: the first 16 bytes of HMAC-SHA-256(key, label)
    int iterations = 0;
};

struct AesKeyResult
{
    bool ok = false;
    AesKey key;
    QString error;
};

// The password's UTF-8 bytes through PBKDF2 under a fresh random salt (or the salt given).
// iterations must lie within kAesMinIterations..kAesMaxIterations.
[[nodiscard]] AesKeyResult derive_aes_key(const QString& password, int iterations,
                                          const QByteArray& salt = {});

// The keys every page of one run shares, made once.
struct AesRunKey
{
    QByteArray content; // 32 random bytes: every page's text is encrypted under it
    QByteArray salt;    // 16 bytes, one for every password
    int iterations = 0;
    QList<QByteArray> keks;    // one per password, in the order given
    QList<QByteArray> wrapped; // one per password: IV || AES-256-GCM(KEK, IV, content, label) || tag
    // The content key and wrapped keys are those of pages already made (in their order there), so those
    // pages, and files sealed under the same key, open with this run's key as they are.
    bool reused = false;
};

struct AesRunKeyResult
{
    bool ok = false;
    AesRunKey key;
    QString error;
};

// A fresh content key wrapped under each password's KEK; the KEKs are derived side by side. salt empty: a
// fresh one; otherwise it must be kAesSaltBytes long (a salt reused from pages already made).
[[nodiscard]] AesRunKeyResult make_aes_run_key(const QStringList& passwords, int iterations,
                                               const QByteArray& salt = {});
// The same with the run's KEKs from keks, which may know them already (from the search for a salt to reuse).
[[nodiscard]] AesRunKeyResult make_aes_run_key(const KekCache& keks, int iterations,
                                               const QByteArray& salt = {});

// The content key and wrapped keys of pages already made, kept when each wrapped key opens to content under
// one of the run's KEKs and each KEK opens one of them: exactly this run's passwords open those pages.
// Otherwise (a password added or taken away) a fresh content key as above, so a password left out opens
// nothing written from now on.
[[nodiscard]] AesRunKeyResult make_aes_run_key(const KekCache& keks, int iterations, const QByteArray& salt,
                                               const QByteArray& content, const QList<QByteArray>& wrapped);

// The content key from a wrapped key under a KEK; empty when the tag does not hold.
QByteArray unwrap_aes_content_key(const QByteArray& kek, const QByteArray& wrapped);

inline constexpr int kAesMaxRememberDays = 3650;

// How long the reader's browser keeps the site's key, and whether opened pages can forget it.
struct AesKeeping
{
    int rememberDays = 0;    // 1..kAesMaxRememberDays: "remember" in the page's data; 0 leaves it out
    bool lockButton = false; // "lock": 1 in the page's data
};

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

// Where the banner goes in a whole page: right after the body start tag; without one after the head's end
// tag, else after the html start tag or the doctype, else in front. Comments and the text of script, style,
// textarea, title and the like are passed over.
qsizetype aes_banner_position(QStringView page);

// What the page encrypts. Whole: the page with aes_notice_banner() at aes_banner_position. clean: the banner
// in front of prepare's text; left, when given, learns which scripts or links prepare had to leave in place.
// choice.banner false leaves the banner out of either.
QString aes_page_text(const QString& source, const AesPageChoice& choice, SpansLeft* left = nullptr);

// What the page encrypts as UTF-8, with room for the tag after it. A source handed over with std::move is
// let go once it has been converted.
QByteArray aes_page_plaintext(QString source, const AesPageChoice& choice, SpansLeft* left = nullptr);

// The page's file bytes (UTF-8 and the closing CR LF, as write_text_file writes a page) around one sealed
// text (ciphertext and tag), in one buffer of the exact size. The page calls aes_decoding_script's text.
// site, when not empty, is the relative way to the mirror's top (PagePlace::site): the page loads the
// decoder file from there and its data block says where the site's top is.
QByteArray build_aes_page_bytes(const AesRunKey& key, const QByteArray& iv, const QByteArray& sealed,
                                bool decode_inline, bool pass_once, const QString& template_body,
                                const ReaderTexts& texts = {}, const AesKeeping& keeping = {},
                                const QString& site = {});
// The same page as text, without the closing line break.
QString build_aes_page(const AesRunKey& key, const QByteArray& iv, const QByteArray& sealed,
                       bool decode_inline, bool pass_once, const QString& template_body,
                       const ReaderTexts& texts = {}, const AesKeeping& keeping = {});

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

// True for a page of this format that this program made (either version).
bool is_aes_page(const QString& text);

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

    const AesRunKey& key() const { return m_key; }

private:
    AesRunKey m_key;
    PageTemplate m_template;
    AesPageChoice m_choice;
};

} // namespace protect
