// SPDX-License-Identifier: MIT
#pragma once

#include <QStatusBar>
#include <QStringList>

class QLabel;
class QMenu;
class QToolButton;

namespace app {

// Where the window last wrote, named at its foot with a button that opens it: after a batch, the folders
// its pages went into; after Save, the file's folder. Hidden until there is something to name, so the
// window keeps its size otherwise.
class ResultBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit ResultBar(QWidget* parent = nullptr);

    // "Saved in …" with the folders, in the order given, each once; hidden when there is none.
    void showFolders(const QStringList& folders);
    // "Saved as …" with the file; the button opens its folder.
    void showFile(const QString& file);
    // Hidden again, naming nothing.
    void forget();

    QString said() const;
    QStringList folders() const { return m_folders; }

private:
    void openFolder(const QString& folder);
    void offer(const QString& said, const QStringList& folders);

    QStringList m_folders;
    QLabel* m_said = nullptr;
    QToolButton* m_open = nullptr;
    QMenu* m_menu = nullptr; // the folders to pick from, when there are several
};

} // namespace app
