// SPDX-License-Identifier: MIT
// The AES-GCM format's second version: a run's keys, several passwords, opening a page as the reader does
// (also a first version page), where the banner goes, the reader's words, a salt reused by a later run.

#include "AesPageReader.h"
#include "QStringPrint.h"
#include "protect/Driver.h"
#include "protect/formats/AesFormat.h"
#include "protect/formats/AesOpen.h"
#include "protect/formats/Formats.h"
#include "protect/formats/KekCache.h"
#include "protect/formats/ReaderTexts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The smallest iteration count the format accepts, so every key derivation in these tests stays
// quick; the refusal test checks that one less is turned down.
const int kFast = protect::kAesMinIterations;

// Builds count distinct passwords that each hold a non-ASCII character; for example, 2 gives
// "Passé-0" and "Passé-1". This means their UTF-8 bytes differ from Latin-1. A count of 0 gives an
// empty list.
QStringList passwordsOf(int count)
{
    QStringList passwords;
    for (int i = 0; i < count; ++i)
        passwords << QStringLiteral(u"Pass\u00e9-%1").arg(i);
    return passwords;
}

// Makes an aes-gcm format at kFast iterations. The first password also fills settings.password and
// the whole list fills settings.passwords. A non-empty salt is handed to the format to use; the
// reused-salt test shows the run keeping it unless choice.newSalt is set.
std::shared_ptr<const protect::PageFormat> makeAes(const QStringList& passwords, const QByteArray& salt = {},
                                                   protect::FormatChoice choice = {})
{
    choice.name = QStringLiteral("aes-gcm");
    choice.kdf_iterations = kFast;
    protect::RunSettings settings;
    settings.password = passwords.value(0);
    settings.passwords = passwords;
    settings.salt = salt;
    const protect::MadeFormat made = protect::make_format(choice, settings, protect::PageTemplate{});
    // A failure is only recorded here, not fatal; callers check the returned pointer with
    // ASSERT_TRUE before using it.
    EXPECT_TRUE(made) << made.error();
    return *made;
}

QString protectWith(const protect::PageFormat& format, const QString& source)
{
    // The result is treated as one whole page in bytes; ok and error are checked before the bytes
    // are trusted.
    const protect::ProtectResult result = format.protect(source);
    EXPECT_TRUE(result.ok) << result.error;
    // Drops the final two bytes of the output before decoding it as UTF-8. The reused-salt test's
    // write helper adds "\r\n" back when it puts a page on disk.
    return QString::fromUtf8(result.bytes.chopped(2));
}

// The page with one string field of its data block replaced.
QString withField(QString page, const QString& name, const QString& value)
{
    // Group 1 is the value with its own quotes or brackets: a quoted string without inner quotes,
    // an array without ']', or a run of digits. Callers must therefore pass a replacement with
    // quotes, such as "\"QUJD\"" or "[]".
    const QRegularExpression field(QStringLiteral("\"%1\":(\"[^\"]*\"|\\[[^\\]]*\\]|[0-9]+)").arg(name));
    const QRegularExpressionMatch match = field.match(page);
    EXPECT_TRUE(match.hasMatch()) << name;
    // Replaces by position, so only the first occurrence of the field changes. A field name that
    // also appears nested further on is left alone there.
    return page.replace(match.capturedStart(1), match.capturedLength(1), value);
}

// One base64 character of a field changed, the text staying base64 of the same length.
QString flipped(const QString& page, const QString& name, int at = 20)
{
    // Captures only the text inside the quotes. This works for string fields only, not for keys or
    // iterations.
    const QRegularExpression field(QStringLiteral("\"%1\":\"([^\"]*)\"").arg(name));
    QString text = field.match(page).captured(1);
    // Swaps one character for another base64 character, 'A' to 'B' or anything else to 'A'. The
    // length and validity are kept, so the page still parses and only the decoded bytes change.
    // The index must lie inside the field: iv is 12 bytes, or 16 characters, which is why the iv
    // case uses 2 rather than 20.
    text[at] = text[at] == u'A' ? u'B' : u'A';
    return withField(page, name, u'"' + text + u'"');
}

