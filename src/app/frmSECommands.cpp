// SPDX-License-Identifier: MIT
// The commands of the main window: they read the controls, call the core and show
// what it gives back.
#include "app/BackgroundRun.h"
#include "app/BuiButton.h"
#include "app/DecryptDialog.h"
#include "app/Dialogs.h"
#include "app/FileDropEdit.h"
#include "app/PasswordLimit.h"
#include "app/ResultBar.h"
#include "app/RunDialog.h"
#include "app/SiteDialog.h"
#include "app/frmSE.h"
#include "cipher/Secret.h"
#include "fileio/AtomicWrite.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/PageLimit.h"
#include "protect/PageList.h"
#include "protect/PasswordRules.h"
#include "protect/SiteRun.h"
#include "protect/formats/Formats.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>

namespace app {

namespace {

const QString productName = QStringLiteral("Quillmoor");
const QString testPageName = QStringLiteral("tmp0812SE.htm");

// The wait pointer while the script host works; whatever the core leaves set is
// restored when the command's step ends.
class BusyPointer
{
public:
    BusyPointer() = default;
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
    ~BusyPointer() { release(); }

    void release()
    {
        while (m_depth > 0) {
            set(false);
        }
    }

    void set(bool busy)
    {
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ++m_depth;
        } else if (m_depth > 0) {
            QApplication::restoreOverrideCursor();
            --m_depth;
        }
    }

    protect::BusyHook hook()
    {
        return [this](bool busy) { set(busy); };
    }

private:
    int m_depth = 0;
};

// Message boxes show one line break where the texts carry CR LF.
QString forDisplay(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Each Encrypt is a run of its own: its format is made, and the template read, as it starts. The window
// writes the first format. The working state learns the template's body part and the decoder text.
std::shared_ptr<const protect::PageFormat> makeFormat(WorkingState& state, const QString& password,
                                                      bool pass_once, const protect::BusyHook& busy)
{
    protect::RunSettings settings;
    settings.password = password;
    settings.options = {state.use_js_prompt, state.decode_inline, pass_once};
    settings.enc_script = state.enc_script;
    settings.busy = busy;
    protect::PageTemplate templ = protect::read_template(state.template_path);
    state.template_body = templ.body;
    state.format = protect::make_format(protect::FormatChoice{}, settings, std::move(templ)).value();
    state.decode_script = state.format->decoder_script();
    return state.format;
}

bool sameFile(const QString& path, const QString& other)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath();
}

} // namespace

QString frmSE::proposedSaveName(const QString& in_folder, const QString& in_file_name)
{
    // Only the file name is rewritten, so a folder named like a page keeps its name.
    return in_folder + QString(in_file_name).replace(QLatin1String(".htm"), QLatin1String("_SE.htm"));
}

void frmSE::resetWindow()
{
    txtIn->clear();
    txtPazz->clear();
    m_pazzLimit->hide();
    // The next password is typed unseen, whatever the eye button showed of the last one.
    m_showPazz->setChecked(false);
    txtPazz->setEchoMode(QLineEdit::Password);
    txtInFile->clear();
    m_state.reset();
    m_batchReport.clear();
    m_resultBar->forget();
    fitToBar();
    Command1->setEnabled(false);
    cbTest->setEnabled(false);
    cbSave->setEnabled(false);
    cbSelIn->setEnabled(true);
    frmSave->setEnabled(true);
    showInTxtIn(m_state.help_text, Shown::Text);
}

void frmSE::selectFile()
{
    resetWindow();
    const bool usable = select_input();
    // The save options concern batches only.
    frmSave->setEnabled(false);
    Command1->setEnabled(usable);
}

bool frmSE::select_input()
{
    // The patterns after the description match *.htm and *.html; the dialog shows the description.
    const QString name = FileDialog::getOpenFileName(this, QStringLiteral("Select file for encryption"),
                                                     QStringLiteral("HTML Files (*.*htm*) (*.htm *.html)"),
                                                     QFileDialog::HideNameFilterDetails, m_lastFolder);
    if (name.isEmpty()) {
        return true;
    }
    return load_input(QDir::toNativeSeparators(name));
}

