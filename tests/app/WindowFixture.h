// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the window tests: the real frmSE on the offscreen platform, its
// controls by name, and every dialog answered through the seam.

#include "app/BuiButton.h"
#include "app/Dialogs.h"
#include "app/frmSE.h"
#include "fileio/TextFile.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace fixture {

// The window keeps its choices between runs: the tests' go to a folder of their own, never the user's, and
// gone when the test program ends. (Not QStandardPaths' test mode: it would also move the desktop's own
// files, which some tests set up.)
inline const QTemporaryDir& settingsFolder()
{
    static const QTemporaryDir folder;
    return folder;
}
inline const bool settingsOfTheirOwn = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder().path());
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("QuillmoorTest"));
    return true;
}();

// Every window made after this starts from the program's defaults.
inline void forgetSettings()
{
    QSettings().clear();
}

inline const QString goodPassword = QStringLiteral("Marmot42x");
inline const QString closingText = QStringLiteral("Files were encrypted and saved");

// What the window asked the desktop to open.
inline QList<QUrl>& opened()
{
    static QList<QUrl> urls;
    return urls;
}

// Whether the stand-in desktop can start a program for what it is given.
inline bool& desktopStarts()
{
    static bool starts = true;
    return starts;
}

inline void catchDesktop()
{
    app::Desktop::setOpenHook([](const QUrl& url) {
        opened().append(url);
        return desktopStarts();
    });
}

template<typename T> T* child(QWidget& window, const char* name)
{
    auto* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no control named %s", name);
    }
    return found;
}

inline QPlainTextEdit* txtIn(QWidget& w)
{
    return child<QPlainTextEdit>(w, "txtIn");
}
inline QLineEdit* txtPazz(QWidget& w)
{
    return child<QLineEdit>(w, "txtPazz");
}
inline QAbstractButton* button(QWidget& w, const char* name)
{
    return child<QAbstractButton>(w, name);
}
inline QAction* action(QWidget& w, const char* name)
{
    return child<QAction>(w, name);
}

inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QString pageText(const QString& words)
{
    return QStringLiteral("<html><head><title>t</title></head><body><p>%1</p></body></html>").arg(words);
}

// A page of these words at file, its folders made as needed.
inline QString makePageAt(const QString& file, const QString& words)
{
    QDir().mkpath(QFileInfo(file).path());
    if (!writeBytes(file, pageText(words).toUtf8())) {
        qFatal("cannot write %s", qPrintable(file));
    }
    return file;
}

// A fresh folder and a shown window for every test function: init() opens them, cleanup() closes them.
class WindowAndFolder
{
protected:
    void openWindowAndFolder()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        forgetSettings();
        m_window = std::make_unique<app::frmSE>();
        m_window->show();
    }
    void closeWindowAndFolder()
    {
        m_window.reset();
        m_dir.reset();
    }
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::frmSE> m_window;
};

// Select File with the open dialog answered by name ("" is a Cancel).
inline void selectFile(QWidget& w, const QString& name)
{
    app::FileDialog::setNextFileName(name);
    button(w, "cbSelIn")->click();
}

inline void encrypt(QWidget& w, const QString& password = goodPassword)
{
    txtPazz(w)->setText(password);
    button(w, "Command1")->click();
}

inline std::unique_ptr<QMimeData> fileList(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data->setUrls(urls);
    return data;
}

inline std::unique_ptr<QMimeData> plainText(const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// The drag-over test: whether txtIn takes the data.
inline bool dragOver(QWidget& w, const QMimeData* data)
{
    QWidget* target = txtIn(w)->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data,
                          Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data,
                        Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QCoreApplication::sendEvent(target, &move);
    return move.isAccepted();
}

inline void drop(QWidget& w, const QMimeData* data)
{
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(txtIn(w)->viewport(), &event);
}

// A drag that the window takes, then its drop, as the file manager does it.
inline bool dragAndDrop(QWidget& w, const QStringList& paths)
{
    const auto data = fileList(paths);
    if (!dragOver(w, data.get())) {
        return false;
    }
    drop(w, data.get());
    return true;
}

inline QStringList filesUnder(const QString& folder)
{
    QStringList names;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = dir.relativeFilePath(info.filePath());
        names.append(name);
        if (info.isDir()) {
            for (const QString& inner : filesUnder(info.filePath())) {
                names.append(name + QLatin1Char('/') + inner);
            }
        }
    }
    return names;
}

} // namespace fixture