// A page as the first version wrote it: the text under the password's key, which a key check vouches for.
QString firstVersionPage(const QString& text, const QString& password)
{
    // Called without a salt, so the salt is drawn here and written back out of key->salt. The key
    // check comes from the same result.
    const protect::AesKeyResult key = protect::derive_aes_key(password, kFast);
    const cipher::BytesResult iv = cipher::random_bytes(12);
    // Sealed with no associated data, matching the last aes256gcm_open in the test's own reader,
    // which passes no label. The page has no wrapped keys: the password's key opens the text
    // directly.
    const cipher::BytesResult sealed = cipher::aes256gcm_seal(key->key, iv.value(), text.toUtf8());
    EXPECT_TRUE(key.ok() && iv.ok() && sealed.ok());
    // Writes the version 1 fields: a "check" in place of "keys", the same "data" block id the
    // readers search for, and the body form.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<script type=\"application/json\" id=\"quillmoor-aes-data\">"
                          "{\"format\":\"quillmoor-aes-gcm\",\"version\":1,\"kdf\":\"PBKDF2-HMAC-SHA-256\","
                          "\"cipher\":\"AES-256-GCM\",\"iterations\":%1,\"salt\":\"%2\",\"check\":\"%3\","
                          "\"iv\":\"%4\",\"once\":0,\"data\":\"%5\"}</script>\n</head>\n<body>\n"
                          "<form id=\"quillmoor-aes-form\"></form>\n</body>\n</html>")
        .arg(kFast)
        .arg(QLatin1String(key->salt.toBase64()), QLatin1String(key->check.toBase64()),
             QLatin1String(iv.value().toBase64()), QLatin1String(sealed.value().toBase64()));
}

// ---- a run's keys ----

TEST(AesRunKey, eachPasswordsKekIsItsPbkdf2Key_andUnwrapsTheOneContentKey)
{
    // A fixed salt, so each KEK can be recomputed with derive_aes_key and compared.
    const QByteArray salt(16, 's');
    const protect::AesRunKeyResult run = protect::make_aes_run_key(passwordsOf(3), kFast, salt);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->salt, salt);
    // The content key is 32 bytes, the AES-256 key size.
    EXPECT_EQ(run->content.size(), 32);
    ASSERT_EQ(run->keks.size(), 3);
    ASSERT_EQ(run->wrapped.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each KEK is simply that password's PBKDF2 key under the run's salt and iterations, so a
        // remembered key from an earlier derivation stays valid.
        EXPECT_EQ(run->keks[i], protect::derive_aes_key(passwordsOf(3)[i], kFast, salt)->key) << i;
        EXPECT_EQ(run->wrapped[i].size(), protect::kAesWrappedKeyBytes);
        EXPECT_EQ(protect::unwrap_aes_content_key(run->keks[i], run->wrapped[i]), run->content);
        // The neighbouring password's KEK, index (i + 1) % 3, must not unwrap this key. An empty
        // array is how a failed unwrap shows.
        EXPECT_TRUE(protect::unwrap_aes_content_key(run->keks[(i + 1) % 3], run->wrapped[i]).isEmpty());
    }
    // Wrapped with its label as associated data: without it the tag fails.
    const QByteArray& wrapped = run->wrapped[0];
    // Opening with the right KEK but without the label as associated data fails the GCM tag. This
    // proves the wrap binds the label.
    EXPECT_FALSE(cipher::aes256gcm_open(run->keks[0], wrapped.left(12), wrapped.mid(12)).ok());

    // A second run with one password and the same salt gets the same first KEK but a new random
    // content key. The wrapped keys therefore differ between runs.
    const protect::AesRunKeyResult again = protect::make_aes_run_key(passwordsOf(1), kFast, salt);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->keks[0], run->keks[0]); // a reused salt keeps remembered keys working
    EXPECT_NE(again->content, run->content);
    // With no salt given, a fresh 16-byte salt is drawn each time.
    const protect::AesRunKeyResult fresh = protect::make_aes_run_key(passwordsOf(1), kFast);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh->salt.size(), 16);
    EXPECT_NE(fresh->salt, salt);
}

TEST(AesRunKey, refusesNoPasswordABadSaltAndIterationsOutOfBounds)
{
    // An empty password list is refused.
    EXPECT_FALSE(protect::make_aes_run_key({}, kFast).ok());
    // A 3-byte salt is refused, and the error names the 16-byte size it expects.
    const protect::AesRunKeyResult shortSalt = protect::make_aes_run_key({QStringLiteral("x")}, kFast, "abc");
    EXPECT_FALSE(shortSalt.ok());
    EXPECT_TRUE(shortSalt.error().contains(QStringLiteral("16 bytes"))) << shortSalt.error();
    // Iterations one below the minimum or one above the maximum are both refused.
    EXPECT_FALSE(protect::make_aes_run_key({QStringLiteral("x")}, kFast - 1).ok());
    EXPECT_FALSE(protect::make_aes_run_key({QStringLiteral("x")}, protect::kAesMaxIterations + 1).ok());
}

