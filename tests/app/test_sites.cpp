// SPDX-License-Identifier: MIT
// The window's whole-site commands, driven through their dialogs on the offscreen platform: a site into a
// deployable copy with two passwords (each opening it by the command line's --decrypt), Cancel midway,
// decrypting back, the choices kept after a restart, refusals, labels for the keyboard and screen readers,
// and a large batch during which the window goes on answering.

#include "Sanitizers.h"
#include "WindowFixture.h"
#include "app/BackgroundRun.h"
#include "app/DecryptDialog.h"
#include "app/PasswordList.h"
#include "app/RunDialog.h"
#include "app/SiteDialog.h"
#include "protect/Decrypt.h"
#include "protect/formats/Formats.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>

using namespace fixture;

namespace {

using testing_build::kUnderAddressSanitizer;

// Drives the window's site-protecting and decrypting dialogs end to end against a small site built
// afresh before each test: two pages, an image-like binary file and a stylesheet. Each test fills
// a SiteDialog or DecryptDialog through its named child widgets, clicks its button, and hands the
// accepted request and passwords to a RunDialog, whose background run is waited on until it ends.
// Results are checked on disk, in the run's report and status label, and, for protected pages,
// through the separately built command-line program. Settings and shown message boxes are reset in
// init, so no test sees another's remembered choices or dialogs.
const QString kFirst = QStringLiteral("Heron7flight");
// A second password distinct from kFirst, so a site sealed with both can be checked to open with
// either.
const QString kSecond = QStringLiteral("Otter8river");

// Every file below folder, as paths below it.
QStringList filesBelow(const QString& folder)
{
    // Sorted paths relative to folder, so the protected output can be compared against the
    // expected set of files.
    QStringList files;
    // Hidden is included so dot-files, such as the run's .quillmoor.written marker, are listed
    // too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A page's text as the command line's --decrypt gives it with password, or the failure.
QString decryptedByCli(const QString& page, const QString& password)
{
    // The password travels in an environment variable named by --password-env, not on the command
    // line; output goes to "-" and the text is read back from standard output.
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_TEST_PW"), password);
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(QUILLMOOR_CLI),
              {QStringLiteral("--decrypt"), QStringLiteral("--password-env=QM_TEST_PW"), QStringLiteral("-o"),
               QStringLiteral("-"), page});
    // A run longer than 60 s or a nonzero exit gives "failed: " plus the program's error output,
    // which callers test with startsWith.
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(cli.readAllStandardError());
    return QString::fromUtf8(cli.readAllStandardOutput());
}

} // namespace

// Each slot gets a fresh window and scratch folder from the WindowAndFolder fixture, opened in
// init and closed in cleanup, and the helpers below fill and run the dialogs against that folder.
class TestSites : public QObject, public WindowAndFolder
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { closeWindowAndFolder(); }

    void protectSite_twoPasswordsEachOpenTheSite();
    void cancel_leavesNoHalfPageAndNoTemporary();
    void decrypt_givesTheTextBack();
    void settings_returnAfterRestartWithoutPasswords();
    void refusals_data();
    void refusals();
    void everyFieldIsNamedForTheKeyboardAndScreenReaders();
    void batch_windowAnswersWhileItRuns();
    void dialogs_screenshotsForTheManual();

private:
    void makeSite();
    // The dialog filled for the test's site; passwords in their fields.
    void fill(app::SiteDialog& dialog, const QStringList& passwords);
    // Runs what an accepted dialog asks for, as the window does, to its end.
    void runToEnd(app::RunDialog& run, const protect::RunRequest& request, const QStringList& passwords);
};

void TestSites::initTestCase()
{
    // Settings go to a folder of the test's own, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillmoorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("QuillmoorSitesTest"));
    catchDesktop();
}

void TestSites::init()
{
    openWindowAndFolder();
    // Accepted dialogs store their folders and options, as the settings test shows, so without
    // this clear a dialog would open pre-filled from an earlier test.
    QSettings().clear();
    // Drains the record of message boxes shown, so the emptiness and count checks later see only
    // this test's boxes.
    app::MessageBox::takeShown();
    makeSite();
}

void TestSites::makeSite()
{
    // Two pages and two other files; the protect test's status expects exactly "2 pages protected,
    // 2 files sealed" from this layout.
    makePageAt(path(QStringLiteral("site/index.htm")), QStringLiteral("Top page of the site"));
    makePageAt(path(QStringLiteral("site/sub/inner.htm")), QStringLiteral("Inner page"));
    // 8 header bytes plus 5000 filler bytes give a binary, non-page file.
    QVERIFY(writeBytes(path(QStringLiteral("site/logo.png")),
                       QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'L')));
    QVERIFY(writeBytes(path(QStringLiteral("site/sub/style.css")), "p { color: teal }"));
}

