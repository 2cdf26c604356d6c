// SPDX-License-Identifier: MIT
// The AES-GCM page format: its key, what it encrypts, the page around it, and how it is recognised.

#include "AesPageReader.h"
#include "QStringPrint.h"
#include "cipher/Scripts.h"
#include "protect/Batch.h"
#include "protect/Driver.h"
#include "protect/PageBuilder.h"
#include "protect/PageLimit.h"
#include "protect/Spans.h"
#include "protect/formats/AesFormat.h"
#include "protect/formats/Formats.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The password mixes in characters outside ASCII, so any derivation built on it depends on how
// those characters are encoded, and the known answer below fixes that encoding as UTF-8.
const QString kPassword = QStringLiteral(u"Kl\u00e4rchen-\u0416uk");

// One run's keys for the whole file: a real derivation costs a noticeable fraction of a second.
const protect::AesRunKey& testKey()
{
    // The function-local static is derived on the first call and then shared by every test in this
    // binary, so all pages made here carry the same salt and wrapped keys. The braces pass a list
    // holding one password, which is why a page's "keys" array holds exactly one entry.
    static const protect::AesRunKeyResult key =
        protect::make_aes_run_key({kPassword}, protect::kAesMinIterations);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // returns a reference; a failed derivation is reported and value() is still called.
    EXPECT_TRUE(key.ok()) << key.error();
    return key.value();
}

// Each test gets its own QTemporaryDir, so a template written by one test never reaches another.
class AesPage : public ::testing::Test
{
protected:
    // No template unless a test writes one.
    QString templatePath() const { return m_dir.filePath(QStringLiteral("se_template.htm")); }
    // An ASSERT inside a void helper only leaves the helper, so the calling test carries on even
    // when the template could not be written.
    void writeTemplate(const QByteArray& text)
    {
        QFile file(templatePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Records the template body and the decoder script before building the page, so tests can
    // compare the page with what went into it even when protection fails.
    protect::ProtectResult protect(const QString& source, bool decode_inline = false, bool pass_once = false,
                                   const protect::AesPageChoice& choice = {})
    {
        protect::PageOptions options;
        options.decode_inline = decode_inline;
        options.pass_once = pass_once;
        // When no template file exists, the page uses its built-in skeleton, whose body carries
        // class "quillmoor-aes".
        const protect::PageTemplate templ = protect::read_template(templatePath());
        m_template_body = templ.body;
        // A second AesFormat with the same key, options and template is built only to read its
        // decoder script; it does not take part in making the page.
        m_decode_script = protect::AesFormat(testKey(), options, templ).decoder_script();
        return protect::protect_page_aes(source, testKey(), options, templ, choice);
    }

    QTemporaryDir m_dir;
    QString m_template_body;
    QString m_decode_script;
};

// ---- the key ----

TEST(AesKey, knownAnswer_utf8PasswordThroughPbkdf2_thenTheKeyCheck)
{
    // Computed independently (Python's hashlib and hmac) for this password's UTF-8 bytes.
    QByteArray salt;
    // The salt is the sixteen bytes 0 through 15. A fixed salt makes the derivation deterministic,
    // so the key and check can be compared with values computed elsewhere.
    for (char i = 0; i < 16; ++i)
        salt += i;
    const protect::AesKeyResult key = protect::derive_aes_key(kPassword, 100000, salt);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->key.toHex(),
              QByteArray("80dea43098710e14a46a8ff08fcb1cc8f8b89574efcf24f519372d46b5ab7799"));
    // The check is a second value derived with the key; the page's JSON never carries it, as the
    // IV test below shows.
    EXPECT_EQ(key->check.toHex(), QByteArray("c6d0bf8f677b87f1199ffc597e808fae"));
    EXPECT_EQ(key->salt, salt);
    EXPECT_EQ(key->iterations, 100000);
}

TEST(AesKey, iterationsOutsideTheBounds_areRefused)
{
    // Zero, negative counts, 99999 (one below the 100000 used above) and one past
    // kAesMaxIterations are all refused, and each error quotes the rejected count, for example
    // "99999".
    for (const int iterations : {0, -1, 1, 99999, protect::kAesMaxIterations + 1}) {
        const protect::AesKeyResult key = protect::derive_aes_key(kPassword, iterations);
        EXPECT_FALSE(key.ok()) << iterations;
        EXPECT_TRUE(key.error().contains(QString::number(iterations))) << key.error();
    }
}

TEST(AesKey, everyRunDrawsItsOwnSalt)
{
    // Called without a salt, derive_aes_key draws a fresh one of kAesSaltBytes. The derived key is
    // then compared with the run key's first key-encryption key, which shows that a new salt gives
    // a different key.
    const protect::AesKeyResult a = protect::derive_aes_key(kPassword, protect::kAesMinIterations);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->salt.size(), protect::kAesSaltBytes);
    EXPECT_NE(a->salt, testKey().salt);
    EXPECT_NE(a->key, testKey().keks.value(0));
}

