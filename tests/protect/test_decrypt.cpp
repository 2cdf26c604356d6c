// SPDX-License-Identifier: MIT
// decrypt_page: pages protected through the real encoding script (and the AES-GCM format) opened again
// outside the browser, and the pages that must not open.

#include "QStringPrint.h"
#include "cipher/Scripts.h"
#include "protect/Decrypt.h"
#include "protect/Driver.h"
#include "protect/Spans.h"
#include "protect/formats/AesFormat.h"
#include "protect/formats/AesOpen.h"
#include "protect/formats/BlowfishOpen.h"
#include "protect/formats/Formats.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The password each helper below protects with, and the one that must open the pages again.
const QString kDecryptPassword = QStringLiteral("Quill7moorPw");

// Protects source with the real encoding script and the default format choice, then returns the
// page text; EXPECT lets a failed step be reported while the test goes on.
QString protectBlowfish(const QString& source, const QString& password, const protect::PageOptions& options)
{
    protect::RunSettings settings;
    settings.password = password;
    settings.options = options;
    settings.enc_script = cipher::encoding_script();
    const protect::MadeFormat made =
        protect::make_format(protect::FormatChoice{}, settings, protect::PageTemplate{});
    EXPECT_TRUE(made) << made.error();
    const protect::ProtectResult result = made.value()->protect(source);
    EXPECT_TRUE(result.ok) << result.error;
    return protect::page_text(result);
}

// What se.js hands to document.write, with the references the program wrote read as the browser reads
// them: the banner's script, then the cleaned page.
QString readerText(const QString& source)
{
    // decrypt_page must return what the browser would see, the banner script before the cleaned
    // page, not the original source.
    return protect::banner_script() + protect::prepare(source);
}

// One page to protect; the defaults give a prompt without the inline decoder or asking once.
struct PageCase
{
    const char* name;
    QString source;
    bool prompt = true;
    bool inlineDecoder = false;
    bool once = false;
    QString password = kDecryptPassword;
};

class BlowfishDecrypt : public ::testing::TestWithParam<PageCase>
{};

// Each case is protected with its options and opened with its own password alone.
TEST_P(BlowfishDecrypt, givesTheTextTheReaderSees)
{
    const PageCase& c = GetParam();
    protect::PageOptions options;
    options.use_js_prompt = c.prompt;
    options.decode_inline = c.inlineDecoder;
    options.pass_once = c.once;
    const QString page = protectBlowfish(c.source, c.password, options);

    // decrypt_page takes a list of passwords; a single right one must open the page whatever the
    // options.
    const protect::OpenedPage opened = protect::decrypt_page(page, {c.password});

    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened->text, readerText(c.source));
}

// 3000 lines mixing Latin-1, CJK, percent signs, quotes, backslashes and CRLF, so the ciphertext
// spans many blocks and every escape appears.
QString longPage()
{
    QString text = QStringLiteral("<html><body>");
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral(u"<p>Line %1: caf\u00e9 \u4e16\u754c (50%) 'q' \"d\" \\ end</p>\r\n").arg(i);
    return text + QStringLiteral("</body></html>");
}

