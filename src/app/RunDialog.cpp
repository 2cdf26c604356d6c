// SPDX-License-Identifier: MIT
#include "app/RunDialog.h"

#include "app/Dialogs.h"
#include "fileio/Names.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

RunDialog::RunDialog(QWidget* parent, const QString& title, const QString& output)
    : QDialog(parent), m_output(output)
{
    setObjectName(QStringLiteral("RunDialog"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    // The dialog starts busy: Cancel is shown, while the list of notes, the links, Copy, Open and
    // Close stay hidden until the run needs them.
    m_status = new QLabel(QStringLiteral("Finding the pages…"), this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_status);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 0 shows Qt's busy bar until the first stage gives a total.
    m_progress->setRange(0, 0);
    layout->addWidget(m_progress);
    m_told = new QListWidget(this);
    m_told->setObjectName(QStringLiteral("told"));
    m_told->setAccessibleName(QStringLiteral("Warnings and failures"));
    m_told->hide();
    layout->addWidget(m_told);
    m_links = new QPlainTextEdit(this);
    m_links->setObjectName(QStringLiteral("shareLinks"));
    m_links->setAccessibleName(QStringLiteral("Share links"));
    m_links->setReadOnly(true);
    m_links->hide();
    layout->addWidget(m_links);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    m_copyLinks = new QPushButton(QStringLiteral("Cop&y links"), this);
    m_copyLinks->setObjectName(QStringLiteral("copyLinks"));
    m_copyLinks->hide();
    m_open = new QPushButton(QStringLiteral("&Open output folder"), this);
    m_open->setObjectName(QStringLiteral("openOutput"));
    m_open->hide();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->hide();
    buttons->addWidget(m_copyLinks);
    buttons->addStretch();
    buttons->addWidget(m_open);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_close);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Cancel is disabled after asking once, so further clicks do nothing. Its disabled state
        // also keeps itemDone from writing over the "Stopping" text.
        m_run.cancel();
        m_cancel->setEnabled(false);
        m_status->setText(QStringLiteral("Stopping: the pages and files begun are finished, no others…"));
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_open, &QPushButton::clicked, this, [this] {
        // The folder named when the dialog was made is opened. Any result but Opened shows a
        // warning with the path.
        if (Desktop::open(m_output) != Desktop::Result::Opened)
            MessageBox::warning(this, windowTitle(),
                                QStringLiteral("%1 could not be opened; open it by hand.").arg(m_output));
    });
    connect(m_copyLinks, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_links->toPlainText()); });
    connect(&m_run, &BackgroundRun::stageStarted, this, [this](const QString& unit, qsizetype total) {
        // A total of 0 is raised to 1 so the bar leaves the busy state. Example: unit "pages" and
        // total 12 show "3 of 12 pages" after the third item.
        m_progress->setRange(0, int(std::max<qsizetype>(total, 1)));
        m_progress->setValue(0);
        m_progress->setFormat(QStringLiteral("%v of %m ") + unit);
    });
    connect(&m_run, &BackgroundRun::itemDone, this, [this](qsizetype done) {
        m_progress->setValue(int(done));
        // While cancelling, the "Stopping" status is kept and only the bar moves.
        if (m_cancel->isEnabled())
            m_status->setText(QStringLiteral("Working…"));
    });
    connect(&m_run, &BackgroundRun::told, this, [this](const QString& text, bool isError) {
        // Each note or failure becomes one item, with its full text as tooltip so long lines can
        // still be read. The list appears with the first one.
        auto* item = new QListWidgetItem((isError ? QStringLiteral("Failed: ") : QStringLiteral("Note: ")) +
                                             fileio::shown_text(text),
                                         m_told);
        item->setToolTip(item->text());
        m_told->show();
    });
    connect(&m_run, &BackgroundRun::finished, this, &RunDialog::finish);
}

void RunDialog::start(protect::RunRequest request, QStringList passwords)
{
    // Marked not done before the run begins; finish sets it again.
    m_done = false;
    m_run.start(std::move(request), std::move(passwords));
}

void RunDialog::finish()
{
    m_done = true;
    const protect::RunReport& report = m_run.report();
    QString status;
    // The status depends on how the run ended. A failure with no summary, and a usage error, point
    // to the list below.
    switch (report.end) {
    case protect::RunReport::End::Done:
        status = report.summary;
        break;
    case protect::RunReport::End::Stopped:
        status = QStringLiteral("Cancelled. ") + report.summary;
        break;
    case protect::RunReport::End::Failed:
        status = report.summary.isEmpty() ? QStringLiteral("The run failed: see below.") : report.summary;
        break;
    case protect::RunReport::End::UsageError:
        status = QStringLiteral("Nothing was written: see below.");
        break;
    }
    m_status->setText(fileio::shown_text(status));
    m_progress->hide();
    // Cancel gives way to Close, which becomes the default button with focus, so Enter closes the
    // dialog.
    m_cancel->hide();
    m_close->show();
    m_close->setDefault(true);
    m_close->setFocus();
    // A failed run may still have written pages, so the open button also shows when any page was
    // written. It never shows without an output folder.
    const bool wrote = report.end == protect::RunReport::End::Done ||
                       report.end == protect::RunReport::End::Stopped || report.pages.written() > 0;
    m_open->setVisible(wrote && !m_output.isEmpty());
    // Links appear only when the run produced some, one per line; Copy puts the whole text on the
    // clipboard.
    if (!m_run.shareLinks().isEmpty()) {
        m_links->setPlainText(m_run.shareLinks().join(u'\n'));
        m_links->show();
        m_copyLinks->show();
    }
}

void RunDialog::reject()
{
    // Escape or closing the window during a run acts as Cancel and keeps the dialog open. Once the
    // run has ended, the dialog closes as usual.
    if (m_run.running()) {
        m_cancel->click();
        return;
    }
    QDialog::reject();
}

} // namespace app