void TestSites::fill(app::SiteDialog& dialog, const QStringList& passwords)
{
    child<QLineEdit>(dialog, "siteFolder")->setText(path(QStringLiteral("site")));
    child<QLineEdit>(dialog, "outputFolder")->setText(path(QStringLiteral("out")));
    app::PasswordList* list = dialog.passwordList();
    // With passwords {kFirst, kSecond} and one field present, the second pass clicks addPassword
    // once before writing field 1; an empty list leaves the fields untouched.
    for (int i = 0; i < passwords.size(); ++i) {
        if (i >= list->count())
            child<QPushButton>(dialog, "addPassword")->click();
        list->field(i)->setText(passwords.at(i));
    }
}

void TestSites::runToEnd(app::RunDialog& run, const protect::RunRequest& request,
                         const QStringList& passwords)
{
    run.show();
    run.start(request, passwords);
    // Polls while processing events, so the background run and its signals make progress, for at
    // most 120 s.
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 120000);
}

void TestSites::protectSite_twoPasswordsEachOpenTheSite()
{
    app::SiteDialog dialog(m_window.get());
    // The modern format comes first: a site is walked only in it.
    QCOMPARE(child<QComboBox>(dialog, "format")->currentData().toString(), QStringLiteral("aes-gcm"));
    fill(dialog, {kFirst, kSecond});
    child<QPushButton>(dialog, "protect")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // An accepted dialog must have shown no warning or question.
    QVERIFY(app::MessageBox::takeShown().isEmpty());

    app::RunDialog run(m_window.get(), QStringLiteral("Protect a Site"), dialog.request().directory);
    runToEnd(run, dialog.request(), dialog.passwords());
    // End::Done, not Stopped or Failed, means every item was handled.
    QCOMPARE(run.run().report().end, protect::RunReport::End::Done);
    const QString status = child<QLabel>(run, "status")->text();
    QVERIFY2(status.startsWith(QStringLiteral("2 pages protected, 2 files sealed")), qPrintable(status));
    QVERIFY(child<QPushButton>(run, "openOutput")->isVisible());
    child<QPushButton>(run, "openOutput")->click();
    // Clicking openOutput must ask the desktop to open the output folder, the most recent URL
    // recorded by the fixture.
    QCOMPARE(opened().takeLast(), QUrl::fromLocalFile(path(QStringLiteral("out"))));

    // Nothing readable without a password; each password opens each page.
    QVERIFY(!bytesOf(path(QStringLiteral("out/index.htm"))).contains("Top page"));
    // The stylesheet is sealed too, not only the pages.
    QVERIFY(!bytesOf(path(QStringLiteral("out/sub/style.css"))).contains("teal"));
    for (const QString& password : {kFirst, kSecond}) {
        QVERIFY(decryptedByCli(path(QStringLiteral("out/index.htm")), password)
                    .contains(QStringLiteral("Top page")));
        QVERIFY(decryptedByCli(path(QStringLiteral("out/sub/inner.htm")), password)
                    .contains(QStringLiteral("Inner page")));
    }
    // Any other password must be refused by the command line, which appears here as the "failed"
    // prefix.
    QVERIFY(decryptedByCli(path(QStringLiteral("out/index.htm")), QStringLiteral("Wrong9guess"))
                .startsWith(QStringLiteral("failed")));
}