// The cases cover empty text, Latin-1 and non-Latin text, the escaped characters, the page's own
// references, a long page, each option combination and passwords beyond Latin-1 or the key's
// length.
INSTANTIATE_TEST_SUITE_P(
    Pages, BlowfishDecrypt,
    ::testing::Values(
        PageCase{"ascii",
                 QStringLiteral("<html><head><title>T</title></head><body><p>Plain text.</p></body></html>")},
        PageCase{"empty", QString()},
        PageCase{"latin1", QStringLiteral(u"<p>Caf\u00e9 \u00a9 2026\u00a0\u00ff</p>")},
        PageCase{"nonLatin", QStringLiteral(u"<p>\u041f\u0440\u0438\u0432\u0435\u0442 \u4e16\u754c "
                                            u"\u03b1\u03b2\u03b3 \U0001F600 \u20ac</p>")},
        // Every character the escaping covers, and a percent sign that looks like an escape.
        PageCase{"escaped", QStringLiteral("<p>100% (sure) 'single' \"double\" back\\slash %41 %u0041</p>\r\n"
                                           "<pre>two\nlines\r</pre>")},
        // Character references of the page itself are what the browser reads them as.
        PageCase{"ownReferences", QStringLiteral("<p>&amp; &lt; &#233; &#x20AC; &amp;#8364;</p>")},
        PageCase{"longPage", longPage()},
        PageCase{"promptAskingOnce", QStringLiteral("<p>once</p>"), true, false, true},
        PageCase{"boxAskingOnce", QStringLiteral("<p>box once</p>"), false, false, true},
        PageCase{"box", QStringLiteral("<p>box</p>"), false},
        PageCase{"inlineDecoder", QStringLiteral("<p>inline</p>"), true, true},
        PageCase{"inlineDecoderBoxOnce", QStringLiteral(u"<p>\u4e16 inline</p>"), false, true, true},
        // Key characters above 255 and beyond the 56 the key takes.
        PageCase{"nonLatinPassword", QStringLiteral("<p>x</p>"), true, false, false,
                 QStringLiteral(u"P\u00e4ss\u4e16\u754cWord")},
        PageCase{"longPassword", QStringLiteral("<p>x</p>"), true, false, false,
                 QStringLiteral("Aa3456789012345678901234567890123456789012345678901234567890EXTRA")}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// A reference the page itself wrote for a character above 255 reads as that character, as the browser
// shows it; one the program would not write (leading zero, hexadecimal, a surrogate) stays as it is.
TEST(BlowfishPageText, undoesTheEscapingAndTheReferencesTheProgramWrites)
{
    const QByteArray decrypted = "%3Cp%3E %28%22%27%5C%0D%0A%25 &#8364; &#128512; &#255; &#08364; &#x20AC; "
                                 "&#55296; &#1114112; &#8364 %zz %u20AC%";
    // &#8364; and &#128512; turn into characters, but &#255; (not above 255), the leading zero,
    // the hex form, a surrogate, a value past U+10FFFF and a missing semicolon stay; %zz and a
    // trailing % stay, while %u20AC becomes €.
    EXPECT_EQ(protect::blowfish_page_text(decrypted),
              QStringLiteral(u"<p> (\"'\\\r\n% \u20ac \U0001F600 &#255; &#08364; &#x20AC; &#55296; "
                             u"&#1114112; &#8364 %zz \u20ac%"));
}

class BlowfishRefusal : public ::testing::Test
{
protected:
    // The text is long enough to fill several cipher blocks, so cuts can fall inside one.
    QString page() const
    {
        return protectBlowfish(QStringLiteral("<p>Secret text, long enough for several blocks.</p>"),
                               kDecryptPassword, {});
    }
    // The page with its ciphertext changed by edit.
    static QString withCiphertext(QString page, const std::function<void(QString&)>& edit)
    {
        // The ciphertext starts right after the 9 characters of the marker and its opening quote.
        const qsizetype start = page.indexOf(QLatin1String("OO00O0O='")) + 9;
        // The next quote closes the ciphertext.
        const qsizetype end = page.indexOf(u'\'', start);
        QString hex = page.mid(start, end - start);
        edit(hex);
        // Only the ciphertext between the quotes is replaced; the rest of the page stays as made.
        return page.replace(start, end - start, hex);
    }
};

TEST_F(BlowfishRefusal, aWrongPasswordOpensNothing_theRightOneAmongSeveralDoes)
{
    const QString protectedPage = page();
    // The first password differs from the right one only in the case of its last letter; neither
    // listed password opens the page.
    const protect::OpenedPage wrong =
        protect::decrypt_page(protectedPage, {QStringLiteral("Quill7moorPW"), QStringLiteral("other")});
    EXPECT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), QStringLiteral("wrong password"));
    // A failed open carries no partial text.
    EXPECT_TRUE(wrong->text.isEmpty());
    // An empty list and a list holding only an empty string both count as a wrong password, not a
    // damaged page.
    EXPECT_EQ(protect::decrypt_page(protectedPage, {}).error(), QStringLiteral("wrong password"));
    EXPECT_EQ(protect::decrypt_page(protectedPage, {QString()}).error(), QStringLiteral("wrong password"));

    // The right password is second of three, so every listed password is tried, not only the
    // first.
    const protect::OpenedPage right = protect::decrypt_page(
        protectedPage, {QStringLiteral("nope"), kDecryptPassword, QStringLiteral("later")});
    EXPECT_TRUE(right.ok()) << right.error();
}

