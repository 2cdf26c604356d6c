// SPDX-License-Identifier: MIT
#include "protect/Spans.h"

#include "protect/Site.h"

#include <QStringView>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace blfsh {

namespace {

constexpr qsizetype kMaxMarkers = 32767;

// Qt's case-insensitive search. A marker that begins with ASCII punctuation can
// only begin at that very character (no other character folds to it), so the
// search jumps from one such character to the next.
qsizetype findMarker(QStringView text, QStringView marker, qsizetype from)
{
    const QChar first = marker.front();
    if (first.unicode() >= 0x80 || first.isLetterOrNumber())
        return text.indexOf(marker, from, Qt::CaseInsensitive);
    for (qsizetype at = text.indexOf(first, from); at >= 0 && at + marker.size() <= text.size();
         at = text.indexOf(first, at + 1)) {
        if (text.mid(at, marker.size()).compare(marker, Qt::CaseInsensitive) == 0)
            return at;
    }
    return -1;
}

// Occurrences as the removal of every occurrence counts them: left to right, not overlapping.
qsizetype countOf(const QString& text, const QString& marker)
{
    qsizetype count = 0;
    for (qsizetype at = findMarker(text, marker, 0); at >= 0;
         at = findMarker(text, marker, at + marker.size())) {
        if (++count > kMaxMarkers)
            break;
    }
    return count;
}

// The text of replace_spans while it is being worked on, as three parts: the finished front, the
// stretch where the edits happen, and the untouched rest of the entry text. Positions count from 0
// over the whole text. The front is held as a list of pieces (stretches of the entry text, and edited
// text kept aside) and the entry text is left as it is until the end: a failing removal then gives it
// back unchanged, and a successful one is put together in the entry text's own buffer when that is
// the only copy and no piece would land on entry text not yet moved, so a large page is never held
// twice.
class SpanText
{
public:
    explicit SpanText(QString entry) : m_entry(std::move(entry)) {}

    const QString& entry() const { return m_entry; }
    QString takeEntry() { return std::move(m_entry); }

    // The first occurrence of needle (letter case ignored) at or after pos.
    qsizetype find(const QString& needle, qsizetype pos) const
    {
        const qsizetype workEnd = this->workEnd();
        if (pos < workEnd) {
            const qsizetype local = pos - m_doneSize;
            const qsizetype at = findMarker(m_work, needle, local);
            if (at >= 0)
                return m_doneSize + at;
            // Occurrences that begin in the work stretch and end in the rest.
            const qsizetype edge = std::max(local, m_work.size() - needle.size() + 1);
            if (edge < m_work.size()) {
                QString joint = m_work.mid(edge);
                joint.append(QStringView(m_entry).mid(m_rest, needle.size() - 1));
                const qsizetype j = findMarker(joint, needle, 0);
                if (j >= 0)
                    return m_doneSize + edge + j;
            }
            pos = workEnd;
        }
        const qsizetype at = findMarker(m_entry, needle, m_rest + (pos - workEnd));
        return at < 0 ? -1 : workEnd + (at - m_rest);
    }

    // Like find, but only occurrences that lie wholly in [from, to), which the work stretch holds.
    qsizetype findWithin(const QString& needle, qsizetype from, qsizetype to) const
    {
        if (to - from < needle.size())
            return -1;
        const qsizetype at = findMarker(QStringView(m_work).mid(from - m_doneSize, to - from), needle, 0);
        return at < 0 ? -1 : from + at;
    }

    // Makes the work stretch reach at least up to pos.
    void pull(qsizetype pos)
    {
        const qsizetype missing = pos - workEnd();
        if (missing > 0) {
            m_work.append(QStringView(m_entry).mid(m_rest, missing));
            m_rest += missing;
        }
    }

    // Makes the work stretch begin at pos: what lies before it is finished.
    void settle(qsizetype pos)
    {
        const qsizetype beyond = pos - workEnd();
        if (beyond >= 0) {
            appendKept(m_work);
            m_work.clear();
            appendEntry(m_rest, beyond);
            m_rest += beyond;
            return;
        }
        const qsizetype move = pos - m_doneSize;
        if (move > 0) {
            appendKept(QStringView(m_work).left(move));
            m_work.remove(0, move);
        } else if (move < 0) {
            m_work.prepend(chopDone(-move));
        }
    }

    void replace(qsizetype pos, qsizetype length, const QString& with)
    {
        m_work.replace(pos - m_doneSize, length, with);
    }

    QString result()
    {
        appendKept(m_work);
        m_work = QString();
        appendEntry(m_rest, m_entry.size() - m_rest);
        m_rest = m_entry.size();
        return inPlace() ? assembleInPlace() : assembleCopy();
    }

private:
    // A piece of the front: entry text from start, or kept text from start in m_kept.
    struct Piece
    {
        bool kept;
        qsizetype start;
        qsizetype length;
    };

    qsizetype workEnd() const { return m_doneSize + m_work.size(); }

