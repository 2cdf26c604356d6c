// SPDX-License-Identifier: MIT
#include "app/FileDropEdit.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QUrl>

#include <algorithm>

namespace app {

// The box takes drops itself so that files dragged onto it reach dropEvent instead of being pasted
// as text.
FileDropEdit::FileDropEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setAcceptDrops(true);
    // An edit made after showText moves the document positions, so the recorded breaks no longer
    // match and are dropped; from then on shownText gives toPlainText as it is. m_showing stops
    // showText's own setPlainText, which also emits textChanged, from erasing the breaks it has
    // just recorded.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing) {
            m_cuts.clear();
        }
    });
}

void FileDropEdit::setDropRules(AcceptTest accepts, DropHandler dropped)
{
    m_accepts = std::move(accepts);
    m_dropped = std::move(dropped);
}

// Counts the characters since the last line break. When a line runs past pieceLength, a '\n' is
// put before the current character and its document position is recorded. Example with pieceLength
// 16384 and one line of 40000 characters: the first break goes at position 16384. The next comes
// when the count again passes 16384, at i = 32768, which is position 32769 because the first added
// break comes before it. m_cuts ends as {16384, 32769}.
void FileDropEdit::showText(const QString& text)
{
    m_showing = true;
    m_cuts.clear();
    const qsizetype size = text.size();
    const QChar* const chars = text.constData();
    QString pieces;
    qsizetype copied = 0;
    qsizetype lineLength = 0;
    // The document holds CR LF as one break, and every character else as one position.
    qsizetype position = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = chars[i];
        // The CR of a CR LF pair is passed over without a position. It is still copied with its
        // range, and the LF that follows ends the line.
        if (c == u'\r' && i + 1 < size && chars[i + 1] == u'\n') {
            continue;
        }
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            lineLength = 0;
        } else if (++lineLength > pieceLength && !c.isLowSurrogate()) { // never inside a character
            // Reserved on the first cut only: the text plus at most one break per pieceLength
            // characters, plus one.
            if (pieces.isEmpty()) {
                pieces.reserve(size + size / pieceLength + 1);
            }
            // Copies everything up to but not including the current character, then the break.
            // copied = i makes that character the start of the next piece.
            pieces.append(chars + copied, i - copied);
            pieces.append(u'\n');
            copied = i;
            m_cuts.push_back(position++);
            lineLength = 1;
        }
        ++position;
    }
    // With no line too long, the text goes in as given and no copy is made.
    if (m_cuts.empty()) {
        setPlainText(text);
    } else {
        pieces.append(chars + copied, size - copied);
        setPlainText(pieces);
    }
    m_showing = false;
}

// Finds the first break at or after from. Each break inside the text is left out by copying up to
// it and skipping its one character. Example with cuts {16384, 32769}, from 16380 and 10
// characters: the break is at offset 4. The first 4 characters are copied and copying resumes at
// 5. The next break lies past the end, so the last 5 follow, and 9 characters are returned.
QString FileDropEdit::withoutCuts(const QString& text, qsizetype from) const
{
    // toPlainText() and a selection's text hold one character per document position.
    QString kept;
    kept.reserve(text.size());
    qsizetype copied = 0;
    for (auto cut = std::lower_bound(m_cuts.begin(), m_cuts.end(), from);
         cut != m_cuts.end() && *cut - from < text.size(); ++cut) {
        kept.append(text.constData() + copied, *cut - from - copied);
        copied = *cut - from + 1;
    }
    kept.append(text.constData() + copied, text.size() - copied);
    return kept;
}

QString FileDropEdit::shownText() const
{
    return m_cuts.empty() ? toPlainText() : withoutCuts(toPlainText(), 0);
}

// The base class's data is replaced by plain text only, so what is copied or dragged out leaves
// out the added breaks. selectionStart is the lower end whichever way the selection was made.
QMimeData* FileDropEdit::createMimeDataFromSelection() const
{
    QMimeData* data = QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor selection = textCursor();
    if (data && !m_cuts.empty() && selection.hasSelection()) {
        const QString text = withoutCuts(data->text(), selection.selectionStart());
        delete data;
        data = new QMimeData;
        data->setText(text);
    }
    return data;
}

// Every address must be a local file with a path. One web address, or an empty list, makes the
// whole data no file list.
bool FileDropEdit::holdsFileList(const QMimeData* data)
{
    if (!data || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) {
        return url.isLocalFile() && !url.toLocalFile().isEmpty();
    });
}

QStringList FileDropEdit::filePaths(const QMimeData* data)
{
    QStringList paths;
    if (!holdsFileList(data)) {
        return paths;
    }
    // Paths keep the order of the dropped list and are given with the platform's own separators.
    for (const QUrl& url : data->urls()) {
        paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

bool FileDropEdit::accepts(const QMimeData* data) const
{
    // Without an owner's test, any file list is taken.
    return holdsFileList(data) && (!m_accepts || m_accepts());
}

void FileDropEdit::dragEnterEvent(QDragEnterEvent* event)
{
    // Decided once per drag: the text does not change while the mouse moves, and it may be large.
    m_dragAccepted = accepts(event->mimeData());
    if (m_dragAccepted) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FileDropEdit::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt asks again on every move; ignoring here would refuse the drop even after dragEnterEvent
    // accepted it.
    if (m_dragAccepted) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FileDropEdit::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Cleared so a later drag is judged afresh in dragEnterEvent.
    m_dragAccepted = false;
    event->accept();
}

void FileDropEdit::dropEvent(QDropEvent* event)
{
    // The drop itself asks only for a file list; the text rule belongs to the drag-over test.
    if (!holdsFileList(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // With no handler set, the drop is accepted and nothing more is done.
    if (m_dropped) {
        m_dropped(filePaths(event->mimeData()));
    }
}

} // namespace app