void frmSE::openPages(const QStringList& paths)
{
    QStringList pages;
    QStringList others;
    QStringList folders;
    for (const QString& path : paths) {
        if (fileio::reached_kind(path) == fileio::PathKind::Folder)
            folders.append(path);
        else
            (protect::is_page_name(fileio::file_name_of(path)) ? pages : others).append(path);
    }
    if (pages.size() == 1 && fileio::reached_kind(pages.constFirst()) == fileio::PathKind::Missing) {
        // A dialog offers only what exists; a name typed on a command line may not.
        resetWindow();
        MessageBox::critical(this, productName,
                             QStringLiteral("Cannot read \"%1\": not found").arg(pages.constFirst()));
    } else if (pages.size() == 1) {
        // As Select File with that page.
        resetWindow();
        const bool usable = load_input(pages.constFirst());
        frmSave->setEnabled(false);
        Command1->setEnabled(usable);
    } else if (pages.size() > 1) {
        // As a drop of those pages onto a fresh window.
        resetWindow();
        dropPages(pages);
    }
    if (!others.isEmpty())
        MessageBox::warning(this, productName,
                            QStringLiteral("Only .htm and .html pages can be protected; not opened:\n%1")
                                .arg(others.join(u'\n')));
    // A folder is a site: the dialog that protects whole sites opens with it.
    if (!folders.isEmpty())
        protectSiteFolder(folders.constFirst());
}

bool frmSE::load_input(const QString& path)
{
    if (const QString tooLarge = protect::page_size_refusal(path); !tooLarge.isEmpty()) {
        MessageBox::critical(this, productName, tooLarge);
        return false;
    }
    const fileio::ReadResult read = fileio::read_text_file(path);
    if (!read.ok()) {
        MessageBox::critical(this, productName, forDisplay(read.error()));
        return false;
    }
    m_state.in_file_path = path;
    m_state.source_html = read->text;
    showInTxtIn(m_state.source_html, Shown::Text);
    txtInFile->setText(m_state.in_file_path);
    m_state.in_folder = fileio::folder_of(path);
    m_state.in_file_name = fileio::file_name_of(path);
    m_lastFolder = m_state.in_folder;
    saveChoices();
    // The page is shown and can be protected; the user should know some characters became U+FFFD.
    if (!read->warning.isEmpty())
        MessageBox::warning(this, productName, forDisplay(read->warning));
    return true;
}

bool frmSE::dragAccepted() const
{
    const QString text = txtIn->shownText();
    // A batch report lists page paths, yet like the closing text it takes no drop until Reset.
    if (!m_batchReport.isEmpty() && text == m_batchReport) {
        return false;
    }
    if (text == m_state.help_text) {
        return true;
    }
    // What a list of pages looks like: ".htm" after at least a folder part and a name.
    const qsizetype position = text.indexOf(QLatin1String(".htm"), 0, Qt::CaseInsensitive) + 1;
    return position >= 5;
}

void frmSE::dropped(const QStringList& paths)
{
    QStringList folders;
    for (const QString& path : paths) {
        if (fileio::reached_kind(path) == fileio::PathKind::Folder)
            folders.append(path);
    }
    // Folders alone are a site: the dialog that protects whole sites opens with the first, once the drop
    // has ended (the file manager waits for it). Pages among them are listed as the drop of pages they are.
    if (folders.size() != paths.size() || folders.isEmpty()) {
        dropPages(paths);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, folders] {
            if (folders.size() > 1)
                MessageBox::warning(this, productName,
                                    QStringLiteral("One site at a time: protecting %1; not opened:\n%2")
                                        .arg(folders.constFirst(), folders.mid(1).join(u'\n')));
            protectSiteFolder(folders.constFirst());
        },
        Qt::QueuedConnection);
}

void frmSE::dropPages(const QStringList& paths)
{
    m_state.multi_mode = true;
    QString list;
    for (const QString& path : paths) {
        const QString lower = path.toLower();
        if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"))) {
            list += path + lineBreak();
        }
    }
    if (!list.isEmpty()) {
        m_lastFolder = fileio::folder_of(list.left(list.indexOf(lineBreak())));
        saveChoices();
    }
    m_state.drop_list += list;
    showInTxtIn(m_state.drop_list, Shown::Text);
    cbSelIn->setEnabled(false);
    frmSave->setEnabled(true);
    Command1->setEnabled(true);
}

