// SPDX-License-Identifier: MIT
#include "QStringPrint.h"
#include "cipher/Scripts.h"
#include "fileio/TextFile.h"
#include "protect/PageBuilder.h"

#include <gtest/gtest.h>

namespace {

// Each case selects one of the eight page shapes from its three flags and holds the exact page
// expected for the ciphertext 0123ABCD, with placeholders filled in by the test.
struct ShapeCase
{
    const char* name;
    bool use_js_prompt;
    bool decode_inline;
    bool pass_once;
    QString page; // DECODER stands for the decoding script, BODY for the body part
};

// Lets gtest print a failing case by its name rather than as raw struct bytes.
void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The inline head embeds the decoder text itself, while the external head loads se.js instead;
// both place the ciphertext in OO00O0O.
const QString kInline =
    QStringLiteral("<HTML><HEAD><script>DECODER</script><script>OO00O0O='0123ABCD';var OO0000O='';");
const QString kExternal =
    QStringLiteral("<HTML><HEAD><script src='se.js'></script><script>OO00O0O='0123ABCD';var OO0000O='';");
const QString kPromptEvery =
    QStringLiteral("var O00OOOO=prompt('Enter password', "
                   "'');OOO0000();document.write(unescape(OO0000O));</script></HEAD></HTML>");
// Only the first load prompts, then stores 'afpo' plus the password in window.name; later loads
// skip the 4-character marker with substr(4) to read the password back.
const QString kPromptOnce = QStringLiteral(
    "if(window.name.indexOf('afpo')==-1){var O00OOOO=prompt('Enter password', "
    "'');window.name=('afpo'+O00OOOO)}"
    "else{var "
    "O00OOOO=window.name.substr(4)};OOO0000();document.write(unescape(OO0000O));</script></HEAD></HTML>");
// Box shapes append the template body after </HEAD>, unlike the prompt shapes, which end the
// document right there.
const QString kBoxEvery = QStringLiteral("makeform()</script></HEAD>BODY</HTML>");
const QString kBoxOnce =
    QStringLiteral("if(window.name.indexOf('afpo')>-1){var O00OOOO=window.name.substr(4);OOO0000();"
                   "document.write(unescape(OO0000O))}else{makeform()};</script></HEAD>BODY</HTML>");

class PageShapes : public ::testing::TestWithParam<ShapeCase>
{};

TEST_P(PageShapes, pageIsExactlyTheShapesPieces)
{
    const ShapeCase& c = GetParam();
    const QString body = QStringLiteral("<body bgcolor='white'><p>Give the password</p></body>\r\n");
    QString template_body = body;
    // Starts non-empty so the check below proves build_page overwrites the script rather than
    // leaving or appending to it.
    QString decode_script = QStringLiteral("stale text");
    const QString page = protect::build_page(QStringLiteral("0123ABCD"), c.use_js_prompt, c.decode_inline,
                                             c.pass_once, template_body, decode_script);

    EXPECT_EQ(decode_script, cipher::decoding_script()); // refreshed whatever the shape
    EXPECT_FALSE(decode_script.isEmpty());
    QString expected = c.page;
    // BODY is replaced before DECODER, so any BODY text inside the decoding script is never
    // replaced.
    expected.replace(QLatin1String("BODY"), body).replace(QLatin1String("DECODER"), decode_script);
    EXPECT_EQ(page, expected);
    // A body of 15 or more characters is not rewritten, so the caller's template comes back
    // unchanged.
    EXPECT_EQ(template_body, body);

    // The file's bytes around the ciphertext are the page's as its text is written, byte for byte (a
    // body with letters beyond ASCII too).
    const QString wideBody = QStringLiteral(u"<body><p>Gib das Passwort \u00e9 \u4e16 \U0001F600</p></body>");
    QString frameBody = wideBody;
    QString pageBody = wideBody;
    // Cleared so that the next check shows page_frame fills the script in on its own.
    decode_script.clear();
    const protect::PageFrame frame =
        protect::page_frame(c.use_js_prompt, c.decode_inline, c.pass_once, frameBody, decode_script);
    EXPECT_EQ(decode_script, cipher::decoding_script());
    // The frame's bytes before and after the ciphertext, joined around it, must equal build_page's
    // text converted to file bytes, so non-ASCII letters encode the same either way.
    EXPECT_EQ(
        frame.before + "0123ABCD" + frame.after,
        fileio::text_file_bytes(protect::build_page(QStringLiteral("0123ABCD"), c.use_js_prompt,
                                                    c.decode_inline, c.pass_once, pageBody, decode_script)));
}

// The third argument names each instance after its case, such as
// PageBuilder/PageShapes.promptOnceInline/0.
INSTANTIATE_TEST_SUITE_P(
    PageBuilder, PageShapes,
    ::testing::Values(ShapeCase{"promptEveryInline", true, true, false, kInline + kPromptEvery},
                      ShapeCase{"promptEveryExternal", true, false, false, kExternal + kPromptEvery},
                      ShapeCase{"promptOnceInline", true, true, true, kInline + kPromptOnce},
                      ShapeCase{"promptOnceExternal", true, false, true, kExternal + kPromptOnce},
                      ShapeCase{"boxEveryInline", false, true, false, kInline + kBoxEvery},
                      ShapeCase{"boxEveryExternal", false, false, false, kExternal + kBoxEvery},
                      ShapeCase{"boxOnceInline", false, true, true, kInline + kBoxOnce},
                      ShapeCase{"boxOnceExternal", false, false, true, kExternal + kBoxOnce}),
    [](const auto& info) { return std::string(info.param.name); });

// A body part of 14 characters or fewer, empty included, is replaced by <body></body>, while 15
// characters is kept; the used body is written back into the caller's template.
TEST(PageBuilder, shortBodyPartBecomesAnEmptyBodyAndIsStoredBack)
{
    const struct
    {
        QString given;
        QString used;
    } cases[] = {
        {QString(), QStringLiteral("<body></body>")},
        {QString(14, u'b'), QStringLiteral("<body></body>")},
        {QString(15, u'b'), QString(15, u'b')},
    };
    for (const auto& c : cases) {
        for (const bool once : {false, true}) {
            SCOPED_TRACE(c.given.toStdString());
            QString template_body = c.given;
            QString decode_script;
            // An empty ciphertext with the external decoder and the box shape, run once for
            // every-load and once for first-load-only.
            const QString page = protect::build_page({}, false, false, once, template_body, decode_script);
            EXPECT_TRUE(
                page.endsWith(QStringLiteral("</script></HEAD>") + c.used + QStringLiteral("</HTML>")));
            EXPECT_EQ(template_body, c.used);
        }
    }
}

// With the prompt shape the template never reaches the page, and the template, even at one
// character, is left as given.
TEST(PageBuilder, promptPagesCarryNoBodyWhateverTheTemplate)
{
    for (const bool once : {false, true}) {
        QString template_body = QStringLiteral("x");
        QString decode_script;
        const QString page = protect::build_page({}, true, false, once, template_body, decode_script);
        EXPECT_TRUE(page.endsWith(QStringLiteral("</script></HEAD></HTML>")));
        EXPECT_FALSE(page.contains(QLatin1String("body"), Qt::CaseInsensitive));
        EXPECT_EQ(template_body, QStringLiteral("x"));
        EXPECT_TRUE(page.contains(QLatin1String("OO00O0O='';var OO0000O='';"))); // empty ciphertext
    }
}

TEST(PageBuilder, decodingScriptCannotEndThePageScript)
{
    // An HTML parser ends an inline script at the first </script, so an inlined decoder containing
    // it would cut the page script short.
    EXPECT_FALSE(cipher::decoding_script().contains(QLatin1String("</script"), Qt::CaseInsensitive));
}

} // namespace