// ---- what is encrypted ----

TEST_F(AesPage, encryptsThePageWhole_withTheBannerAfterTheBodyStartTag_asUtf8)
{
    // The text "<body>" inside the script string is a decoy: the banner must follow the real body
    // start tag. Percent signs, quotes, a backslash, CRLF and a surrogate-pair emoji test that the
    // text comes back byte for byte.
    const QString source = QStringLiteral(
        u"<!DOCTYPE html><html><head><title>t</title><script>var x = '<body>';</script></head>"
        u"<body class=\"doc\"><p>caf\u00e9 \u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600 100% %41 it's "
        u"\"q\" a\\b\r\n</p><script>document.write('ran')</script><a href='x.htm'>x</a><abbr>kept</abbr>"
        u"</body></html>");
    const protect::ProtectResult result = protect(source);
    ASSERT_TRUE(result.ok) << result.error;
    // 18 is the length of `<body class="doc">`, so the banner goes right after its closing '>'.
    const qsizetype body = source.indexOf(QStringLiteral("<body class=\"doc\">")) + 18;
    const QString expected = source.left(body) + protect::aes_notice_banner() + source.mid(body);
    EXPECT_EQ(openAesPage(result.page, kPassword), expected);
    // aes_page_text with the default choice gives the same plaintext that decryption recovers.
    EXPECT_EQ(protect::aes_page_text(source, {}), expected);
    EXPECT_FALSE(result.spansLeft.scripts || result.spansLeft.links);
    // A password one character longer does not open the page: openAesPage returns a null string.
    EXPECT_TRUE(openAesPage(result.page, kPassword + u'x').isNull());
}

TEST_F(AesPage, noBanner_encryptsThePageExactly)
{
    const QString source = QStringLiteral(u"<body><p>\u00e9</p><script>x()</script></body>");
    // With both flags false, the plaintext is the source exactly, with no banner added.
    const protect::ProtectResult result = protect(source, false, false, {false, false, {}});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(openAesPage(result.page, kPassword), source);
}

TEST_F(AesPage, clean_encryptsTheBannerThenTheCleanedPage_asUtf8_withoutReferencesOrEscapes)
{
    const QString source = QStringLiteral(
        u"<p>caf\u00e9 \u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600 100% %41 it's \"q\" (p) a\\b\r\n</p>"
        u"<script>alert(1)</script><a href='x.htm'>x</a>");
    const protect::ProtectResult result = protect(source, false, false, {true, true, {}});
    ASSERT_TRUE(result.ok) << result.error;

    const QString opened = openAesPage(result.page, kPassword);
    // With both flags set, the plaintext is notice_banner(), not aes_notice_banner(), followed by
    // prepare(source). Scripts are removed, and "100%" and "%41" stay literal instead of being
    // decoded.
    EXPECT_EQ(opened, protect::notice_banner() + protect::prepare(source));
    EXPECT_TRUE(opened.startsWith(protect::notice_banner()));
    EXPECT_TRUE(opened.contains(QStringLiteral(u"\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600 100% %41")));
    EXPECT_FALSE(opened.contains(QStringLiteral("<script")));
    EXPECT_TRUE(openAesPage(result.page, kPassword + u'x').isNull());
}

