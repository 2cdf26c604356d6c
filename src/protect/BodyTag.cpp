// SPDX-License-Identifier: MIT
#include "protect/BodyTag.h"

#include <QString>

#include <algorithm>
#include <iterator>

namespace protect {

namespace {

// The five characters HTML counts as space between a tag's parts; a no-break space or other
// Unicode space stays inside a name or value.
bool isHtmlSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Only an ASCII letter after '<' or "</" begins a tag; anything else leaves the '<' as text.
bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Just past the '>' that ends a tag whose name ends at `at`, passing over attribute values in quotes; -1
// when the page ends first.
qsizetype tagEnd(QStringView page, qsizetype at)
{
    const qsizetype n = page.size();
    for (;;) {
        while (at < n && (isHtmlSpace(page[at].unicode()) || page[at] == u'/'))
            ++at;
        if (at >= n)
            return -1;
        if (page[at] == u'>')
            return at + 1;
        ++at; // an attribute's name, whose first character may be anything
        while (at < n && !isHtmlSpace(page[at].unicode()) && page[at] != u'/' && page[at] != u'>' &&
               page[at] != u'=')
            ++at;
        while (at < n && isHtmlSpace(page[at].unicode()))
            ++at;
        // An attribute without '=' has no value, so the loop goes on with the next one, as for
        // "disabled>".
        if (at >= n || page[at] != u'=')
            continue;
        ++at;
        while (at < n && isHtmlSpace(page[at].unicode()))
            ++at;
        // A quoted value is jumped over whole: in <body class="a>b">, the '>' inside the quotes is
        // passed and the one after the closing quote ends the tag.
        if (at < n && (page[at] == u'"' || page[at] == u'\'')) {
            const qsizetype close = page.indexOf(page[at], at + 1);
            // An unclosed quote runs to the end of the page, so the tag never ends.
            if (close < 0)
                return -1;
            at = close + 1;
        } else {
            // An unquoted value ends only at space or '>', so a '/' stays in it: in href=a/> the
            // value is "a/".
            while (at < n && !isHtmlSpace(page[at].unicode()) && page[at] != u'>')
                ++at;
        }
    }
}

// Elements whose text the browser does not read as tags (with scripting on, as a reader's browser has it).
bool isRawText(QStringView name)
{
    static const char* const kNames[] = {"script", "style",   "textarea", "title",    "xmp",
                                         "iframe", "noembed", "noframes", "noscript", "plaintext"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* raw) {
        return name.compare(QLatin1String(raw), Qt::CaseInsensitive) == 0;
    });
}

// Where the end tag "</name" of a raw text element starts at or after `from`; -1 when it never ends.
qsizetype rawTextEnd(QStringView page, QStringView name, qsizetype from)
{
    // A match needs the name followed by space, '>', '/' or the page's end, with case ignored:
    // "</SCRIPT>" closes a script, "</scripts" does not.
    for (qsizetype at = page.indexOf(QLatin1String("</"), from); at >= 0;
         at = page.indexOf(QLatin1String("</"), at + 2)) {
        const qsizetype after = at + 2 + name.size();
        if (page.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
            (after >= page.size() || isHtmlSpace(page[after].unicode()) || page[after] == u'>' ||
             page[after] == u'/'))
            return at;
    }
    return -1;
}

} // namespace

// Returns the index just past the first body start tag. Without one, it falls back to just past
// the first </head>, then past the first <html> start tag, then past the first doctype, else 0.
// For "<html><p>x" it returns 6.
qsizetype body_content_start(QStringView page)
{
    qsizetype afterHead = -1;
    qsizetype afterHtml = -1;
    qsizetype afterDoctype = -1;
    const qsizetype n = page.size();
    qsizetype at = 0;
    // at is where scanning resumes; requiring lt + 1 < n keeps rest[1] in range, and a lone '<' at
    // the end stops the scan.
    for (qsizetype lt = page.indexOf(u'<'); lt >= 0 && lt + 1 < n; lt = page.indexOf(u'<', at)) {
        const QStringView rest = page.mid(lt);
        if (rest.startsWith(QLatin1String("<!--"))) {
            // "<!-->" and "<!--->" are whole comments too.
            if (rest.mid(4).startsWith(u'>'))
                at = lt + 5;
            else if (rest.mid(4).startsWith(QLatin1String("->")))
                at = lt + 6;
            else if (const qsizetype close = page.indexOf(QLatin1String("-->"), lt + 4); close >= 0)
                at = close + 3;
            else
                break; // the rest is a comment
            continue;
        }
        const char16_t next = rest[1].unicode();
        // Declarations, processing instructions and a "</" not followed by a letter run to the
        // first '>'; of these only a doctype is remembered.
        if (next == u'!' || next == u'?' ||
            (next == u'/' && !(rest.size() > 2 && isAsciiLetter(rest[2].unicode())))) {
            const qsizetype close = page.indexOf(u'>', lt + 2);
            if (close < 0)
                break;
            if (rest.startsWith(QLatin1String("<!doctype"), Qt::CaseInsensitive) && afterDoctype < 0)
                afterDoctype = close + 1;
            at = close + 1;
            continue;
        }
        const bool endTag = next == u'/';
        const qsizetype nameStart = lt + (endTag ? 2 : 1);
        // For an end tag, the check above has already made sure a letter follows "</", so
        // page[nameStart] is in range.
        if (!isAsciiLetter(page[nameStart].unicode())) {
            at = lt + 1; // a '<' in text
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && !isHtmlSpace(page[nameEnd].unicode()) && page[nameEnd] != u'/' &&
               page[nameEnd] != u'>')
            ++nameEnd;
        const QStringView name = page.mid(nameStart, nameEnd - nameStart);
        const qsizetype end = tagEnd(page, nameEnd);
        if (end < 0)
            break;
        at = end;
        // Among end tags only the first </head> counts.
        if (endTag) {
            if (afterHead < 0 && name.compare(QLatin1String("head"), Qt::CaseInsensitive) == 0)
                afterHead = end;
            continue;
        }
        // The first body start tag wins at once, whatever fallbacks were found before it.
        if (name.compare(QLatin1String("body"), Qt::CaseInsensitive) == 0)
            return end;
        if (afterHtml < 0 && name.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
            afterHtml = end;
        // Inside raw text a "<body>" is only text, so scanning jumps to the element's end tag,
        // which the next pass reads as an ordinary end tag. An unclosed element takes in the rest
        // of the page.
        if (isRawText(name)) {
            const qsizetype close = rawTextEnd(page, name, end);
            if (close < 0)
                break;
            at = close;
        }
    }
    if (afterHead >= 0)
        return afterHead;
    if (afterHtml >= 0)
        return afterHtml;
    return std::max<qsizetype>(afterDoctype, 0);
}

} // namespace protect
