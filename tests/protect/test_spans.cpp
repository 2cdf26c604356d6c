// SPDX-License-Identifier: MIT
#include "LiteralSpans.h"
#include "QStringPrint.h"
#include "protect/Site.h"
#include "protect/Spans.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

QString links(const QString& text)
{
    return blfsh::replace_spans(text, QStringLiteral("<a"), QStringLiteral("/a>"), QStringLiteral("kmqqqd"));
}

QString scripts(const QString& text)
{
    return blfsh::replace_spans(text, QStringLiteral("<script"), QStringLiteral("/script>"), QString());
}

struct SpanCase
{
    const char* name;
    QString text;
    QString links;   // after the link call
    QString scripts; // after the script call
};

void PrintTo(const SpanCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpanCases : public ::testing::TestWithParam<SpanCase>
{};

TEST_P(SpanCases, bothCallsGiveTheExpectedTextAndAgreeWithTheLiteralRoutine)
{
    const SpanCase& c = GetParam();
    EXPECT_EQ(links(c.text), c.links);
    EXPECT_EQ(scripts(c.text), c.scripts);
    EXPECT_EQ(links(c.text), literalReplaceSpans(c.text, "<a", "/a>", "kmqqqd"));
    EXPECT_EQ(scripts(c.text), literalReplaceSpans(c.text, "<script", "/script>", ""));
}

const QString kSplitScript =
    QStringLiteral("<script>document.write(\"<script src=x></scr\" + \"ipt>\");</script>tail");

INSTANTIATE_TEST_SUITE_P(
    Spans, SpanCases,
    ::testing::Values(
        SpanCase{"noMarkers", "<p>plain</p>", "<p>plain</p>", "<p>plain</p>"},
        SpanCase{"scriptInMixedCase", "a<SCRIPT type=x>if (a<b) f();</ScRiPt>b",
                 "a<SCRIPT type=x>if (a<b) f();</ScRiPt>b", "ab"},
        SpanCase{"linkBetweenParagraphs", "<p>one</p><a href='x.htm'>next</a><p>two</p>",
                 "<p>one</p>kmqqqd<p>two</p>", "<p>one</p><a href='x.htm'>next</a><p>two</p>"},
        SpanCase{"endBeforeFirstStartAndLastStartOpen", "x</a> <a href=1>one</a> <a href=2>two",
                 "x</a> <a href=1>one</a> <a href=2>two", "x</a> <a href=1>one</a> <a href=2>two"},
        SpanCase{"threeNestedLinksStay", "<a href=1><a href=2><a href=3>x</a></a></a>",
                 "<a href=1><a href=2><a href=3>x</a></a></a>",
                 "<a href=1><a href=2><a href=3>x</a></a></a>"},
        SpanCase{"namedAnchorAroundALink", "<a name=top>A <a href=x>B</a> C</a>!", "kmqqqd!",
                 "<a name=top>A <a href=x>B</a> C</a>!"},
        SpanCase{"abbrBeforeALink", "<abbr title=t>T</abbr> <a href=x>L</a>.",
                 "<abbr title=t>T</abbr> kmqqqd.", "<abbr title=t>T</abbr> <a href=x>L</a>."},
        SpanCase{"imageMapThenLink", "<map><area href=1><area href=2></map> <a href=x>L</a>",
                 "<map><area href=1>kmqqqd", "<map><area href=1><area href=2></map> <a href=x>L</a>"},
        SpanCase{"scriptWritingASplitScript", kSplitScript, kSplitScript, "<script>document.write(\"tail"},
        SpanCase{"moreEndsThanStarts", "<A HREF=1>one</A></a></a>", "kmqqqd</a></a>",
                 "<A HREF=1>one</A></a></a>"},
        // The same span text stands twice; each pass takes the first, which is the span itself.
        SpanCase{"identicalSpansOneAfterAnother", "<a>x</a><A>x</a><a>x</a>", "kmqqqdkmqqqdkmqqqd",
                 "<a>x</a><A>x</a><a>x</a>"},
        SpanCase{"cutSpanWhoseTextAlsoEndsTheText", "<a <a>x</a> <a>x</a>", "<a kmqqqd kmqqqd",
                 "<a <a>x</a> <a>x</a>"},
        // An edit can join two halves into a new start marker.
        SpanCase{"editCompletesAMarker", "<<script>x</script>script>y</script><script>z</script>",
                 "<<script>x</script>script>y</script><script>z</script>", "<script>z</script>"},
        // What the manual says stays.
        SpanCase{"scriptEndTagWithASpaceStays", "<script>x()</script ><p>b</p>",
                 "<script>x()</script ><p>b</p>", "<script>x()</script ><p>b</p>"},
        SpanCase{"strayEndBeforeAnOddlyClosedScriptKeepsEveryScript",
                 "/script> <script>a</script><script>b</script >",
                 "/script> <script>a</script><script>b</script >",
                 "/script> <script>a</script><script>b</script >"},
        SpanCase{"scriptHoldingTheStartMarkerKeepsItsStartTag", "<script>s='<script>';</script><p>after</p>",
                 "<script>s='<script>';</script><p>after</p>", "<script>s='<p>after</p>"},
        SpanCase{"twoStartLikeTagsBeforeALink", "<abbr>X</abbr> one <abbr>Y</abbr> two <a href=b>L</a> end",
                 "<abbr>X</abbr> one kmqqqd end",
                 "<abbr>X</abbr> one <abbr>Y</abbr> two <a href=b>L</a> end"},
        SpanCase{"linkHoldingAnAbbrKeepsItsStartTag", "<a href=1>text <abbr>X</abbr> more</a> end",
                 "<a href=1>text kmqqqd end", "<a href=1>text <abbr>X</abbr> more</a> end"},
        SpanCase{"empty", "", "", ""}));

// Found by fuzz_spans: markers that overlap each other can make a span whose first
// exact occurrence stands before it; that earlier occurrence is the one replaced.
TEST(Spans, overlappingMarkersReplaceTheFirstExactOccurrence)
{
    const struct
    {
        const char *text, *start, *end, *replacement, *expected;
    } cases[] = {
        {"a/a", "a", "/a", "X", "X/a"}, // the start marker inside the end marker cuts the span to "a"
        {"]x]<", "]<", "]", "", "x]<"}, // the end marker inside the start marker ends the span at "]"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(literalReplaceSpans(c.text, c.start, c.end, c.replacement),
                  QString::fromLatin1(c.expected));
        EXPECT_EQ(blfsh::replace_spans(c.text, c.start, c.end, c.replacement),
                  QString::fromLatin1(c.expected))
            << c.text;
    }
    // Such markers fail as the routine says, and say so: no end marker after the only start marker.
    bool failed = false;
    EXPECT_EQ(blfsh::replace_spans(QStringLiteral("/a"), "a", "/a", "X", &failed), QStringLiteral("/a"));
    EXPECT_TRUE(failed);
}