TEST(AesRunKey, shareFragmentIsTheFirstPasswordsKek_asBase64UrlWithoutPadding)
{
    // A two-password run; only the first password's KEK goes into the fragment.
    const auto format = makeAes(passwordsOf(2), QByteArray(16, '\xfb'));
    ASSERT_TRUE(format);
    const QString fragment = format->share_fragment();
    ASSERT_TRUE(fragment.startsWith(QStringLiteral("qm-key="))) << fragment;
    const QString key = fragment.mid(7);
    // 32 key bytes are 44 base64 characters with one '=' of padding; without padding that leaves
    // 43.
    EXPECT_EQ(key.size(), 43);
    // Base64url uses '-' and '_' in place of '+' and '/', and padding is dropped, so none of the
    // three may appear.
    EXPECT_FALSE(key.contains(u'=') || key.contains(u'+') || key.contains(u'/')) << key;
    EXPECT_EQ(QByteArray::fromBase64(key.toLatin1(), QByteArray::Base64UrlEncoding),
              protect::derive_aes_key(passwordsOf(2)[0], kFast, QByteArray(16, '\xfb'))->key);
    // A format made from empty choice and settings has no fragment to share.
    EXPECT_TRUE(protect::make_format({}, {}).value()->share_fragment().isEmpty());
}

// ---- opening, as the reader does ----

class AesOpenPasswords : public ::testing::TestWithParam<int>
{};

// Run with 1, 2 and 10 passwords. Every password must open both pages, using both the program's
// opener and the test's own reader.
TEST_P(AesOpenPasswords, everyPasswordOfTheRunOpensEveryPage_anotherDoesNot)
{
    const QStringList passwords = passwordsOf(GetParam());
    const auto format = makeAes(passwords);
    ASSERT_TRUE(format);
    const QString source = QStringLiteral(u"<html><body><p>\u00e9 \U0001F600</p></body></html>");
    // An opened page gives back the text after the default banner step, not the raw source; the
    // banner test shows this inserts the notice after "<body>".
    const QString expected = protect::aes_page_text(source, {});
    const QString first = protectWith(*format, source);
    const QString second = protectWith(*format, source);
    EXPECT_EQ(readAesPage(first).keys.size(), GetParam());
    // Two pages from one format carry the same wrapped keys. The run's keys are made once per
    // format, not once per page.
    EXPECT_EQ(readAesPage(first).keys, readAesPage(second).keys);
    for (int i = 0; i < passwords.size(); ++i) {
        const protect::AesOpened opened = protect::open_aes_page(first, {passwords[i]});
        EXPECT_EQ(opened.problem, protect::AesProblem::None) << i;
        EXPECT_EQ(opened.text, expected) << i;
        // The test's independent reader must agree on the second page as well.
        EXPECT_EQ(openAesPage(second, passwords[i]), expected) << i;
    }
    const protect::AesOpened other = protect::open_aes_page(first, {QStringLiteral("another")});
    // An unknown password reads as Wrong, and no text leaks out.
    EXPECT_EQ(other.problem, protect::AesProblem::Wrong);
    EXPECT_TRUE(other.text.isEmpty());
    // Several tried: the one that opens is named.
    const protect::AesOpened tried =
        protect::open_aes_page(first, {QStringLiteral("another"), passwords.last()});
    EXPECT_EQ(tried.problem, protect::AesProblem::None);
    // passwordIndex counts within the tried list. "another" is 0, so the run's last password is 1.
    EXPECT_EQ(tried.passwordIndex, 1);
}

INSTANTIATE_TEST_SUITE_P(Aes, AesOpenPasswords, ::testing::Values(1, 2, 10));