void frmSE::encrypt()
{
    // The run's own copy of the password, wiped once the run and its format are done with it; the box
    // keeps its text for another run.
    QString password = txtPazz->text();
    password.detach();
    const auto wiped = qScopeGuard([&password] { cipher::wipe(password); });
    const protect::PasswordVerdict verdict = protect::check_password(password);
    if (!verdict.accepted()) {
        MessageBox::warning(this, verdict.caption, forDisplay(verdict.message));
        txtPazz->clear();
        resetWindow();
        return;
    }
    m_state.use_js_prompt = opt_JSPrompt->isChecked();
    m_state.decode_inline = opt_inHTML->isChecked();
    if (m_state.multi_mode) {
        runBatch(password);
    } else {
        runSinglePage(password);
    }
    Command1->setEnabled(false);
}

void frmSE::runSinglePage(const QString& password)
{
    BusyPointer busy;
    const protect::ProtectResult result =
        makeFormat(m_state, password, chkPass_once->isChecked(), busy.hook())->protect(m_state.source_html);
    if (!result.ok) {
        busy.release();
        const QString page =
            m_state.in_file_path.isEmpty() ? QStringLiteral("The page") : m_state.in_file_path;
        MessageBox::critical(
            this, productName,
            QStringLiteral("%1 could not be encrypted.\n\n%2").arg(page, forDisplay(result.error)));
        return;
    }
    m_state.protected_page = protect::page_text(result);
    busy.set(true); // laying out a large page in txtIn takes a while too
    showInTxtIn(m_state.protected_page, Shown::ProtectedPage);
    cbTest->setEnabled(true);
    cbSave->setEnabled(true);
    const QString spansLeft = protect::spans_left_warning(
        m_state.in_file_path.isEmpty() ? QStringLiteral("The page") : m_state.in_file_path, result.spansLeft);
    if (!spansLeft.isEmpty()) {
        busy.release();
        MessageBox::warning(this, productName, forDisplay(spansLeft));
    }
}

void frmSE::runBatch(const QString& password)
{
    protect::RunRequest request;
    request.inputs = protect::batch_paths(txtIn->toPlainText(), lineBreak());
    request.asListed = true;
    request.templatePath = m_state.template_path;
    request.mode = optSaveO->isChecked() ? protect::SaveMode::Overwrite : protect::SaveMode::Subfolder;
    request.options = {m_state.use_js_prompt, m_state.decode_inline, chkPass_once->isChecked()};
    // The working state learns the run's template body and decoder, as for one page.
    makeFormat(m_state, password, chkPass_once->isChecked(), {});

    // The batch runs in the background while the window goes on answering (it repaints, its menus open);
    // its controls wait meanwhile, so no second Encrypt or Reset meets the running one.
    BackgroundRun run;
    {
        BusyPointer busy;
        busy.set(true); // the whole batch, reading and writing included
        centralWidget()->setEnabled(false);
        QEventLoop waiting;
        connect(&run, &BackgroundRun::finished, &waiting, &QEventLoop::quit);
        run.start(request, {password});
        waiting.exec();
        centralWidget()->setEnabled(true);
    }
    const protect::BatchReport& report = run.report().pages;
    // What the run says that is no page's line: the pages' own failures are in the report.
    QStringList failures;
    for (const QString& text : run.errors()) {
        if (std::none_of(report.pages.cbegin(), report.pages.cend(),
                         [&](const protect::BatchPage& page) { return page.error == text; }))
            failures << text;
    }

    if (!report.pages.isEmpty()) {
        const protect::BatchPage& last = report.pages.last();
        m_state.in_folder = fileio::folder_of(last.path);
        m_state.in_file_name = fileio::file_name_of(last.path);
        if (!last.out_path.isEmpty()) {
            m_state.out_path = last.out_path;
            if (!m_state.decode_inline) {
                m_state.in_folder = fileio::folder_of(last.out_path);
            }
        }
        cbTest->setEnabled(false);
        cbSave->setEnabled(false);
    }
    m_batchReport = batchClosingText(report, failures);
    showInTxtIn(m_batchReport, Shown::Text);
    QStringList folders;
    for (const protect::BatchPage& page : report.pages) {
        if (page.ok && !page.out_path.isEmpty())
            folders.append(fileio::folder_of(page.out_path));
    }
    m_resultBar->showFolders(folders);
    fitToBar();
}

