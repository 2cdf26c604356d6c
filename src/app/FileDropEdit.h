// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include <functional>

class QMimeData;

namespace app {

// A text box that takes lists of files dragged from the file manager, by rules its
// owner gives; text and everything else dragged over it is refused.
class FileDropEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    using AcceptTest = std::function<bool()>;
    using DropHandler = std::function<void(const QStringList& paths)>;

    explicit FileDropEdit(QWidget* parent = nullptr);

    void setDropRules(AcceptTest accepts, DropHandler dropped);

    // The local paths of a file list, in the order given; empty when the data holds none.
    static bool holdsFileList(const QMimeData* data);
    static QStringList filePaths(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts(const QMimeData* data) const;

    AcceptTest m_accepts;
    DropHandler m_dropped;
    bool m_dragAccepted = false;
};

} // namespace app