    void appendEntry(qsizetype start, qsizetype length)
    {
        if (length <= 0)
            return;
        if (!m_pieces.empty() && !m_pieces.back().kept &&
            m_pieces.back().start + m_pieces.back().length == start)
            m_pieces.back().length += length;
        else
            m_pieces.push_back({false, start, length});
        m_doneSize += length;
    }

    void appendKept(QStringView text)
    {
        if (text.isEmpty())
            return;
        if (!m_pieces.empty() && m_pieces.back().kept &&
            m_pieces.back().start + m_pieces.back().length == m_kept.size())
            m_pieces.back().length += text.size();
        else
            m_pieces.push_back({true, m_kept.size(), text.size()});
        m_kept.append(text);
        m_doneSize += text.size();
    }

    // Takes the last count characters off the front (a marker's length at most) and gives them.
    QString chopDone(qsizetype count)
    {
        QString taken;
        while (count > 0 && !m_pieces.empty()) {
            Piece& last = m_pieces.back();
            const qsizetype part = std::min(count, last.length);
            const QStringView from = last.kept ? QStringView(m_kept) : QStringView(m_entry);
            taken.prepend(from.mid(last.start + last.length - part, part));
            last.length -= part;
            if (last.kept && last.start + last.length + part == m_kept.size())
                m_kept.chop(part);
            if (last.length == 0)
                m_pieces.pop_back();
            count -= part;
            m_doneSize -= part;
        }
        return taken;
    }

    // Whether the pieces can be moved to their places front to back within the entry text's buffer:
    // each lands before any entry text still to be moved.
    bool inPlace() const
    {
        if (!m_entry.isDetached() || m_doneSize > m_entry.size())
            return false;
        qsizetype out = 0;
        std::size_t next = 0; // the next entry piece
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            const Piece& piece = m_pieces[i];
            if (!piece.kept) {
                if (out > piece.start)
                    return false;
                next = i + 1;
            } else {
                while (next < m_pieces.size() && (m_pieces[next].kept || next <= i))
                    ++next;
                if (next < m_pieces.size() && out + piece.length > m_pieces[next].start)
                    return false;
            }
            out += piece.length;
        }
        return true;
    }

    QString assembleInPlace()
    {
        QChar* chars = m_entry.data();
        qsizetype out = 0;
        for (const Piece& piece : m_pieces) {
            if (piece.kept)
                std::copy_n(m_kept.constData() + piece.start, piece.length, chars + out);
            else if (out != piece.start)
                std::memmove(chars + out, chars + piece.start, size_t(piece.length) * sizeof(QChar));
            out += piece.length;
        }
        m_entry.truncate(out);
        return std::move(m_entry);
    }

    QString assembleCopy() const
    {
        QString text(m_doneSize, Qt::Uninitialized);
        QChar* chars = text.data();
        qsizetype out = 0;
        for (const Piece& piece : m_pieces) {
            std::copy_n((piece.kept ? m_kept.constData() : m_entry.constData()) + piece.start, piece.length,
                        chars + out);
            out += piece.length;
        }
        return text;
    }

    QString m_entry;
    std::vector<Piece> m_pieces;
    QString m_kept;           // the edited text of kept pieces
    qsizetype m_doneSize = 0; // the length of the front
    QString m_work;
    qsizetype m_rest = 0; // where the untouched rest begins in the entry text
};

// The passes exactly as the routine reads them, each over the whole text; nothing
// when a pass fails.
std::optional<QString> plainReplaceSpans(const QString& text, const QString& startMarker,
                                         const QString& endMarker, const QString& replacement,
                                         qsizetype passes)
{
    QString work = text;
    for (qsizetype pass = 0; pass < passes; ++pass) {
        const qsizetype start = findMarker(work, startMarker, 0);
        if (start < 0)
            return std::nullopt;
        const qsizetype end = findMarker(work, endMarker, start);
        if (end < 0)
            return std::nullopt;
        QString span = work.mid(start, end + endMarker.size() - start);
        const qsizetype cut = findMarker(span, startMarker, startMarker.size());
        if (cut >= 0)
            span = span.mid(cut);
        work.replace(work.indexOf(span), span.size(), replacement);
    }
    return work;
}

} // namespace