TEST_F(AesPage, everyPageHasItsOwnIv_andTheRunsSaltAndWrappedKeys)
{
    // The same text is protected twice. The run's salt and wrapped keys repeat, so the only
    // per-page difference is a new IV, which also makes the sealed bytes differ.
    const protect::ProtectResult first = protect(QStringLiteral("<p>same</p>"));
    const protect::ProtectResult second = protect(QStringLiteral("<p>same</p>"));
    ASSERT_TRUE(first.ok && second.ok);
    const AesPageData a = readAesPage(first.page);
    const AesPageData b = readAesPage(second.page);
    EXPECT_EQ(a.iv.size(), protect::kAesIvBytes);
    EXPECT_NE(a.iv, b.iv);
    EXPECT_NE(a.sealed, b.sealed);
    EXPECT_EQ(a.salt, testKey().salt);
    EXPECT_EQ(b.salt, testKey().salt);
    EXPECT_EQ(a.keys, testKey().wrapped);
    EXPECT_EQ(b.keys, testKey().wrapped);
    // The key check is not written to the page.
    EXPECT_FALSE(a.json.contains(QStringLiteral("check")));
    EXPECT_EQ(a.iterations, protect::kAesMinIterations);
    EXPECT_EQ(a.json.value(QStringLiteral("version")).toInt(), 2);
    EXPECT_EQ(protect::kAesFormatVersion, 2);
    EXPECT_EQ(a.json.value(QStringLiteral("format")).toString(), QStringLiteral("quillmoor-aes-gcm"));
}

// ---- the page ----

TEST_F(AesPage, dataBlockHoldsOnlyFixedNamesNumbersAndBase64)
{
    // pass_once set gives "once":1. The default gives "once":0, checked at the end of this test.
    const protect::ProtectResult result = protect(QStringLiteral("<p>x</p>"), false, true);
    ASSERT_TRUE(result.ok);
    const AesPageData data = readAesPage(result.page);
    ASSERT_TRUE(data.ok);
    EXPECT_EQ(data.json.value(QStringLiteral("once")).toInt(), 1);
    // Base64 with up to two '=' pads. The empty string also matches.
    const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    ASSERT_EQ(data.json.value(QStringLiteral("keys")).toArray().size(), 1);
    EXPECT_TRUE(base64.match(data.json.value(QStringLiteral("keys")).toArray().at(0).toString()).hasMatch());
    EXPECT_FALSE(data.json.contains(QStringLiteral("texts")));
    // Numbers and the "keys" array are skipped. Only "format", "kdf" and "cipher" may hold fixed
    // text; every other string field must be base64, so no page text or markup can appear in the
    // data block.
    for (auto it = data.json.constBegin(); it != data.json.constEnd(); ++it) {
        if (it.value().isDouble() || it.key() == QLatin1String("keys"))
            continue;
        const QString value = it.value().toString();
        const bool fixed = it.key() == QLatin1String("format") || it.key() == QLatin1String("kdf") ||
                           it.key() == QLatin1String("cipher");
        EXPECT_TRUE(fixed || base64.match(value).hasMatch()) << it.key() << value;
    }
    EXPECT_EQ(protect(QStringLiteral("<p>x</p>")).page.count(QStringLiteral("\"once\":0")), 1);
}

