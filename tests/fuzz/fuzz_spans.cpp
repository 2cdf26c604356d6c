// SPDX-License-Identifier: MIT
// Span removal against the literal routine kept in the tests: the fast
// replace_spans and prepare must give exactly what the literal reading gives.

#include "FuzzCheck.h"
#include "LiteralSpans.h"
#include "protect/Site.h"
#include "protect/Spans.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

struct Call
{
    const char* start;
    const char* end;
    const char* replacement;
};

// The two calls prepare makes, and replacements and markers that stress the fast
// routine's bookkeeping (replacements holding markers, markers overlapping).
constexpr Call kCalls[] = {
    {"<script", "/script>", ""},     {"<a", "/a>", "kmqqqd"}, {"<a", "/a>", "<a>"},
    {"<a", "/a>", "/a><A"},          {"<a", "a>", "x"},       {"<a", "/a>", "<"},
    {"<script", "/script>", "/scr"},
};

// A start tag as a browser reads one: the name, then white space, "/", ">" or the end.
bool literalOpensTag(const QString& text, const QString& name)
{
    const QRegularExpression tag(QStringLiteral("<%1([\\t\\n\\f\\r />]|$)").arg(name),
                                 QRegularExpression::CaseInsensitiveOption);
    return tag.match(text).hasMatch();
}

QString literalPrepare(const QString& text, protect::SpansLeft& left)
{
    QString cleaned =
        literalReplaceSpans(text, QStringLiteral("<script"), QStringLiteral("/script>"), {}, &left.scripts);
    cleaned = literalReplaceSpans(cleaned, QStringLiteral("<a"), QStringLiteral("/a>"),
                                  QStringLiteral("kmqqqd"), &left.links);
    left.scripts = left.scripts || literalOpensTag(cleaned, QStringLiteral("script"));
    left.links = left.links || literalOpensTag(cleaned, QStringLiteral("a"));
    return cleaned.replace(QStringLiteral("kmqqqd"), protect::replacement_link(), Qt::CaseInsensitive);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte chooses the call (low four bits) and how the rest becomes text.
    if (size == 0)
        return 0;
    const unsigned choice = data[0];
    const bool units = choice & 0x80; // raw UTF-16 code units, else UTF-8 text
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const QString all = units ? unitsOf(rest, size - 1) : QString::fromUtf8(rest, qsizetype(size - 1));

    QString start, end, replacement, text;
    const unsigned call = choice & 0x0F;
    if (call < std::size(kCalls)) {
        start = QString::fromLatin1(kCalls[call].start);
        end = QString::fromLatin1(kCalls[call].end);
        replacement = QString::fromLatin1(kCalls[call].replacement);
        text = all;
    } else {
        // Markers and replacement from the input: "start\nend\nreplacement\ntext".
        const QStringList parts = all.split(u'\n');
        if (parts.size() < 4 || parts[0].isEmpty() || parts[1].isEmpty())
            return 0;
        start = parts[0].left(8);
        end = parts[1].left(8);
        replacement = parts[2].left(16);
        text = QStringList(parts.mid(3)).join(u'\n');
    }

    bool fastFailed = false;
    bool literalFailed = false;
    const QString fast = blfsh::replace_spans(text, start, end, replacement, &fastFailed);
    FUZZ_CHECK(fast == literalReplaceSpans(text, start, end, replacement, &literalFailed));
    FUZZ_CHECK(fastFailed == literalFailed);
    if (call == 0) {
        protect::SpansLeft left;
        protect::SpansLeft literalLeft;
        FUZZ_CHECK(protect::prepare(text, &left) == literalPrepare(text, literalLeft));
        FUZZ_CHECK(left.scripts == literalLeft.scripts && left.links == literalLeft.links);
    }
    return 0;
}