void TestSites::cancel_leavesNoHalfPageAndNoTemporary()
{
    // Enough pages in the first format that Cancel comes long before the end.
    for (int i = 0; i < 1500; ++i)
        makePageAt(path(QStringLiteral("site/many/p%1.htm").arg(i, 4, 10, QLatin1Char('0'))),
                   QStringLiteral("page %1").arg(i));
    app::SiteDialog dialog(m_window.get());
    fill(dialog, {kFirst});
    auto* format = child<QComboBox>(dialog, "format");
    // Switches to the blowfish format so the 1500 extra pages are processed in it.
    format->setCurrentIndex(format->findData(QStringLiteral("blowfish")));
    child<QPushButton>(dialog, "protect")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    app::RunDialog run(m_window.get(), QStringLiteral("Protect a Site"), dialog.request().directory);
    // Cancels at the first finished item while the button is still enabled, so the run stops after
    // at least one page but long before all of them.
    connect(&run.run(), &app::BackgroundRun::itemDone, &run, [&run] {
        if (auto* cancel = run.findChild<QPushButton*>(QStringLiteral("cancel"));
            cancel && cancel->isEnabled())
            cancel->click();
    });
    runToEnd(run, dialog.request(), dialog.passwords());
    const protect::RunReport& report = run.run().report();
    QCOMPARE(report.end, protect::RunReport::End::Stopped);
    // Some pages must be counted as stopped, showing the run ended early rather than finishing
    // first.
    QVERIFY(report.pages.stopped() > 0);
    QVERIFY2(child<QLabel>(run, "status")->text().startsWith(QStringLiteral("Cancelled.")),
             qPrintable(child<QLabel>(run, "status")->text()));

    // Every page there is whole and opens; nothing else is left but the run's own files.
    int pages = 0;
    for (const QString& file : filesBelow(path(QStringLiteral("out")))) {
        if (file.endsWith(QLatin1String(".htm"))) {
            // Decrypting each .htm with kFirst proves no page was left half-written.
            const protect::OpenedPage opened = protect::decrypt_page(
                QString::fromUtf8(bytesOf(path(QStringLiteral("out/") + file))), {kFirst});
            QVERIFY2(opened.ok(), qPrintable(file + QStringLiteral(": ") + opened.error()));
            ++pages;
        } else {
            // Besides pages, only files ending in se.js and the .quillmoor.written marker may
            // remain; any temporary file fails here.
            QVERIFY2(file.endsWith(QLatin1String("se.js")) || file == QLatin1String(".quillmoor.written"),
                     qPrintable(file));
        }
    }
    // Pages on disk must match the report's written count exactly.
    QCOMPARE(pages, report.pages.written());
    // The site has 1500 added pages plus the two from makeSite, 1502 in all, so fewer means the
    // run really stopped partway.
    QVERIFY(pages < 1502);
}

void TestSites::decrypt_givesTheTextBack()
{
    {
        // The inner scope destroys this dialog and its run before decrypting, leaving only the
        // protected output.
        app::SiteDialog dialog(m_window.get());
        fill(dialog, {kFirst, kSecond});
        child<QPushButton>(dialog, "protect")->click();
        app::RunDialog run(m_window.get(), QStringLiteral("Protect a Site"), dialog.request().directory);
        runToEnd(run, dialog.request(), dialog.passwords());
        QCOMPARE(run.run().report().end, protect::RunReport::End::Done);
    }
    app::DecryptDialog dialog(m_window.get());
    child<QLineEdit>(dialog, "decryptInput")->setText(path(QStringLiteral("out")));
    child<QLineEdit>(dialog, "decryptOutput")->setText(path(QStringLiteral("back")));
    // Only the second password is given; either of the two must open the site.
    dialog.passwordList()->field(0)->setText(kSecond);
    child<QPushButton>(dialog, "decrypt")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    app::RunDialog run(m_window.get(), QStringLiteral("Decrypt"), dialog.request().directory);
    runToEnd(run, dialog.request(), dialog.passwords());
    QCOMPARE(run.run().report().end, protect::RunReport::End::Done);
    // Byte-for-byte comparison covers both the pages and the non-page files.
    for (const char* name : {"index.htm", "sub/inner.htm", "logo.png", "sub/style.css"})
        QCOMPARE(bytesOf(path(QStringLiteral("back/") + QLatin1String(name))),
                 bytesOf(path(QStringLiteral("site/") + QLatin1String(name))));

    // A wrong password is a failure, and nothing is written for its pages.
    app::RunDialog wrong(m_window.get(), QStringLiteral("Decrypt"), path(QStringLiteral("back2")));
    // A copy of the accepted request, redirected to back2, so the wrong-password run cannot touch
    // the good output in back.
    protect::RunRequest request = dialog.request();
    request.directory = path(QStringLiteral("back2"));
    runToEnd(wrong, request, {QStringLiteral("Wrong9guess")});
    QCOMPARE(wrong.run().report().end, protect::RunReport::End::Failed);
    QVERIFY(!QFile::exists(path(QStringLiteral("back2/index.htm"))));
    // The failure must be listed to the user in the run's "told" list.
    QVERIFY(child<QListWidget>(wrong, "told")->count() > 0);
}