TEST(AesOpen, wrongDamagedAndNewerAreToldApart)
{
    const QStringList passwords = passwordsOf(2);
    const auto format = makeAes(passwords);
    ASSERT_TRUE(format);
    const QString page = protectWith(*format, QStringLiteral("<body><p>text</p></body>"));
    const auto problem = [&](const QString& changed, const QStringList& tried) {
        return protect::open_aes_page(changed, tried).problem;
    };
    // The text changed: the key fits, the tag does not.
    EXPECT_EQ(problem(flipped(page, QStringLiteral("data")), passwords), protect::AesProblem::Damaged);
    // Index 2, since the IV's base64 is only 16 characters long.
    EXPECT_EQ(problem(flipped(page, QStringLiteral("iv"), 2), passwords), protect::AesProblem::Damaged);
    // The first wrapped key changed: its password no longer opens, the second one still does.
    const QString keys = readAesPage(page).json.value(QStringLiteral("keys")).toArray().at(0).toString();
    QString brokenKey = keys;
    // Position 30 is past the first 16 characters, which encode the 12-byte IV, so the change
    // lands in the sealed content key itself.
    brokenKey[30] = brokenKey[30] == u'A' ? u'B' : u'A';
    const QString keyChanged = QString(page).replace(keys, brokenKey);
    // A damaged wrapped key fails its tag just as a wrong password does. Only that password's slot
    // is lost, and the result reads as Wrong.
    EXPECT_EQ(problem(keyChanged, {passwords[0]}), protect::AesProblem::Wrong);
    EXPECT_EQ(problem(keyChanged, {passwords[1]}), protect::AesProblem::None);
    // Trying no password at all reads as Wrong, not Damaged.
    EXPECT_EQ(problem(page, {}), protect::AesProblem::Wrong);
    // What the reader refuses before any password.
    const QList<std::pair<QString, protect::AesProblem>> cases{
        {withField(page, QStringLiteral("iterations"), QStringLiteral("1000000000")),
         protect::AesProblem::Damaged},
        {withField(page, QStringLiteral("iterations"), QStringLiteral("99999")),
         protect::AesProblem::Damaged},
        {withField(page, QStringLiteral("version"), QStringLiteral("3")), protect::AesProblem::Newer},
        {withField(page, QStringLiteral("version"), QStringLiteral("0")), protect::AesProblem::Damaged},
        {withField(page, QStringLiteral("keys"), QStringLiteral("[]")), protect::AesProblem::Damaged},
        {withField(page, QStringLiteral("keys"), QStringLiteral("[\"QUJD\"]")), protect::AesProblem::Damaged},
        {withField(page, QStringLiteral("salt"), QStringLiteral("\"not base64!\"")),
         protect::AesProblem::Damaged},
        {withField(page, QStringLiteral("data"), QStringLiteral("\"QUJD\"")), protect::AesProblem::Damaged},
        {QString(page).replace(QStringLiteral("\"data\":\""), QStringLiteral("\"data\":\"x")),
         protect::AesProblem::Damaged},
        {QString(page)
             .remove(QStringLiteral("\"once\":0,"))
             .replace(QStringLiteral("}</script>"), QStringLiteral("</script>")),
         protect::AesProblem::Damaged},
        {QStringLiteral("<!DOCTYPE html><p>no data block</p>"), protect::AesProblem::NotAesPage},
    };
    // Each broken page must give the same answer whether a password is tried or only the page info
    // is read. This shows these refusals come before any key derivation; left(900) keeps failure
    // messages short.
    for (const auto& [changed, expected] : cases) {
        EXPECT_EQ(problem(changed, passwords), expected) << changed.left(900);
        EXPECT_EQ(protect::read_aes_page_info(changed).problem, expected);
    }
    // The intact page: version 2, the run's iterations, and the same salt the test's reader
    // decodes.
    const protect::AesPageInfo info = protect::read_aes_page_info(page);
    EXPECT_EQ(info.problem, protect::AesProblem::None);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(info.iterations, kFast);
    EXPECT_EQ(info.salt, readAesPage(page).salt);
    // Each problem has a message for the user; Damaged is checked not to be empty.
    EXPECT_FALSE(protect::aes_problem_text(protect::AesProblem::Damaged).isEmpty());
}

TEST(AesOpen, firstVersionPagesStillOpen)
{
    const QString text = QStringLiteral(u"<p>stored \u00e9</p>");
    const QString page = firstVersionPage(text, QStringLiteral("Old-Pass1"));
    // A first-version page is still recognised as an AES page.
    EXPECT_TRUE(protect::is_aes_page(page));
    EXPECT_EQ(openAesPage(page, QStringLiteral("Old-Pass1")), text); // the test's own reader agrees
    const protect::AesOpened opened =
        protect::open_aes_page(page, {QStringLiteral("other"), QStringLiteral("Old-Pass1")});
    EXPECT_EQ(opened.problem, protect::AesProblem::None);
    EXPECT_EQ(opened.text, text);
    // The first password tried fails the key check and the second opens, so the index is 1.
    EXPECT_EQ(opened.passwordIndex, 1);
    // A wrong password on a version 1 page is Wrong, found by the key check before any decryption.
    EXPECT_EQ(protect::open_aes_page(page, {QStringLiteral("other")}).problem, protect::AesProblem::Wrong);
    // A changed character in the sealed data of a version 1 page passes the key check but fails
    // the tag, so it reads as Damaged.
    EXPECT_EQ(protect::open_aes_page(flipped(page, QStringLiteral("data"), 4), {QStringLiteral("Old-Pass1")})
                  .problem,
              protect::AesProblem::Damaged);
    // The page info reports version 1 for these pages.
    EXPECT_EQ(protect::read_aes_page_info(page).version, 1);
}

// ---- where the banner goes ----

struct BannerCase
{
    const char* name;
    const char* page;
    // An empty string means the banner must go at position 0, in front of everything.
    const char* before; // the text right before the banner
};

class AesBanner : public ::testing::TestWithParam<BannerCase>
{};