TEST_F(BlowfishRefusal, aCutOrChangedCiphertextIsADamagedPage)
{
    const QString protectedPage = page();
    // Cuts, an emptied ciphertext, a non-hex letter, lower-case hex and an inserted space must all
    // read as damage, not as a wrong password.
    const struct
    {
        const char* name;
        std::function<void(QString&)> edit;
    } cases[] = {
        {"cutInsideABlock", [](QString& hex) { hex.chop(5); }},
        {"cutToTheBanner", [](QString& hex) { hex.truncate(64); }},
        {"empty", [](QString& hex) { hex.clear(); }},
        {"notHex", [](QString& hex) { hex[hex.size() / 2] = u'G'; }},
        {"lowerCase", [](QString& hex) { hex = hex.toLower(); }},
        {"spaceInside", [](QString& hex) { hex.insert(32, u' '); }},
    };
    for (const auto& c : cases) {
        const protect::OpenedPage opened =
            protect::decrypt_page(withCiphertext(protectedPage, c.edit), {kDecryptPassword});
        EXPECT_FALSE(opened.ok()) << c.name;
        EXPECT_TRUE(opened.error().startsWith(QStringLiteral("the page is damaged: ")))
            << c.name << ": " << opened.error();
    }
    QString noEnd = protectedPage;
    // Cut 40 characters past the marker's start, so 31 ciphertext characters remain and no closing
    // quote follows; this too is damage.
    noEnd.truncate(noEnd.indexOf(QLatin1String("OO00O0O='")) + 40);
    EXPECT_TRUE(protect::decrypt_page(noEnd, {kDecryptPassword})
                    .error()
                    .startsWith(QStringLiteral("the page is damaged")));
}

TEST(Decrypt, aPageThisProgramDidNotMakeIsNamedSo)
{
    // A plain page, empty text and a page with a doctype all lack what a protected page starts
    // with.
    for (const QString& text : {QStringLiteral("<html><body><p>plain</p></body></html>"), QString(),
                                QStringLiteral("<!DOCTYPE html><html><body>x</body></html>")}) {
        const protect::OpenedPage opened = protect::decrypt_page(text, {kDecryptPassword});
        EXPECT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().startsWith(QStringLiteral("not a protected page"))) << opened.error();
    }
}

// ---- the AES-GCM format, through its own reader ----

class AesDecrypt : public ::testing::Test
{
protected:
    static QString protectAes(const QString& source)
    {
        protect::FormatChoice choice;
        choice.name = QStringLiteral("aes-gcm");
        // The key-derivation iteration count the AES page is made with.
        choice.kdf_iterations = 100000;
        protect::RunSettings settings;
        settings.password = kDecryptPassword;
        settings.passwords = {kDecryptPassword};
        const protect::MadeFormat made = protect::make_format(choice, settings, protect::PageTemplate{});
        EXPECT_TRUE(made) << made.error();
        const protect::ProtectResult result = made.value()->protect(source);
        EXPECT_TRUE(result.ok) << result.error;
        // The format may hand back bytes instead of page text; these are read as UTF-8.
        return result.page.isEmpty() ? QString::fromUtf8(result.bytes) : result.page;
    }
};