void TestSites::settings_returnAfterRestartWithoutPasswords()
{
    {
        app::SiteDialog dialog(m_window.get());
        fill(dialog, {kFirst});
        // Options different from the defaults, so reading them back proves they were stored.
        child<QRadioButton>(dialog, "remember")->setChecked(true);
        child<QSpinBox>(dialog, "rememberDays")->setValue(12);
        child<QLineEdit>(dialog, "readerTitle")->setText(QStringLiteral("Members only"));
        child<QLineEdit>(dialog, "publicFiles")->setText(QStringLiteral("robots.txt"));
        child<QPushButton>(dialog, "protect")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // A window made afresh, as after a restart.
    m_window = std::make_unique<app::frmSE>();
    app::SiteDialog again(m_window.get());
    QCOMPARE(child<QLineEdit>(again, "siteFolder")->text(), path(QStringLiteral("site")));
    QCOMPARE(child<QLineEdit>(again, "outputFolder")->text(), path(QStringLiteral("out")));
    QVERIFY(child<QRadioButton>(again, "remember")->isChecked());
    QCOMPARE(child<QSpinBox>(again, "rememberDays")->value(), 12);
    QCOMPARE(child<QLineEdit>(again, "readerTitle")->text(), QStringLiteral("Members only"));
    QCOMPARE(child<QLineEdit>(again, "publicFiles")->text(), QStringLiteral("robots.txt"));
    // Passwords must not come back after a restart.
    QVERIFY(again.passwords().isEmpty());
    QSettings settings;
    // sync flushes pending settings to the file before its raw bytes are searched for the
    // password.
    settings.sync();
    QFile stored(settings.fileName());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(!stored.readAll().contains(kFirst.toUtf8()));
}

void TestSites::refusals_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<QString>("said");

    // Each row gives the site and output folders relative to the scratch folder, the passwords,
    // and a piece of text the single message box must contain.
    QTest::newRow("no site folder") << "nowhere"
                                    << "out" << QStringList{kFirst} << "Choose the folder of the site";
    // An empty output name stands for a blank field, which refusals maps to an empty string rather
    // than a path.
    QTest::newRow("no output folder") << "site"
                                      << "" << QStringList{kFirst} << "Choose the output folder";
    QTest::newRow("output is the site") << "site"
                                        << "site" << QStringList{kFirst} << "must not be the site folder";
    // An empty password list leaves the first field blank.
    QTest::newRow("no password") << "site"
                                 << "out" << QStringList{} << "Type a password";
    QTest::newRow("same password twice") << "site"
                                         << "out" << QStringList{kFirst, kFirst} << "are the same";
}

void TestSites::refusals()
{
    QFETCH(QString, site);
    QFETCH(QString, output);
    QFETCH(QStringList, passwords);
    QFETCH(QString, said);
    app::SiteDialog dialog(m_window.get());
    // Passwords are filled first, then the folder fields are overwritten with the row's values.
    fill(dialog, passwords);
    child<QLineEdit>(dialog, "siteFolder")->setText(path(site));
    // path("") would name the scratch folder itself, so an empty row value is kept as an empty
    // field.
    child<QLineEdit>(dialog, "outputFolder")->setText(output.isEmpty() ? QString() : path(output));
    // Answers the expected warning with Ok, so clicking protect does not wait on a modal box.
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    child<QPushButton>(dialog, "protect")->click();
    QVERIFY(dialog.result() != QDialog::Accepted);
    const QList<app::MessageBox::Shown> shown = app::MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.constFirst().text.contains(said), qPrintable(shown.constFirst().text));
    // A refused dialog must not have created the output folder.
    QVERIFY(!QFile::exists(path(QStringLiteral("out"))));
}

void TestSites::everyFieldIsNamedForTheKeyboardAndScreenReaders()
{
    app::SiteDialog site(m_window.get());
    app::DecryptDialog decrypt(m_window.get());
    for (QDialog* dialog : std::initializer_list<QDialog*>{&site, &decrypt}) {
        QSet<QWidget*> labelled;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->buddy())
                labelled.insert(label->buddy());
        }
        for (QWidget* field : dialog->findChildren<QWidget*>()) {
            // Only line edits, combo boxes and spin boxes are checked; other widgets are skipped.
            if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QComboBox*>(field) &&
                !qobject_cast<QSpinBox*>(field))
                continue;
            // A spin box's internal line edit is labelled through its spin box, so it is not
            // checked on its own.
            if (qobject_cast<QLineEdit*>(field) && qobject_cast<QSpinBox*>(field->parentWidget()))
                continue; // a spin box's own editor
            // A field passes if a label names it as its buddy or it has an accessible name of its
            // own.
            QVERIFY2(labelled.contains(field) || !field->accessibleName().isEmpty(),
                     qPrintable(field->objectName()));
            // TabFocus is a bit inside focusPolicy, so StrongFocus and TabFocus both pass.
            QVERIFY2(field->focusPolicy() & Qt::TabFocus, qPrintable(field->objectName()));
        }
    }
    // The menus reach both dialogs by mnemonic and shortcut.
    QVERIFY(action(*m_window, "fProtectSite")->text().contains(u'&'));
    // The protect-site action needs both a mnemonic ampersand and a shortcut; decrypt is checked
    // for a shortcut only.
    QVERIFY(!action(*m_window, "fProtectSite")->shortcut().isEmpty());
    QVERIFY(!action(*m_window, "fDecrypt")->shortcut().isEmpty());
}