TEST(Spans, countAboveTheLimitKeepsEveryLink)
{
    const QString many = QStringLiteral("<a>x</a>").repeated(32768);
    EXPECT_EQ(links(many), many);
    const QString limit = QStringLiteral("<a>x</a>").repeated(32767);
    EXPECT_EQ(links(limit), QStringLiteral("kmqqqd").repeated(32767));
    // Tags that begin like a link count too.
    const QString abbrs =
        QStringLiteral("<abbr>x</abbr>").repeated(32768) + QStringLiteral("<a href=x>L</a>");
    EXPECT_EQ(links(abbrs), abbrs);
}

TEST(Spans, countAboveTheLimitKeepsEveryScriptAndLeavesTheLinksStep)
{
    const QString many = QStringLiteral("<script>x</script>").repeated(32768);
    EXPECT_EQ(scripts(many), many);
    const QString ends = QStringLiteral("/script>").repeated(32768) + QStringLiteral("<script>x</script>");
    EXPECT_EQ(scripts(ends), ends);
    EXPECT_EQ(protect::prepare(many + QStringLiteral("<a href=x>L</a>")), many + protect::replacement_link());
}

TEST(Prepare, placeholderInAnyCaseBecomesTheReplacementLink)
{
    const QString link = protect::replacement_link();
    EXPECT_EQ(protect::prepare(QStringLiteral("a KMQQQD b kMqQqD c")),
              QStringLiteral("a ") + link + QStringLiteral(" b ") + link + QStringLiteral(" c"));
    EXPECT_EQ(protect::prepare(QStringLiteral("<p>see <A HREF='x'>x</A><SCRIPT>alert(1)</script>!</p>")),
              QStringLiteral("<p>see ") + link + QStringLiteral("!</p>"));
    EXPECT_EQ(protect::prepare(QString()), QString());
}