QString frmSE::batchClosingText(const protect::BatchReport& report, const QStringList& runFailures) const
{
    QStringList warnings;
    for (const protect::BatchPage& page : report.pages) {
        for (const QString& warning : page.warnings)
            warnings << forDisplay(warning);
    }
    QString text;
    if (report.failures() == 0 && runFailures.isEmpty()) {
        text = QStringLiteral("Files were encrypted and saved");
    } else {
        text = QStringLiteral("Some files could not be encrypted and saved:");
        for (const QString& failure : runFailures)
            text += lineBreak() + forDisplay(failure);
        for (const protect::BatchPage& page : report.pages) {
            // Each line names its page, also when the reason is about a folder.
            if (!page.ok)
                text += lineBreak() + forDisplay(page.error);
        }
    }
    // Written all the same, but not quite as the reader may think: each names its page.
    if (!warnings.isEmpty())
        text += lineBreak() + lineBreak() + QStringLiteral("Please note:") + lineBreak() +
                warnings.join(lineBreak());
    return text;
}

void frmSE::testPage()
{
    const QString path = m_state.in_folder + testPageName;
    // The test page is replaced now and deleted on close: it must never be the source page.
    if (sameFile(path, m_state.in_file_path)) {
        MessageBox::warning(this, productName,
                            QStringLiteral("%1 has the name of the test page, so a test would replace it. "
                                           "Rename the page or save the protected page instead.")
                                .arg(m_state.in_file_path));
        return;
    }
    if (!m_state.test_file_path.isEmpty()) {
        QFile::remove(m_state.test_file_path);
    }
    QStringList warnings;
    const QString error =
        protect::write_protected_page(path, m_state.protected_page, *m_state.format, &warnings);
    m_state.test_file_path = path;
    if (!error.isEmpty()) {
        // Opening a page that was not written would show a stale or missing page as the test.
        MessageBox::critical(this, productName, forDisplay(error));
        return;
    }
    // The browser would show an empty page: the user should know why before it opens.
    if (!warnings.isEmpty())
        MessageBox::warning(this, productName, forDisplay(warnings.join(QStringLiteral("\n\n"))));
    // The page stays written: when no browser takes it, the user can open it by hand.
    const Desktop::Result opened = open_document(path);
    if (opened != Desktop::Result::Opened) {
        reportUnopened(
            this, opened, QStringLiteral("The test page"), path,
            QStringLiteral("no web browser could be started."),
            QStringLiteral("The test page is saved as\n%1\nOpen it in a web browser by hand.").arg(path));
    }
}

void frmSE::savePage()
{
    save_page(proposedSaveName(m_state.in_folder, m_state.in_file_name));
}

void frmSE::save_page(const QString& proposed)
{
    // The description " *.*" shows all files; "*" matches names without a dot too.
    const QString name =
        FileDialog::getSaveFileName(this, QStringLiteral("Save encrypted file"), proposed,
                                    QStringLiteral(" *.* (*)"), QFileDialog::HideNameFilterDetails);
    if (name.isEmpty()) {
        return;
    }
    const QString path = QDir::toNativeSeparators(name);

    // Saving over the source page keeps the page itself as a backup, with every safeguard of a batch,
    // and only while it still holds the text that was protected.
    QStringList warnings;
    const QString error =
        sameFile(path, m_state.in_file_path)
            ? protect::save_over_source(m_state.in_file_path, m_state.source_html, m_state.protected_page,
                                        *m_state.format, &warnings)
            : protect::write_protected_page(path, m_state.protected_page, *m_state.format, &warnings);
    if (!error.isEmpty()) {
        MessageBox::critical(this, productName, forDisplay(error));
        return;
    }
    m_resultBar->showFile(path);
    fitToBar();
    if (!warnings.isEmpty())
        MessageBox::warning(this, productName, forDisplay(warnings.join(QStringLiteral("\n\n"))));
}

void frmSE::protectSite()
{
    protectSiteFolder({});
}

void frmSE::protectSiteFolder(const QString& folder)
{
    SiteDialog dialog(this, folder);
    if (dialog.exec() != QDialog::Accepted)
        return;
    protect::RunRequest request = dialog.request();
    request.templatePath = m_state.template_path;
    startRun(QStringLiteral("Protect a Site"), std::move(request), dialog.passwords());
}

void frmSE::decryptPages()
{
    DecryptDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    startRun(QStringLiteral("Decrypt"), dialog.request(), dialog.passwords());
}

// The run goes on in the background; the window stays usable meanwhile.
void frmSE::startRun(const QString& title, protect::RunRequest request, QStringList passwords)
{
    auto* run = new RunDialog(this, title, request.directory);
    run->setAttribute(Qt::WA_DeleteOnClose);
    m_runDialog = run;
    run->show();
    run->start(std::move(request), std::move(passwords));
}

} // namespace app