void TestSites::batch_windowAnswersWhileItRuns()
{
    QStringList pages;
    // 5000 pages numbered p0000 to p4999, enough to keep the run busy while the timer measures.
    for (int i = 0; i < 5000; ++i)
        pages << makePageAt(path(QStringLiteral("batch/p%1.htm").arg(i, 4, 10, QLatin1Char('0'))),
                            QStringLiteral("p"));
    app::frmSE& w = *m_window;
    // Dropping the pages on the window makes them its input before encrypting.
    QVERIFY(dragAndDrop(w, pages));

    // A timer that should fire every 10 ms: the longest wait between two of its calls is how long the event
    // loop went without answering.
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, &w, [&] {
        const qint64 now = clock.elapsed();
        // The first tick only records its time; gaps are measured from the second tick on.
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    timer.start();
    // Encrypting the dropped batch; the timer's ticks are counted for as long as this takes.
    encrypt(w);
    timer.stop();
    QCOMPARE(txtIn(w)->toPlainText(), closingText);
    // More than ten ticks shows the event loop kept running during the batch rather than only
    // after it.
    QVERIFY2(ticks > 10, qPrintable(QString::number(ticks)));
    // Under AddressSanitizer everything runs slower, so the 100 ms limit on the longest gap is not
    // checked there.
    if (!kUnderAddressSanitizer)
        QVERIFY2(longest < 100, qPrintable(QStringLiteral("%1 ms without an answer").arg(longest)));
    // p4999 is the last page made, so its copy in the SE folder shows the whole batch was written.
    QVERIFY(QFile::exists(path(QStringLiteral("batch/SE/p4999.htm"))));
}

// The manual's pictures of the site dialog and of a finished run, taken here so they always show the dialogs
// as they are: beside the program's manual on every run, and into the sources' copy with
// QUILLMOOR_UPDATE_SHOTS=1.
void TestSites::dialogs_screenshotsForTheManual()
{
    app::SiteDialog dialog(m_window.get());
    fill(dialog, {kFirst, kSecond});
    // Fixed folder names, so the picture does not show the test's scratch paths.
    child<QLineEdit>(dialog, "siteFolder")->setText(QStringLiteral("/home/ann/site"));
    child<QLineEdit>(dialog, "outputFolder")->setText(QStringLiteral("/home/ann/site-protected"));
    child<QLineEdit>(dialog, "readerTitle")->setText(QStringLiteral("Members only"));
    child<QLineEdit>(dialog, "publicFiles")->setText(QStringLiteral("robots.txt"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage siteShot = dialog.grab().toImage();

    // A second dialog, run for real with a share URL, so the finished run shows the share links in
    // its picture.
    app::SiteDialog real(m_window.get());
    fill(real, {kFirst, kSecond});
    child<QLineEdit>(real, "shareUrl")->setText(QStringLiteral("https://example.org/site/"));
    child<QPushButton>(real, "protect")->click();
    app::RunDialog run(m_window.get(), QStringLiteral("Protect a Site"), real.request().directory);
    // A fixed size keeps the run picture the same from run to run.
    run.resize(560, 380);
    runToEnd(run, real.request(), real.passwords());
    QVERIFY(child<QPlainTextEdit>(run, "shareLinks")->isVisible());
    const QImage runShot = run.grab().toImage();

    // The program's own folder always gets the pictures; the sources' help folder is added only
    // when QUILLMOOR_UPDATE_SHOTS is 1.
    QStringList folders{QCoreApplication::applicationDirPath()};
    if (qEnvironmentVariableIntValue("QUILLMOOR_UPDATE_SHOTS") == 1)
        folders << QStringLiteral(QUILLMOOR_SOURCE_DIR "/resources/help");
    for (const QString& folder : folders) {
        // A picture 300 pixels or less on a side would mean the dialog was not laid out.
        QVERIFY(siteShot.width() > 300 && siteShot.height() > 300);
        QVERIFY(siteShot.save(folder + QStringLiteral("/site-dialog.png")));
        QVERIFY(runShot.save(folder + QStringLiteral("/run-dialog.png")));
    }
}

// Builds the application object that the widgets and dialogs need and runs every private slot in
// order.
QTEST_MAIN(TestSites)
#include "test_sites.moc"