TEST(Prepare, replacementLinkPointsAtTheSite)
{
    EXPECT_EQ(protect::replacement_link(),
              QStringLiteral("<a href='") + protect::site_address() + QStringLiteral("'>LINK</a>"));
}

// Random texts built from pieces of markers, in both letter cases, with letters
// whose case folding reaches ASCII (long s, Kelvin sign).
QString randomText(QRandomGenerator& random, int pieces)
{
    // clang-format off
    static const QStringList fragments = {
        "<a", "<A", "/a>", "/A>", "<script", "<SCRIPT", "<sCrIpT", "/script>", "/SCRIPT>", "kmqqqd", "KMQQQD",
        "<scr", "ipt>", "/scr", "<", "/", ">", "a", "A", "s", "c", "r", "i", "p", "t", "x", " ",
        QStringLiteral(u"ſ"), QStringLiteral(u"\u212A"), QStringLiteral(u"é")};
    // clang-format on
    QString text;
    const int count = random.bounded(pieces + 1);
    for (int i = 0; i < count; ++i)
        text += fragments.at(random.bounded(int(fragments.size())));
    return text;
}

TEST(Spans, fastRoutineAgreesWithTheLiteralOneOnRandomTexts)
{
    QRandomGenerator random(20261213);
    const struct
    {
        QString start, end, replacement;
    } calls[] = {
        {"<a", "/a>", "kmqqqd"},
        {"<script", "/script>", ""},
        {"<a", "/a>", "<a>"},   // a replacement that holds a start marker
        {"<a", "/a>", "/a><A"}, // and one that holds both
        {"<a", "a>", "x"},
        {"<a", "/a>", "<"},              // edits that join a marker across their end
        {"<script", "/script>", "/scr"}, // markers that overlap each other
    };
    for (int round = 0; round < 6000; ++round) {
        const QString text = randomText(random, round % 10 == 0 ? 400 : 40);
        for (const auto& call : calls) {
            const QString fast = blfsh::replace_spans(text, call.start, call.end, call.replacement);
            const QString literal = literalReplaceSpans(text, call.start, call.end, call.replacement);
            ASSERT_EQ(fast, literal) << "text: " << text.toStdString()
                                     << "\nmarkers: " << call.start.toStdString() << " "
                                     << call.end.toStdString();
            // A text of its own handed over is worked on in its own buffer, with the same result.
            QString own(text.constData(), text.size());
            ASSERT_EQ(blfsh::replace_spans(std::move(own), call.start, call.end, call.replacement), literal)
                << "text handed over: " << text.toStdString() << "\nmarkers: " << call.start.toStdString();
        }
    }
}

// A page handed over is cleaned in its own buffer (a large page is never held twice), and a removal
// that gives up hands back the text unchanged.
TEST(Spans, textHandedOverIsWorkedOnInItsOwnBuffer)
{
    const struct
    {
        const char* name;
        QString text;
        QString start, end, replacement;
        QString expected;
    } cases[] = {
        {"scriptsGo", QStringLiteral("<p>a</p><SCRIPT>x()</script><b>b</b><script>y</script>."),
         QStringLiteral("<script"), QStringLiteral("/script>"), QString(),
         QStringLiteral("<p>a</p><b>b</b>.")},
        {"linksBecomePlaceholders", QStringLiteral("x <a href='y'>z</a> w"), QStringLiteral("<a"),
         QStringLiteral("/a>"), QStringLiteral("kmqqqd"), QStringLiteral("x kmqqqd w")},
        {"endBeforeStartGivesUp", QStringLiteral("/script> <script x"), QStringLiteral("<script"),
         QStringLiteral("/script>"), QString(), QStringLiteral("/script> <script x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString text(c.text.constData(), c.text.size());
        const QChar* buffer = text.constData();
        bool failed = false;
        const QString done = blfsh::replace_spans(std::move(text), c.start, c.end, c.replacement, &failed);
        EXPECT_EQ(done, c.expected);
        EXPECT_EQ(done.constData(), buffer);
        EXPECT_EQ(failed, c.expected == c.text);
    }
}

} // namespace