// With no template, the default skeleton puts the form first in the body, before the "protected by
// Quillmoor" banner, and loads the decoder from se-aes.js with defer.
TEST_F(AesPage, formComesFirstInTheBody_thenTheBanner_andTheDecoderIsLoadedFromItsFile)
{
    const protect::ProtectResult result = protect(QStringLiteral("<p>secret words</p>"));
    ASSERT_TRUE(result.ok);
    const QString& page = result.page;
    EXPECT_TRUE(page.startsWith(
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<script src=\"se-aes.js\" defer></script>\n</head>\n"
                                     "<body class=\"quillmoor-aes\">\n<form id=\"quillmoor-aes-form\">")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<label for=\"quillmoor-aes-password\">Enter password</label>")));
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<input id=\"quillmoor-aes-password\" type=\"password\" autocomplete=\"current-password\" required "
        "autofocus>")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<button id=\"quillmoor-aes-show\" type=\"button\" "
                                     "aria-pressed=\"false\" aria-controls=\"quillmoor-aes-password\">"
                                     "Show</button>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<button id=\"quillmoor-aes-submit\" type=\"submit\">Open page"
                                             "</button>")));
    EXPECT_TRUE(page.contains(
        QStringLiteral("<p id=\"quillmoor-aes-message\" role=\"status\" aria-live=\"polite\"></p>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Protected page</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<meta name=\"viewport\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("@media (prefers-color-scheme:dark)")));
    EXPECT_TRUE(page.contains(QStringLiteral(":focus-visible{outline:3px solid var(--quillmoor-accent)")));
    EXPECT_TRUE(page.contains(QStringLiteral("<noscript>")));
    EXPECT_LT(page.indexOf(QStringLiteral("</form>")),
              page.indexOf(QStringLiteral("protected by Quillmoor")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</body>\n</html>")));
    EXPECT_FALSE(page.contains(QStringLiteral("secret words")));
    // The decoder is not inlined: even its first 200 characters are absent from the page.
    EXPECT_FALSE(page.contains(m_decode_script.left(200)));
    EXPECT_EQ(m_decode_script, cipher::aes_decoding_script());
    // Two script tags: the se-aes.js loader and the data block that begins with "<script type=".
    EXPECT_EQ(page.count(QStringLiteral("<script")), 2);
}

TEST_F(AesPage, inlineDecoderIsTheScriptTextExactly)
{
    // With decode_inline, the decoder text sits verbatim in a script element immediately before
    // </head>, and nothing refers to se-aes.js.
    const protect::ProtectResult result = protect(QStringLiteral("<p>x</p>"), true);
    ASSERT_TRUE(result.ok);
    EXPECT_FALSE(m_decode_script.isEmpty());
    EXPECT_TRUE(result.page.contains(QStringLiteral("<script>") + m_decode_script +
                                     QStringLiteral("</script>\n</head>")));
    EXPECT_FALSE(result.page.contains(QStringLiteral("se-aes.js\"")));
}

TEST_F(AesPage, templateBody_takesTheFormRightAfterItsStartTag_andNoBanner)
{
    // The template's body tag is uppercase and follows 300 spaces, so it has to be found by a
    // case-insensitive search wherever it sits.
    const QByteArray filler(300, ' ');
    writeTemplate(
        "<html><head><title>t</title></head>" + filler +
        "<BODY class=\"site\">\r\n<p>Members only: ask the club for the password.</p>\r\n</BODY>\r\n"
        "</html>\r\n");
    const protect::ProtectResult result = protect(QStringLiteral("<p>x</p>"));
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(m_template_body.startsWith(QStringLiteral("<BODY class=\"site\">")));
    EXPECT_TRUE(result.page.contains(
        QStringLiteral("</head>\n<BODY class=\"site\">\n<form id=\"quillmoor-aes-form\">")));
    // The template's own content and its CRLF line breaks follow the noscript block unchanged.
    EXPECT_TRUE(result.page.contains(QStringLiteral("</noscript>\n\r\n<p>Members only")));
    EXPECT_FALSE(result.page.contains(QStringLiteral("class=\"quillmoor-aes\"")));
    // The template's body and html tags are each reused, not duplicated around the form.
    EXPECT_EQ(result.page.count(QStringLiteral("<body"), Qt::CaseInsensitive), 1);
    EXPECT_EQ(result.page.count(QStringLiteral("</html>"), Qt::CaseInsensitive), 1);
    EXPECT_FALSE(result.page.contains(QStringLiteral("protected by Quillmoor")));
}

TEST_F(AesPage, unreadableTemplate_isAnErrorNamingIt)
{
    // A directory at the template's path cannot be read as a file, so reading the template fails
    // and the error names the file.
    ASSERT_TRUE(QDir().mkdir(templatePath()));
    const protect::ProtectResult result = protect(QStringLiteral("<p>x</p>"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("se_template.htm"))) << result.error;
}

// ---- recognising protected pages ----

TEST_F(AesPage, protectedPagesOfBothFormatsAreRecognised_otherPagesAreNot)
{
    // Both decoder placements count as AES pages. The trailing CRLF stands in for the line break a
    // saved file ends with.
    for (const bool decode_inline : {false, true}) {
        const protect::ProtectResult result = protect(QStringLiteral("<p>x</p>"), decode_inline);
        ASSERT_TRUE(result.ok);
        EXPECT_TRUE(protect::is_aes_page(result.page));
        EXPECT_TRUE(protect::is_protected_page(result.page));
        // As read back from the file, which ends with a line break.
        EXPECT_TRUE(protect::is_protected_page(result.page + QStringLiteral("\r\n")));
    }
    QString template_body;
    QString decode_script;
    // A page from build_page is recognised as protected but not as an AES page.
    const QString blowfish =
        protect::build_page(QStringLiteral("0123ABCD"), false, false, false, template_body, decode_script);
    EXPECT_TRUE(protect::is_protected_page(blowfish));
    EXPECT_FALSE(protect::is_aes_page(blowfish));

    const QString data = protect(QStringLiteral("<p>x</p>")).page;
    // Protected-page recognition must not rest on the data block alone. A plain page that quotes
    // the block, or a protected page preceded by other text, does not count.
    const QString dataBlock = data.mid(data.indexOf(QStringLiteral("<script type=")));
    EXPECT_FALSE(protect::is_protected_page(
        QStringLiteral("<!DOCTYPE html>\n<html><body><p>An article that quotes:</p>") + dataBlock));
    EXPECT_FALSE(protect::is_protected_page(QStringLiteral("<p>An article that quotes:</p>") + data));
    // What an editor or an upload may do to the page.
    QString edited = data;
    edited.replace(QStringLiteral("<!DOCTYPE html>"), QStringLiteral("<!doctype HTML>"));
    // A leading byte-order mark, whitespace, CRLF and a lowercase doctype are still recognised.
    EXPECT_TRUE(protect::is_protected_page(QStringLiteral(u"\uFEFF \r\n") + edited));
    // A page head that matches the protected skeleton, but has no data block, is not a protected
    // page.
    EXPECT_FALSE(protect::is_protected_page(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                                                           "<meta charset=\"utf-8\">\n<title>t</title>")));
}

// ---- in a batch ----

TEST_F(AesPage, batchWithTheProtector_writesItsDecoderFileOnce_andOverwriteRefusesProtectedPages)
{
    // Overwrite mode with the AES format: each page is backed up to .bak first. The folder gets
    // se-aes.js, holding the decoder plus CRLF, and no se.js.
    const QString folder = m_dir.filePath(QStringLiteral("site/"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray original = "<p>first page</p>\r\n";
    for (const char* name : {"a.htm", "b.htm"}) {
        QFile file(folder + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    protect::BatchRequest request;
    request.paths = {folder + QStringLiteral("a.htm"), folder + QStringLiteral("b.htm")};
    request.mode = protect::SaveMode::Overwrite;
    request.action = protect::protect_action(std::make_shared<protect::AesFormat>(
        testKey(), protect::PageOptions{}, protect::read_template(templatePath())));

    protect::BatchReport report = protect::run_batch(request);
    ASSERT_EQ(report.failures(), 0) << report.pages.value(0).error;
    QFile bak(folder + QStringLiteral("a.htm.bak"));
    ASSERT_TRUE(bak.open(QIODevice::ReadOnly));
    EXPECT_EQ(bak.readAll(), original);
    QFile decoder(folder + QStringLiteral("se-aes.js"));
    ASSERT_TRUE(decoder.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(decoder.readAll()), cipher::aes_decoding_script() + QStringLiteral("\r\n"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("se.js")));

    // Again, in either format: the protected pages are left alone and their backups keep the originals.
    for (const bool aes : {true, false}) {
        // The second pass switches to the format from make_format({}, {}). Either way both pages
        // are refused, so failures is 2 and the backups are not overwritten with protected pages.
        if (!aes)
            request.action = protect::protect_action(protect::make_format({}, {}).value());
        report = protect::run_batch(request);
        EXPECT_EQ(report.failures(), 2);
        EXPECT_TRUE(report.pages.value(0).error.contains(QStringLiteral("already a protected page")));
        // The backup file is still open from the earlier read, so it is rewound before reading
        // again.
        bak.seek(0);
        EXPECT_EQ(bak.readAll(), original);
    }
}

} // namespace

// ---- the longest string a browser holds ----

class AesPageLongestString : public AesPage
{
protected:
    // A ceiling of 0 restores kLongestBrowserString, as the test below checks, so later tests see
    // the default.
    void TearDown() override { protect::set_longest_browser_string(0); }

    // The encrypted text's length in characters, as the refusal at a ceiling of one character says it.
    qint64 encryptedLength(const QString& source)
    {
        // At a ceiling of one character every page is refused. The error states the would-be
        // length with thousands separators, for example "would be 1,234 characters", which becomes
        // 1234 once the commas are removed.
        protect::set_longest_browser_string(1);
        const protect::ProtectResult refused = protect(source);
        EXPECT_FALSE(refused.ok);
        static const QRegularExpression said(QStringLiteral("would be ([0-9,]+) characters"));
        const QRegularExpressionMatch match = said.match(refused.error);
        EXPECT_TRUE(match.hasMatch()) << refused.error.toStdString();
        return match.captured(1).remove(u',').toLongLong();
    }
};

// Both sources have the same character count, but each é takes two UTF-8 bytes, so the accented
// page's encrypted text is longer. At a ceiling equal to the plain page's length, the plain page
// passes and the accented one is refused. At length - 1 the plain page is refused too, so the
// ceiling is inclusive. The default ceiling admits both.
TEST_F(AesPageLongestString, aPageWhoseTextGrowsAsUtf8PastTheBrowsersLongestString_isRefused)
{
    // The same number of characters: plain letters, and letters that take two bytes each as UTF-8.
    const QString plain = QStringLiteral("<p>") + QString(300, u'e') + QStringLiteral("</p>");
    const QString accented = QStringLiteral("<p>") + QString(300, u'\u00e9') + QStringLiteral("</p>");
    const qint64 length = encryptedLength(plain);
    ASSERT_GT(length, 400);

    protect::set_longest_browser_string(length);
    EXPECT_TRUE(protect(plain).ok);
    const protect::ProtectResult grown = protect(accented);
    EXPECT_FALSE(grown.ok);
    EXPECT_TRUE(grown.error.contains(QStringLiteral("could never be opened"))) << grown.error.toStdString();

    protect::set_longest_browser_string(length - 1);
    EXPECT_FALSE(protect(plain).ok);
    protect::set_longest_browser_string(0);
    EXPECT_EQ(protect::longest_browser_string(), protect::kLongestBrowserString);
    EXPECT_TRUE(protect(accented).ok);
}
