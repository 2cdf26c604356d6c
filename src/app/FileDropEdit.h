// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include <functional>
#include <vector>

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

    // Shows text whose lines may be far too long to lay out at once (a protected page can be one line of
    // megabytes, and the box lays out and measures a whole line to show any of it): such a line is shown
    // cut into lines of pieceLength characters, so only what is on screen is ever laid out. shownText()
    // and copying leave out the breaks so added, as toPlainText() would give the text; once the box is
    // edited, it holds what it shows.
    void showText(const QString& text);
    QString shownText() const;

    static constexpr qsizetype pieceLength = 16384;

    // The local paths of a file list, in the order given; empty when the data holds none.
    static bool holdsFileList(const QMimeData* data);
    static QStringList filePaths(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    bool accepts(const QMimeData* data) const;
    // text, which starts at document position from, less the breaks that showText added.
    QString withoutCuts(const QString& text, qsizetype from) const;

    AcceptTest m_accepts;
    DropHandler m_dropped;
    bool m_dragAccepted = false;
    // While the box shows text cut into pieces: the document positions of the breaks that were added.
    std::vector<qsizetype> m_cuts;
    bool m_showing = false;
};

} // namespace app