TEST_F(AesDecrypt, opensWithTheRightPassword_tellsAWrongOneFromADamagedPage)
{
    const QString page =
        protectAes(QStringLiteral(u"<html><body><p>AES secret \u4e16\u754c</p></body></html>"));

    // A wrong password comes first; the right one after it must still open the page.
    const protect::OpenedPage opened =
        protect::decrypt_page(page, {QStringLiteral("nope"), kDecryptPassword});
    ASSERT_TRUE(opened.ok()) << opened.error();
    // The page it was made from: the banner this program put in is taken out again.
    EXPECT_EQ(opened->text, QStringLiteral(u"<html><body><p>AES secret \u4e16\u754c</p></body></html>"));

    // A password that differs only in case must give "wrong password", not damage.
    EXPECT_EQ(protect::decrypt_page(page, {QStringLiteral("Quill7moorPW")}).error(),
              QStringLiteral("wrong password"));

    // One base64 character of the encrypted text changed: its tag no longer holds.
    QString damaged = page;
    // Finds the first 8 base64 characters of the "data" field.
    const QRegularExpressionMatch data =
        QRegularExpression(QStringLiteral("\"data\":\"([A-Za-z0-9+/]{8})")).match(page);
    ASSERT_TRUE(data.hasMatch());
    // Picks the fifth of them, so the change falls inside the encrypted data.
    const qsizetype at = data.capturedStart(1) + 4;
    // Swapping A and B always changes the character and keeps it valid base64, so only the
    // authentication tag can catch it.
    damaged[at] = damaged.at(at) == u'A' ? u'B' : u'A';
    const protect::OpenedPage broken = protect::decrypt_page(damaged, {kDecryptPassword});
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), protect::aes_problem_text(protect::AesProblem::Damaged));

    // A later version of the format is said so, not taken for damage or a wrong password.
    QString newer = page;
    // Raises the format version the page declares.
    newer.replace(QStringLiteral("\"version\":2"), QStringLiteral("\"version\":3"));
    // Makes sure the replace found the version field, so the test does not pass on an unchanged
    // page.
    ASSERT_NE(newer, page);
    EXPECT_EQ(protect::decrypt_page(newer, {kDecryptPassword}).error(),
              protect::aes_problem_text(protect::AesProblem::Newer));
}

} // namespace

namespace {

struct AesBannerCase
{
    const char* name;
    // Text as decrypt_page would hand it over.
    QString opened;   // what the reader sees
    // Text the decrypt path must write back.
    QString restored; // what --decrypt writes
};

class AesBannerRemoval : public ::testing::TestWithParam<AesBannerCase>
{};

TEST_P(AesBannerRemoval, takesOutOnlyTheBannerThisProgramPutIn)
{
    // Only the banner at the place the program puts it is removed.
    EXPECT_EQ(protect::aes_text_without_banner(GetParam().opened), GetParam().restored);
}

// A page with a head and a body start tag carrying an attribute, where the banner goes after the
// body tag.
const QString kBannerPage = QStringLiteral("<html><head></head><body class=\"x\"><p>Text</p></body></html>");
// The same banner words inside the page's own body, after its content, which must not be taken
// out.
const QString kBannerOwnCopy =
    QStringLiteral("<html><body><p>Text</p>") + protect::notice_banner() + QStringLiteral("</body></html>");

// Cases: a page made now, a page with the bare banner where earlier versions put it, the cleaned
// text, a page without a banner and a page with its own copy of the words.
INSTANTIATE_TEST_SUITE_P(
    Pages, AesBannerRemoval,
    ::testing::Values(
        AesBannerCase{"wholePage", protect::aes_page_text(kBannerPage, {}), kBannerPage},
        // Pages of earlier versions carry the bare banner after the body start tag.
        AesBannerCase{
            "wholePageOfAnEarlierVersion",
            QString(kBannerPage).insert(protect::aes_banner_position(kBannerPage), protect::notice_banner()),
            kBannerPage},
        AesBannerCase{"cleanedText", protect::aes_page_text(kBannerPage, {true, true, {}}),
                      protect::prepare(kBannerPage)},
        AesBannerCase{"noBanner", kBannerPage, kBannerPage},
        // The page's own copy of the same words is not where the banner goes: it stays.
        AesBannerCase{"thePagesOwnCopy", protect::aes_page_text(kBannerOwnCopy, {}), kBannerOwnCopy}),
    [](const ::testing::TestParamInfo<AesBannerCase>& info) { return std::string(info.param.name); });

} // namespace