TEST_P(AesBanner, goesRightAfterTheBodyStartTag_orWhereTheBodyBegins)
{
    const QString page = QString::fromUtf8(GetParam().page);
    // The position is an index into the page; the text to its left must end with the expected tag.
    const qsizetype at = protect::aes_banner_position(page);
    EXPECT_TRUE(page.left(at).endsWith(QString::fromUtf8(GetParam().before)))
        << page.left(at) << " | " << page.mid(at);
    // Position 0 is allowed only when the case expects nothing before it. Otherwise a page whose
    // expected text happens to be empty would pass at a wrong position.
    EXPECT_EQ(QString::fromUtf8(GetParam().before).isEmpty(), at == 0) << at;
}

// Cases where "<body>" appears inside comments, scripts, style, title, attribute values or a
// longer tag name must be skipped. Without a real body tag, the fallbacks are after "</head>",
// then after the html start tag, then after a doctype, then position 0. An unclosed comment puts
// the banner in front; an unclosed script still falls back to after "<html>".
INSTANTIATE_TEST_SUITE_P(
    Aes, AesBanner,
    ::testing::Values(
        BannerCase{"plainBody", "<html><head></head><body><p>x</p></body></html>", "<body>"},
        BannerCase{"bodyWithAttributes", "<body class=\"a\" data-x='1>2' onload=go()><p>x", "onload=go()>"},
        BannerCase{"uppercaseBody", "<!DOCTYPE html><HTML><HEAD></HEAD><BODY BGCOLOR=white>\n<p>x",
                   "<BODY BGCOLOR=white>"},
        BannerCase{"bodyInAComment", "<html><!-- <body> old --><head></head><body id=b><p>x", "<body id=b>"},
        BannerCase{"bodyInAScript", "<head><script>if (a<b) document.write('<body>')</script></head><body>x",
                   "</head><body>"},
        BannerCase{"bodyInAStyleTitleAndTextarea",
                   "<title><body></title><style>p:after{content:'<body>'}</style><body>x", "</style><body>"},
        BannerCase{"scriptEndTagInCapitals", "<script>x='<body>'</SCRIPT ><body>x", "</SCRIPT ><body>"},
        BannerCase{"bodyInAnAttribute", "<meta content=\"<body>\"><body>x", "\"><body>"},
        BannerCase{"bodylessElementIsNoBody", "<html><bodyx></bodyx><body>x", "</bodyx><body>"},
        BannerCase{"noBody_afterTheHead", "<html><head><title>t</title></head><p>x</p>", "</head>"},
        BannerCase{"noBodyNoHead_afterTheHtmlStartTag", "<!DOCTYPE html><html lang=en><p>x",
                   "<html lang=en>"},
        BannerCase{"onlyADoctype", "<!doctype html><p>x", "<!doctype html>"},
        BannerCase{"fragment_inFront", "<p>just text</p>", ""},
        BannerCase{"unclosedComment_inFront", "<!-- <body> <p>x", ""},
        BannerCase{"unclosedScript_afterTheHtmlTag", "<html><script>var s = '<body>';", "<html>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares aes_page_text and its UTF-8 twin, aes_page_plaintext, under three explicit flag pairs
// and under the defaults.
TEST(AesBannerText, cleanIsTheFirstFormatsTextExactly_andNoBannerIsThePage)
{
    const QString source = QStringLiteral("<body><script>x()</script><a href=y>z</a></body>");
    protect::SpansLeft left;
    // Both flags set gives the first format's page text exactly: its notice banner in front of
    // prepare's output.
    EXPECT_EQ(protect::aes_page_text(source, {true, true, {}}, &left),
              protect::notice_banner() + protect::prepare(source));
    EXPECT_EQ(protect::aes_page_plaintext(source, {true, true, {}}),
              (protect::notice_banner() + protect::prepare(source)).toUtf8());
    // The first flag alone keeps prepare's output without a banner.
    EXPECT_EQ(protect::aes_page_text(source, {true, false, {}}), protect::prepare(source));
    EXPECT_EQ(protect::aes_page_plaintext(source, {true, false, {}}), protect::prepare(source).toUtf8());
    // Both flags cleared leaves the source untouched.
    EXPECT_EQ(protect::aes_page_text(source, {false, false, {}}), source);
    EXPECT_EQ(protect::aes_page_plaintext(source, {false, false, {}}), source.toUtf8());
    // The defaults insert the AES notice banner right after the six-character "<body>" tag and
    // leave the rest unchanged.
    EXPECT_EQ(protect::aes_page_plaintext(source, {}),
              (QStringLiteral("<body>") + protect::aes_notice_banner() + source.mid(6)).toUtf8());
}

// ---- the reader's words ----

TEST(AesReaderTexts, eachIsEscapedWhereItGoes_andNothingEndsTheDataBlock)
{
    protect::FormatChoice choice;
    // Each text holds characters that would break the spot it is written to: tags in the title,
    // '&' and markup in the label, quotes in the button, a script end tag, a line separator, a
    // backslash and an emoji in the JSON.
    choice.texts.title = QStringLiteral("</title><script>alert(1)</script>");
    choice.texts.instructions = QStringLiteral("Mot de passe & <b>code</b>");
    choice.texts.button = QStringLiteral(u"\u00d6ffnen \"jetzt\"");
    choice.texts.wrong = QStringLiteral(u"Nope </script><script>alert(2)</script> \u2028 \"q\" \\ &");
    choice.texts.damaged = QStringLiteral(u"Kaputt \U0001F600");
    choice.texts.lang = QStringLiteral("de-CH");
    choice.texts.accent = QStringLiteral("#ffcc00");
    choice.texts.background = QStringLiteral("navy");
    const auto format = makeAes(passwordsOf(1), {}, choice);
    ASSERT_TRUE(format);
    const QString page = protectWith(*format, QStringLiteral("<p>x</p>"));
    // The language goes into the html start tag unescaped; check_reader_texts below is what keeps
    // it harmless.
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"de-CH\">\n<head>\n")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Mot de passe &amp; &lt;b&gt;code&lt;/b&gt;</label>")));
    EXPECT_TRUE(page.contains(QStringLiteral(u">\u00d6ffnen &quot;jetzt&quot;</button>")));
    // A light accent takes dark text on the button.
    EXPECT_TRUE(
        page.contains(QStringLiteral(":root{--quillmoor-accent:#ffcc00;--quillmoor-on-accent:#000}")));
    EXPECT_TRUE(page.contains(QStringLiteral(":root{--quillmoor-background:navy}")));
    // Only the page's own two scripts, the data block and the reader, open and close. None of the
    // given words added a script tag.
    EXPECT_EQ(page.count(QStringLiteral("<script")), 2);
    EXPECT_EQ(page.count(QStringLiteral("</script")), 2);
    EXPECT_EQ(page.count(QStringLiteral("<title>")), 1);
    EXPECT_TRUE(page.contains(QStringLiteral("\"texts\":{\"wrong\":\"Nope \\u003c/script\\u003e")));
    // The raw U+2028 does not appear anywhere in the page, including the JSON block where the text
    // is stored.
    EXPECT_FALSE(page.contains(QChar(0x2028)));

    const AesPageData data = readAesPage(page);
    ASSERT_TRUE(data.ok);
    const QJsonObject texts = data.json.value(QStringLiteral("texts")).toObject();
    // Parsed back, the JSON gives each text exactly as given, so the escaping loses nothing.
    EXPECT_EQ(texts.value(QStringLiteral("wrong")).toString(), choice.texts.wrong);
    EXPECT_EQ(texts.value(QStringLiteral("damaged")).toString(), choice.texts.damaged);
    // The texts object comes just before "data", which ends the JSON object right before
    // "</script>".
    EXPECT_TRUE(page.contains(
        QRegularExpression(QStringLiteral("\"texts\":\\{[^}]*\\},\"data\":\"[^\"]+\"\\}</script>"))));
    // The custom words leave the page opening normally.
    EXPECT_EQ(protect::open_aes_page(page, passwordsOf(1)).problem, protect::AesProblem::None);

    // A dark accent keeps white text; only the given words appear.
    protect::FormatChoice dark;
    // A three-digit colour is accepted; #123 is dark, so the button text stays white.
    dark.texts.accent = QStringLiteral("#123");
    dark.texts.damaged = QStringLiteral("d");
    const QString darkPage = protectWith(*makeAes(passwordsOf(1), {}, dark), QStringLiteral("<p>x</p>"));
    EXPECT_TRUE(darkPage.contains(QStringLiteral("--quillmoor-accent:#123;--quillmoor-on-accent:#fff}")));
    // Only the words that were given appear in "texts". Here that is damaged alone.
    EXPECT_TRUE(darkPage.contains(QStringLiteral("\"texts\":{\"damaged\":\"d\"},\"data\"")));
}

struct TextsCase
{
    const char* name;
    const char* lang;
    const char* accent;
    const char* background;
    // The error is checked to contain this text, so it can be just a part of the message.
    const char* error; // a part of the error; empty when the texts are fine
};

class AesReaderTextsCheck : public ::testing::TestWithParam<TextsCase>
{};

TEST_P(AesReaderTextsCheck, refusesWhatCannotBeEscaped)
{
    protect::ReaderTexts texts;
    texts.lang = QString::fromUtf8(GetParam().lang);
    texts.accent = QString::fromUtf8(GetParam().accent);
    texts.background = QString::fromUtf8(GetParam().background);
    // A title holding "</title>" is always accepted, because it is HTML-escaped where it goes.
    texts.title = QStringLiteral("</title> anything goes here");
    const QString error = protect::check_reader_texts(texts);
    const QString expected = QString::fromUtf8(GetParam().error);
    if (expected.isEmpty()) {
        EXPECT_TRUE(error.isEmpty()) << error;
    } else {
        EXPECT_TRUE(error.contains(expected)) << error;
        // And the format is not made with them.
        protect::FormatChoice choice;
        choice.texts = texts;
        choice.name = QStringLiteral("aes-gcm");
        // A failing check also stops make_format, even with empty settings.
        EXPECT_FALSE(protect::make_format(choice, {}, protect::PageTemplate{}).ok());
    }
}

// Language tags need subtags of 2 to 8 letters joined by '-'. Colours are #-hex of 3, 4, 6 or 8
// digits or a single word. The error quotes the refused value.
INSTANTIATE_TEST_SUITE_P(
    Aes, AesReaderTextsCheck,
    ::testing::Values(TextsCase{"defaults", "", "", "", ""}, TextsCase{"simple", "en", "#fff", "white", ""},
                      TextsCase{"regionAndScript", "zh-Hant-TW", "#1a2b3c", "#1a2b3c80", ""},
                      TextsCase{"fourDigits", "pt-BR", "#abcd", "Transparent", ""},
                      TextsCase{"langWithQuote", "en\" onload=\"x", "", "", "the language 'en\" onload=\"x'"},
                      TextsCase{"langOneLetter", "e", "", "", "not a language tag"},
                      TextsCase{"langLongSubtag", "en-abcdefghi", "", "", "not a language tag"},
                      TextsCase{"langUnderscore", "en_US", "", "", "not a language tag"},
                      TextsCase{"accentWithRule", "", "red;x", "", "the accent colour 'red;x'"},
                      TextsCase{"accentFiveDigits", "", "#12345", "", "accent colour"},
                      TextsCase{"accentFunction", "", "rgb(1,2,3)", "", "accent colour"},
                      TextsCase{"backgroundEndsStyle", "", "", "red</style>", "the background colour"},
                      TextsCase{"backgroundSpace", "", "", "light blue", "background colour"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a later run's salt ----

TEST(AesReusedSalt, theFirstPageThePasswordsOpenWithTheseIterationsGivesItsSalt)
{
    QTemporaryDir dir;
    // Writes a page plus the "\r\n" that protectWith chopped, and returns its path.
    const auto write = [&](const QString& name, const QString& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8() + "\r\n");
        return dir.filePath(name);
    };
    const QStringList passwords = passwordsOf(2);
    const QByteArray salt(16, '\x11');
    const QString page =
        write(QStringLiteral("a.htm"), protectWith(*makeAes(passwords, salt), QStringLiteral("<p>x</p>")));
    const QString other = write(QStringLiteral("other.htm"),
                                protectWith(*makeAes({QStringLiteral("Other-1")}, QByteArray(16, '\x22')),
                                            QStringLiteral("<p>x</p>")));
    const QString plain = write(QStringLiteral("plain.htm"), QStringLiteral("<p>not protected</p>"));
    const QString missing = dir.filePath(QStringLiteral("missing.htm"));
    // A directory whose name looks like a page, to be skipped like a missing or unreadable file.
    const QString folder = dir.filePath(QStringLiteral("folder.htm"));
    ASSERT_TRUE(QDir().mkdir(folder));

    // Missing, folder, unprotected and foreign pages are passed over. The second password alone
    // opens a.htm, so its salt is given.
    EXPECT_EQ(protect::reusable_aes_salt({missing, folder, plain, other, page}, {passwords[1]}, kFast), salt);
    // The tried passwords need not all fit; one that opens the page is enough.
    EXPECT_EQ(protect::reusable_aes_salt({page}, {QStringLiteral("x"), passwords[0]}, kFast), salt);
    // A different iteration count would give a different KEK, so the page's salt is not offered.
    EXPECT_TRUE(protect::reusable_aes_salt({page}, passwords, kFast + 1).isEmpty());
    // A password that opens no listed page gives an empty salt, as do an empty list and pages that
    // are not AES.
    EXPECT_TRUE(protect::reusable_aes_salt({page}, {QStringLiteral("Other-1")}, kFast).isEmpty());
    EXPECT_TRUE(protect::reusable_aes_salt({missing, plain}, passwords, kFast).isEmpty());
    EXPECT_TRUE(protect::reusable_aes_salt({}, passwords, kFast).isEmpty());
    // A first version page's key is the KEK of the same password and salt: its salt serves too.
    const QString oldText = firstVersionPage(QStringLiteral("x"), passwords[0]);
    const QString old = write(QStringLiteral("old.htm"), oldText);
    // The first-version page, listed first, opens under the first password and so yields its own
    // salt.
    EXPECT_EQ(protect::reusable_aes_salt({old, page}, {passwords[0]}, kFast),
              protect::read_aes_page_info(oldText).salt);

    // The run reuses it, unless told to draw a fresh one.
    EXPECT_EQ(readAesPage(protectWith(*makeAes(passwords, salt), QStringLiteral("<p>y</p>"))).salt, salt);
    protect::FormatChoice fresh;
    fresh.newSalt = true;
    // newSalt makes the format draw a new salt even though one was given.
    EXPECT_NE(readAesPage(protectWith(*makeAes(passwords, salt, fresh), QStringLiteral("<p>y</p>"))).salt,
              salt);
}

// ---- the keys of a run, derived once ----

TEST(KekCache, eachKeyIsDerivedOnce_byWhicheverThreadAsksFirst)
{
    const QStringList passwords = passwordsOf(2);
    const QByteArray salt(16, 'k');
    const QByteArray expected[] = {protect::derive_aes_key(passwords[0], kFast, salt)->key,
                                   protect::derive_aes_key(passwords[1], kFast, salt)->key};
    // Caches the KEKs of these two passwords by index, salt and iterations.
    const protect::KekCache keys(passwords);
    // kek_derivations is a global counter, so only the difference from here on counts.
    const quint64 before = protect::kek_derivations();

    std::vector<QByteArray> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = keys.kek(qsizetype(i % 2), salt, kFast).value(); });
    for (std::thread& thread : threads)
        thread.join();

    // Exactly two derivations, one per password, however the threads interleaved.
    EXPECT_EQ(protect::kek_derivations() - before, 2U);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i % 2]) << i;
    // Another salt or another count is another key; all of them at once, side by side.
    const QList<protect::KekResult> other = keys.keks(QByteArray(16, 'l'), kFast);
    ASSERT_EQ(other.size(), 2);
    EXPECT_TRUE(other[0].ok() && other[1].ok());
    EXPECT_NE(other[0].value(), expected[0]);
    // Another iteration count is another cache entry: one more, five in all.
    EXPECT_TRUE(keys.kek(0, salt, kFast + 1).ok());
    EXPECT_EQ(protect::kek_derivations() - before, 5U);
    EXPECT_EQ(keys.kek(1, salt, kFast).value(), expected[1]);
    // An entry already cached costs nothing, so the count stays at five.
    EXPECT_EQ(protect::kek_derivations() - before, 5U);
    // Index 2 is past the two passwords and fails rather than deriving anything.
    EXPECT_FALSE(keys.kek(2, salt, kFast).ok());
}

