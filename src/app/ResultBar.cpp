// SPDX-License-Identifier: MIT
#include "app/ResultBar.h"

#include "app/Dialogs.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace app {

namespace {

// A menu longer than a screen helps nobody: the rest are named by their number.
constexpr qsizetype kMostFoldersListed = 25;

QString shownFolder(const QString& folder)
{
    // Separators are made native before the path goes through fileio::shown.
    return fileio::shown(QDir::toNativeSeparators(folder));
}

} // namespace

ResultBar::ResultBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("resultBar"));
    // The label gets all spare width and the button sits at the right. There is no size grip, as
    // the bar is hidden most of the time.
    setSizeGripEnabled(false);
    m_said = new QLabel(this);
    m_said->setObjectName(QStringLiteral("resultSaid"));
    m_said->setTextFormat(Qt::PlainText);
    m_said->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(m_said, 1);
    m_open = new QToolButton(this);
    m_open->setObjectName(QStringLiteral("openResult"));
    m_open->setText(QStringLiteral("&Open Folder"));
    m_menu = new QMenu(m_open);
    addPermanentWidget(m_open);
    // A click opens the folder only when there is exactly one. With several, the menu set up in
    // offer opens instead.
    connect(m_open, &QToolButton::clicked, this, [this] {
        if (m_folders.size() == 1)
            openFolder(m_folders.constFirst());
    });
    hide();
}

void ResultBar::showFolders(const QStringList& folders)
{
    // Empty and repeated names are dropped, keeping first order. Example: {"a", "", "a", "b"}
    // gives {"a", "b"} and "Saved in 2 folders, the first a".
    QStringList unique;
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && !unique.contains(folder))
            unique.append(folder);
    }
    // Nothing left to name, so the bar is hidden rather than showing an empty text.
    if (unique.isEmpty()) {
        forget();
        return;
    }
    const QString said = unique.size() == 1
                             ? QStringLiteral("Saved in %1").arg(shownFolder(unique.constFirst()))
                             : QStringLiteral("Saved in %1 folders, the first %2")
                                   .arg(unique.size())
                                   .arg(shownFolder(unique.constFirst()));
    offer(said, unique);
}

void ResultBar::showFile(const QString& file)
{
    // The text names the file itself, while the one folder offered is the one holding it.
    offer(QStringLiteral("Saved as %1").arg(shownFolder(file)), {fileio::folder_of(file)});
}

void ResultBar::offer(const QString& said, const QStringList& folders)
{
    m_folders = folders;
    m_said->setText(said);
    m_said->setToolTip(said);
    // One folder opens at a click; of several, the user picks one from the button's menu.
    m_menu->clear();
    if (folders.size() > 1) {
        // At most 25 folders are listed. Example: 30 folders give 25 entries and a disabled "and 5
        // more".
        for (qsizetype i = 0; i < folders.size() && i < kMostFoldersListed; ++i) {
            const QString& folder = folders.at(i);
            m_menu->addAction(shownFolder(folder), this, [this, folder] { openFolder(folder); });
        }
        if (folders.size() > kMostFoldersListed)
            m_menu->addAction(QStringLiteral("and %1 more").arg(folders.size() - kMostFoldersListed))
                ->setEnabled(false);
    }
    // One folder needs no menu and opens at a plain click. Several need InstantPopup, so a click
    // opens the menu.
    m_open->setMenu(folders.size() > 1 ? m_menu : nullptr);
    m_open->setPopupMode(folders.size() > 1 ? QToolButton::InstantPopup : QToolButton::DelayedPopup);
    m_open->setToolTip(folders.size() > 1 ? QStringLiteral("Open one of the folders in the file manager")
                                          : QStringLiteral("Open the folder in the file manager"));
    show();
}

void ResultBar::forget()
{
    m_folders.clear();
    m_said->clear();
    m_menu->clear();
    hide();
}

QString ResultBar::said() const
{
    return m_said->text();
}

void ResultBar::openFolder(const QString& folder)
{
    // Any result but Opened, whether a missing folder or no program started, gives the user the
    // path to open by hand.
    if (Desktop::open(folder) != Desktop::Result::Opened)
        MessageBox::warning(window(), QStringLiteral("Quillmoor"),
                            QStringLiteral("%1 could not be opened; open it by hand.").arg(folder));
}

} // namespace app
