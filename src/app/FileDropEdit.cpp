// SPDX-License-Identifier: MIT
#include "app/FileDropEdit.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace app {

FileDropEdit::FileDropEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setAcceptDrops(true);
}

void FileDropEdit::setDropRules(AcceptTest accepts, DropHandler dropped)
{
    m_accepts = std::move(accepts);
    m_dropped = std::move(dropped);
}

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
    for (const QUrl& url : data->urls()) {
        paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

bool FileDropEdit::accepts(const QMimeData* data) const
{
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
    if (m_dragAccepted) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FileDropEdit::dragLeaveEvent(QDragLeaveEvent* event)
{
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
    if (m_dropped) {
        m_dropped(filePaths(event->mimeData()));
    }
}

} // namespace app
