// SPDX-License-Identifier: MIT
#pragma once

#include "app/BackgroundRun.h"

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace app {

// A run in the background, shown: a progress bar and Cancel while it works (the window stays usable), then
// the run's summary, its warnings and failures in a list, the share links to copy, and "Open output folder".
class RunDialog : public QDialog
{
    Q_OBJECT

public:
    // output: the folder (or file) the run writes, opened by the button.
    RunDialog(QWidget* parent, const QString& title, const QString& output);

    void start(protect::RunRequest request, QStringList passwords);
    BackgroundRun& run() { return m_run; }
    bool ended() const { return m_done; }

private:
    void reject() override; // Escape and Close: a running run is cancelled first
    void finish();

    BackgroundRun m_run;
    QString m_output;
    bool m_done = false;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QListWidget* m_told = nullptr;
    QPlainTextEdit* m_links = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_copyLinks = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace app