TEST(AesReusedSalt, theNewestPagesSaltsAreTriedFirst_andOnlyAFew)
{
    QTemporaryDir dir;
    const QStringList passwords = passwordsOf(1);
    // Four pages of other passwords, each of its own salt, and one the run opens, the oldest of all.
    QStringList pages;
    for (int i = 0; i < 5; ++i) {
        const QString name = dir.filePath(QStringLiteral("p%1.htm").arg(i));
        // Pages 0 to 3 use strangers' passwords. Page 4 uses the run's password, and salts run 'a'
        // to 'e' by index.
        const QStringList by = i == 4 ? passwords : QStringList{QStringLiteral("Stranger-%1").arg(i)};
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            protectWith(*makeAes(by, QByteArray(16, char('a' + i))), QStringLiteral("<p>x</p>")).toUtf8());
        file.close();
        // The first timespec is the access time, left as it is by UTIME_OMIT; the second sets the
        // modification time. Pages 0 to 3 get seconds rising with their index, and page 4 is set
        // 1000 seconds earlier, making it the oldest.
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + (i == 4 ? -1000 : i), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
        pages << name;
    }
    const protect::KekCache keys(passwords);

    quint64 before = protect::kek_derivations();
    // A limit of 2 tries only the newest two pages, p3 then p2. Neither opens, so the search gives
    // up with no salt after two derivations.
    const protect::SaltSearch few = protect::find_reusable_aes_salt(pages, keys, kFast, 2);
    EXPECT_TRUE(few.salt.isEmpty());
    EXPECT_TRUE(few.gaveUp);
    EXPECT_EQ(few.tried, 2);
    EXPECT_EQ(protect::kek_derivations() - before, 2U);
    // The newest two were tried: their keys are known now, the others' are not.
    before = protect::kek_derivations();
    (void)keys.kek(0, QByteArray(16, 'd'), kFast);
    (void)keys.kek(0, QByteArray(16, 'c'), kFast);
    // Those two KEKs, for salts 'd' and 'c', were left in the cache by the search, so asking again
    // derives nothing.
    EXPECT_EQ(protect::kek_derivations() - before, 0U);

    // With a limit of 5 every page is tried, and the oldest one, salt 'e', finally opens.
    const protect::SaltSearch all = protect::find_reusable_aes_salt(pages, keys, kFast, 5);
    EXPECT_EQ(all.salt, QByteArray(16, 'e'));
    EXPECT_EQ(all.tried, 5);
    EXPECT_FALSE(all.gaveUp);
}

} // namespace