// Every pass edits only at or after the first start marker, so the search for the
// next one resumes just before the last edit (an edit can complete a marker only
// within a marker's length of it). When a span was cut, the start marker it began
// with survives and is again the first; the stretch already searched for markers
// is then remembered instead of searched again.
QString replace_spans(QString text, const QString& startMarker, const QString& endMarker,
                      const QString& replacement, bool* failed)
{
    if (failed)
        *failed = false;
    if (startMarker.isEmpty() || endMarker.isEmpty())
        return text;
    if (findMarker(text, startMarker, 0) < 0)
        return text;
    const auto failure = [&] {
        if (failed)
            *failed = true;
        return text;
    };
    const qsizetype starts = countOf(text, startMarker);
    const qsizetype ends = countOf(text, endMarker);
    if (starts > kMaxMarkers || ends > kMaxMarkers)
        return failure();
    const qsizetype passes = std::min(starts, ends);
    // The fast way below relies on a span's first exact occurrence being the span
    // itself. Markers that overlap each other can break that: a start marker that
    // begins inside the end marker cuts a span down to a stretch without the end
    // marker, and an end marker inside the start marker ends a span before the
    // start marker does. Such markers (never prepare's) take the plain way.
    if (findMarker(endMarker, startMarker, 1) >= 0 ||
        findMarker(QStringView(startMarker).chopped(1), endMarker, 0) >= 0) {
        std::optional<QString> done = plainReplaceSpans(text, startMarker, endMarker, replacement, passes);
        return done ? *std::move(done) : failure();
    }
    const qsizetype startLength = startMarker.size();
    const qsizetype endLength = endMarker.size();

    SpanText work(std::move(text));
    const auto giveBack = [&] {
        if (failed)
            *failed = true;
        return work.takeEntry();
    };
    qsizetype start = -1;  // the first start marker, when known
    qsizetype resume = 0;  // otherwise no start marker begins before this
    qsizetype endFrom = 0; // no end marker begins in [start, endFrom)
    qsizetype cutFrom = 0; // no start marker begins in [start + its length, cutFrom)
    for (qsizetype pass = 0; pass < passes; ++pass) {
        if (start < 0) {
            start = work.find(startMarker, resume);
            if (start < 0)
                return giveBack();
            work.settle(start);
            endFrom = start;
            cutFrom = start + startLength;
        }
        const qsizetype end = work.find(endMarker, endFrom);
        if (end < 0)
            return giveBack();
        const qsizetype spanEnd = end + endLength;
        work.pull(spanEnd);

        // The span's first exact occurrence in the text is the span itself: any
        // occurrence begins with a start marker, none begins before the first one,
        // and an earlier one would end in an end marker before the span's own.
        const qsizetype cut = work.findWithin(startMarker, cutFrom, spanEnd);
        const qsizetype spanStart = cut >= 0 ? cut : start;
        work.replace(spanStart, spanEnd - spanStart, replacement);

        if (cut >= 0) {
            endFrom = std::max(start, cut - endLength + 1);
            cutFrom = std::max(start + startLength, cut - startLength + 1);
        } else {
            resume = std::max<qsizetype>(0, start - startLength + 1);
            start = -1;
            work.settle(resume);
        }
    }
    return work.result();
}

} // namespace blfsh

namespace protect {

namespace {

// Whether a start marker still opens a tag in the text: a removal that left one gave up on
// that span, whether its count check failed or its end marker was spelt otherwise
// ("</script >", "</A" and a line break). As a browser reads a tag name, the marker must
// be followed by white space, "/", ">" or the end of the text: "<abbr" or "<aside" is no link.
bool opensTag(const QString& text, QLatin1String marker)
{
    // From one "<" to the next: far quicker than Qt's search without regard to case.
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        if (QStringView(text).mid(at, marker.size()).compare(marker, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype next = at + marker.size();
        if (next == text.size())
            return true;
        switch (text.at(next).unicode()) {
        case u'\t':
        case u'\n':
        case u'\f':
        case u'\r':
        case u' ':
        case u'/':
        case u'>':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

QString prepare(QString text, SpansLeft* left)
{
    // Links first become a placeholder: the replacement link is itself a span.
    const QString placeholder = QStringLiteral("kmqqqd");
    bool scriptsLeft = false;
    bool linksLeft = false;
    // Both removals work in the page's own buffer when it was handed over: a large page is held once.
    QString cleaned = blfsh::replace_spans(std::move(text), QStringLiteral("<script"),
                                           QStringLiteral("/script>"), {}, &scriptsLeft);
    cleaned = blfsh::replace_spans(std::move(cleaned), QStringLiteral("<a"), QStringLiteral("/a>"),
                                   placeholder, &linksLeft);
    if (left)
        *left = {scriptsLeft || opensTag(cleaned, QLatin1String("<script")),
                 linksLeft || opensTag(cleaned, QLatin1String("<a"))};

    std::vector<qsizetype> places;
    for (qsizetype at = cleaned.indexOf(placeholder, 0, Qt::CaseInsensitive); at >= 0;
         at = cleaned.indexOf(placeholder, at + placeholder.size(), Qt::CaseInsensitive))
        places.push_back(at);
    if (places.empty())
        return cleaned;

    // The links go in within the text's own buffer, from the back, each piece moved once.
    const QString link = replacement_link();
    Q_ASSERT(link.size() >= placeholder.size());
    const qsizetype oldSize = cleaned.size();
    cleaned.resize(oldSize + qsizetype(places.size()) * (link.size() - placeholder.size()));
    QChar* chars = cleaned.data();
    qsizetype sourceEnd = oldSize;
    qsizetype targetEnd = cleaned.size();
    for (auto place = places.crbegin(); place != places.crend(); ++place) {
        const qsizetype pieceStart = *place + placeholder.size();
        const qsizetype piece = sourceEnd - pieceStart;
        targetEnd -= piece;
        std::memmove(chars + targetEnd, chars + pieceStart, size_t(piece) * sizeof(QChar));
        targetEnd -= link.size();
        std::copy(link.cbegin(), link.cend(), chars + targetEnd);
        sourceEnd = *place;
    }
    return cleaned;
}

} // namespace protect
