// SPDX-License-Identifier: MIT
// The main window driven as a user does: its design, the control states after every
// command, the password rules, the single-page run, the drop rules, Test and Save,
// and the menus.

#include "WindowFixture.h"
#include "app/FileDropEdit.h"
#include "app/PasswordLimit.h"
#include "app/TextWrap.h"
#include "app/frmAbout.h"
#include "fileio/Paths.h"
#include "protect/Decrypt.h"
#include "protect/PageLimit.h"
#include "protect/PasswordRules.h"
#include "protect/Site.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

using namespace fixture;

// Each test gets a window opened and shown anew with an empty test folder. The private run() turns
// a comma-separated script into user steps, so table rows can bring the window to a state before
// it is checked.
class TestWindow : public QObject, public WindowAndFolder
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controls_placedAsDesigned_data();
    void controls_placedAsDesigned();
    void window_startsAsDesigned();
    void passwordBox_maskedWithToggleAndLimit();
    void passwordBox_pastLimit_isRefusedAloud_data();
    void passwordBox_pastLimit_isRefusedAloud();
    void passwordBox_noteGoesWithTheNextEditOrReset();
    void passwordBox_pageOpensWithWhatTheBoxHolds();
    void menus_entriesAndShortcuts();
    void txtIn_tabMovesFocusAlongTabOrder_data();
    void txtIn_tabMovesFocusAlongTabOrder();

    void controlStates_data();
    void controlStates();

    void passwordRules_data();
    void passwordRules();

    void selectFile_setsFolderAndName();
    void selectFile_unreadablePage_isReported();
    void selectFile_bytesThatDoNotDecode_areShownWithAWarning();
    void singlePage_showsPageWritesNothingAndLatchesOptions();
    void singlePage_ignoresTextTypedIntoTxtIn();
    void wrapMode_wordsForTextAnywhereForProtectedPage();
    void txtIn_longLinesShownInPiecesGiveTheTextBack();
    void txtIn_largeProtectedPageShownInPieces();
    void textWrapMode_data();
    void textWrapMode();

    void dragOver_data();
    void dragOver();
    void drop_listsPagesInOrderAndAppends();
    void drop_withoutPages_entersListModeThenRefuses();
    void openPages_onePageIsSelectedSeveralAreDropped();
    void drop_ofText_changesNothing();
    void drop_ontoSelectedPage_replacesIt();

    void test_replacesPreviousPageAndCloseRemovesIt();
    void test_failedWrite_isReportedNotOpened();
    void test_neverReplacesSourceNamedLikeTestPage();
    void save_proposedName_data();
    void save_proposedName();
    void save_cancel_writesNothing();
    void save_decodingScriptPlacement_data();
    void save_decodingScriptPlacement();
    void save_overSource_keepsBackup();
    void save_failedWrite_isReported();
    void save_overSourceEditedAfterSelect_isRefused_data();
    void save_overSourceEditedAfterSelect_isRefused();
    void save_besideAnEmptySeJs_warnsAndKeepsIt();
    void singlePage_scriptOrLinkLeftInPlace_isWarned_data();
    void singlePage_scriptOrLinkLeftInPlace_isWarned();
    void selectFile_pageAboveTheSizeLimit_isRefused();
    void reset_hidesThePasswordShownWithTheEye();

    void about_singleModelessInstance();
    void updateCheck_andHelp_openTheirAddresses();

private:
    // Pages are made inside the test folder. The default words are the ones controlStates expects
    // to see shown after the select step.
    QString makePage(const QString& name, const QString& words = QStringLiteral("Quiet harbour"))
    {
        return makePageAt(path(name), words);
    }
    // The steps are select, cancel, drop, encrypt, badpass, reset, test and save. Each acts on
    // m_window, so the window must already be open when run is called.
    void run(const QString& steps);
};

void TestWindow::initTestCase()
{
    catchDesktop();
}

void TestWindow::init()
{
    openWindowAndFolder();
    // The window must be exposed before any test reads geometry, focus or keyboard input.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    opened().clear();
    app::MessageBox::takeShown();
}

void TestWindow::cleanup()
{
    closeWindowAndFolder();
    // An answer queued but never used is cleared here, so it cannot answer a box in the next test.
    app::MessageBox::setNextAnswer(QMessageBox::NoButton);
}

// Runs a comma-separated list of user steps on the window.
void TestWindow::run(const QString& steps)
{
    app::frmSE& w = *m_window;
    // SkipEmptyParts makes an empty script run no steps, which the rows with "" rely on.
    for (const QString& step : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("select")) {
            // Every select writes page.htm again with the default words, so repeated selects read
            // the same text.
            selectFile(w, makePage(QStringLiteral("page.htm")));
        } else if (step == QLatin1String("cancel")) {
            // An empty name stands for a cancelled file dialog.
            selectFile(w, QString());
        } else if (step == QLatin1String("drop")) {
            // The two pages dropped are the ones the "list" expectation in controlStates names, in
            // this order.
            QVERIFY(
                dragAndDrop(w, {makePage(QStringLiteral("one.htm")), makePage(QStringLiteral("two.html"))}));
        } else if (step == QLatin1String("encrypt")) {
            encrypt(w);
        } else if (step == QLatin1String("badpass")) {
            app::MessageBox::setNextAnswer(QMessageBox::Ok);
            encrypt(w, QStringLiteral("abcdefg"));
        } else if (step == QLatin1String("reset")) {
            button(w, "cbReset")->click();
        } else if (step == QLatin1String("test")) {
            button(w, "cbTest")->click();
        } else if (step == QLatin1String("save")) {
            app::FileDialog::setNextFileName(path(QStringLiteral("saved.htm")));
            button(w, "cbSave")->click();
        } else {
            // An unknown step marks the test failed, so a misspelt step cannot pass by doing
            // nothing.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

// Positions and sizes are given in twips; the test converts them to pixels with the window's
// logical DPI.
void TestWindow::controls_placedAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");

    // caption and tip default to empty, which is what a control without text or tooltip must show.
    auto row = [](const char* name, int l, int t, int w, int h, const QString& caption,
                  const QString& tip = {}) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(l, t, w, h) << caption << tip;
    };
    row("txtInFile", 120, 120, 5295, 300, {});
    row("cbSelIn", 5520, 120, 1575, 375, "Select File", "Select a file for ultra-strong encryption ");
    row("txtIn", 120, 480, 5295, 3975, {});
    row("frmDecrypt", 5520, 600, 2775, 1095, "Store decryption code in:");
    row("opt_ExtJS", 120, 360, 2295, 255, "External .js file");
    row("opt_inHTML", 120, 720, 2295, 255, "Protected HTML file");
    row("frmPrompt", 5520, 1800, 2775, 1095, "Ask for password with:");
    row("opt_JSPrompt", 120, 360, 2295, 255, "Javascript prompt");
    row("opt_pwdBox", 120, 720, 2295, 255, "Password box in HTML file");
    row("frmSave", 5520, 3000, 2775, 1095, "Save behaviour [for multiple files]");
    // "&&" is compared as it stands in the button's text, where Qt shows it as one ampersand. The
    // "\\" in the next row is one backslash.
    row("optSaveO", 120, 360, 2295, 255, "Backup && Overwrite");
    row("optSaveSE", 120, 720, 2295, 255, "\\SE subfolder");
    row("chkPass_once", 5520, 4200, 2775, 255, "Ask for a password only once");
    row("Label1", 120, 4560, 1335, 255, "Enter Password:  ");
    row("txtPazz", 1560, 4560, 6735, 285, {});
    row("Command1", 120, 4920, 1215, 375, "Encrypt", "Encrypt file");
    row("cbTest", 1440, 4920, 1215, 375, " Test", "Test encrypted file in default browser");
    row("cbSave", 2760, 4920, 1335, 375, " Save", "Save encrypted file");
    row("cbReset", 4200, 4920, 1215, 375, "Reset", "Reset all settings");
    row("cbCancelPass", 6960, 4920, 1335, 375, "  Close");
    // The client row covers the whole client area, 8370 by 5400 twips.
    row("client", 0, 0, 8370, 5400, {});
}

void TestWindow::controls_placedAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);

    auto* control = m_window->findChild<QWidget*>(name);
    QVERIFY(control);
    const double dpi = m_window->logicalDpiX();
    // 1440 twips make an inch. At 96 DPI, txtIn's width of 5295 twips gives qRound(5295 * 96 /
    // 1440) = 353 pixels, and its left of 120 gives 8.
    auto px = [dpi](int value) { return qRound(value * dpi / 1440.0); };
    const QRect expected(px(twips.left()), px(twips.top()), px(twips.width()), px(twips.height()));
    // The client area sits below the menu bar.
    QCOMPARE(name == QLatin1String("client") ? QRect(QPoint(0, 0), control->size()) : control->geometry(),
             expected);
    QCOMPARE(control->toolTip(), toolTip);

    // Buttons give their text, frames their title and labels their text. Any other control gives
    // an empty caption, which its row must expect.
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        shown = b->text();
    } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        shown = frame->title();
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        shown = label->text();
    }
    QCOMPARE(shown, caption);
}

void TestWindow::window_startsAsDesigned()
{
    app::frmSE& w = *m_window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillmoor [4.2]"));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    // txtIn holds the keyboard focus when the window first shows.
    QCOMPARE(QApplication::focusWidget(), txtIn(w));

    const QString help = QStringLiteral(
        "\nTo encrypt a single file, click 'Select File' button.\n\n"
        "To encrypt multiple files at once, drag & drop them from Windows Explorer into this box.\n\n"
        "To check for updates, click 'Help' --> 'Check for updates', or press CTRL+U keys.");
    QCOMPARE(txtIn(w)->toPlainText(), help);
    // The help text shown and the one kept in state must match, since other checks compare txtIn
    // with state().help_text to recognise the help.
    QCOMPARE(w.state().help_text, help);
    // The state's enc_script is filled before any page is chosen.
    QVERIFY(!w.state().enc_script.isEmpty());
    QCOMPARE(txtIn(w)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    QVERIFY(child<QRadioButton>(w, "opt_ExtJS")->isChecked());
    QVERIFY(child<QRadioButton>(w, "opt_JSPrompt")->isChecked());
    QVERIFY(child<QRadioButton>(w, "optSaveSE")->isChecked());
    QVERIFY(!child<QCheckBox>(w, "chkPass_once")->isChecked());
    // Each frame makes its two options one group.
    child<QRadioButton>(w, "opt_inHTML")->click();
    // Clicking opt_inHTML unchecks opt_ExtJS but leaves opt_JSPrompt checked, so the options of
    // the two frames do not exclude each other.
    QVERIFY(!child<QRadioButton>(w, "opt_ExtJS")->isChecked());
    QVERIFY(child<QRadioButton>(w, "opt_JSPrompt")->isChecked());

    auto* overwrite = child<QRadioButton>(w, "optSaveO");
    // Only the overwrite option is set apart: bold, red and 8.25 points.
    QVERIFY(overwrite->font().bold());
    QCOMPARE(overwrite->font().pointSizeF(), 8.25);
    QCOMPARE(overwrite->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    for (const char* name : {"Command1", "cbTest", "cbSave", "cbReset", "cbSelIn", "cbCancelPass"}) {
        const QFont font = button(w, name)->font();
        QCOMPARE(font.families().value(0), QStringLiteral("Arial"));
        QCOMPARE(font.pointSizeF(), 9.75);
    }

    // The expected tab order by object name, starting at txtIn.
    const QStringList tabOrder{"txtIn",        "txtPazz",    "opt_ExtJS", "opt_inHTML",
                               "opt_JSPrompt", "opt_pwdBox", "txtInFile", "cbCancelPass",
                               "cbTest",       "cbSave",     "cbReset",   "Command1",
                               "cbSelIn",      "optSaveO",   "optSaveSE", "chkPass_once"};
    QStringList chain;
    QWidget* start = txtIn(w);
    // Walks the focus chain from txtIn, adding each listed name the first time it is met and
    // skipping any other widget. The walk stops when all sixteen names are found or it comes back
    // to txtIn, so a control out of place or missing shows up as a different list.
    for (QWidget* next = start; chain.size() < tabOrder.size();) {
        if (tabOrder.contains(next->objectName()) && !chain.contains(next->objectName())) {
            chain.append(next->objectName());
        }
        next = next->nextInFocusChain();
        if (next == start) {
            break;
        }
    }
    QCOMPARE(chain, tabOrder);

    // Centred on its screen.
    const QPoint centre = w.screen()->availableGeometry().center();
    // Centred within 20 pixels across and 40 pixels down.
    QVERIFY(qAbs(w.geometry().center().x() - centre.x()) <= 20);
    QVERIFY(qAbs(w.geometry().center().y() - centre.y()) <= 40);
}

void TestWindow::passwordBox_maskedWithToggleAndLimit()
{
    QLineEdit* box = txtPazz(*m_window);
    QCOMPARE(box->text(), QString());
    QCOMPARE(box->echoMode(), QLineEdit::Password);
    box->setFocus();
    // Sixty keys are typed, but the box keeps 48.
    QTest::keyClicks(box, QString(60, QLatin1Char('x')));
    QCOMPARE(box->text().size(), 48);
    // Nothing the box takes is cut by the cipher's key length, so the window needs no warning for it.
    QVERIFY(box->maxLength() <= protect::kBlowfishKeyCharacters);

    // showPazz switches the echo mode each time it is triggered.
    QAction* toggle = action(*m_window, "showPazz");
    toggle->trigger();
    QCOMPARE(box->echoMode(), QLineEdit::Normal);
    toggle->trigger();
    QCOMPARE(box->echoMode(), QLineEdit::Password);
}

void TestWindow::passwordBox_pastLimit_isRefusedAloud_data()
{
    QTest::addColumn<QString>("before"); // the box's text first
    QTest::addColumn<bool>("selectAll"); // the paste or the typing replaces it
    QTest::addColumn<QString>("pasted"); // through the clipboard ("" pastes nothing)
    QTest::addColumn<bool>("byMenu");    // the context menu's Paste, not Ctrl+V
    QTest::addColumn<QString>("typed");  // key by key, after any paste
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("note"); // "full", "refused", or "" for none

    // a48 fills the box exactly. x60 is "Xy3" twenty times, 60 characters, so its left parts give
    // pastes of any length up to 60.
    const QString a48 = QString(48, u'a');
    const QString x60 = QStringLiteral("Xy3").repeated(20);
    // Typing past the limit keeps the first 48 and says the box is full. A paste that would go
    // past it is refused whole, and the box keeps what it had.
    QTest::newRow("49 typed") << "" << false << "" << false << QString(49, u'k') << QString(48, u'k')
                              << "full";
    QTest::newRow("48 typed") << "" << false << "" << false << QString(48, u'k') << QString(48, u'k') << "";
    QTest::newRow("60 pasted") << "" << false << x60 << false << ""
                               << ""
                               << "refused";
    QTest::newRow("60 pasted by the menu") << "" << false << x60 << true << ""
                                           << ""
                                           << "refused";
    QTest::newRow("48 pasted") << "" << false << x60.left(48) << false << "" << x60.left(48) << "";
    // 40 held plus 10 pasted would make 50, over 48, so the paste is refused and the 40 stay.
    QTest::newRow("10 pasted after 40")
        << QString(40, u'b') << false << x60.left(10) << false << "" << QString(40, u'b') << "refused";
    // With all text selected, the paste replaces it, so only the paste's own length counts: 60 is
    // refused and 48 is taken.
    QTest::newRow("60 pasted over the whole of 48") << a48 << true << x60 << false << "" << a48 << "refused";
    QTest::newRow("48 pasted over the whole of 48")
        << a48 << true << x60.left(48) << false << "" << x60.left(48) << "";
    // A paste into a box already at 48 gives the "full" note, not "refused".
    QTest::newRow("pasted into a full box")
        << a48 << false << QStringLiteral("z") << false << "" << a48 << "full";
    // After a refused paste, the note goes with the next edit: 46 plus "cd" reaches 48 exactly,
    // and no note is left.
    QTest::newRow("a refused paste, then typing up to the limit")
        << QString(46, u'b') << false << x60 << false << QStringLiteral("cd") << QString(46, u'b') + "cd"
        << "";
}

void TestWindow::passwordBox_pastLimit_isRefusedAloud()
{
    QFETCH(QString, before);
    QFETCH(bool, selectAll);
    QFETCH(QString, pasted);
    QFETCH(bool, byMenu);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(QString, note);

    QLineEdit* box = txtPazz(*m_window);
    auto* shown = child<QLabel>(*m_window, "pazzNote");
    box->setFocus();
    // Text set by the program shows no note; only the user's edits do.
    box->setText(before);
    QVERIFY(!shown->isVisible());
    if (selectAll)
        box->selectAll();
    if (!pasted.isEmpty()) {
        QGuiApplication::clipboard()->setText(pasted);
        if (byMenu) {
            box->paste(); // what the context menu's entry calls
        } else {
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        }
    }
    if (!typed.isEmpty())
        QTest::keyClicks(box, typed);

    QCOMPARE(box->text(), expected);
    // The limit stays 48 in every case; a refusal never changes maxLength.
    QCOMPARE(box->maxLength(), 48);
    if (note.isEmpty()) {
        QVERIFY2(!shown->isVisible(), qPrintable(shown->text()));
        return;
    }
    QVERIFY(shown->isVisible());
    // The note's text comes from PasswordLimit with the limit as its number, and either form must
    // name "48 characters".
    QCOMPARE(shown->text(), note == QLatin1String("full") ? app::PasswordLimit::fullText(48)
                                                          : app::PasswordLimit::refusedText(48));
    QVERIFY(shown->text().contains(QLatin1String("48 characters")));
    // Over the window, where the box is: seen beside the box, not hidden behind another control.
    QVERIFY(shown->geometry().intersects(box->geometry().adjusted(0, -20, 0, 0)));
    // adjusted(0, -20, 0, 0) extends the box's rectangle 20 pixels upwards, so a note just above
    // the box still counts as beside it. childAt at the note's centre returning the note means no
    // sibling is drawn over it.
    QCOMPARE(shown->parentWidget()->childAt(shown->geometry().center()), shown);
}

void TestWindow::passwordBox_noteGoesWithTheNextEditOrReset()
{
    QLineEdit* box = txtPazz(*m_window);
    auto* shown = child<QLabel>(*m_window, "pazzNote");
    box->setFocus();
    // Refused twice in a row: the second paste is refused as the first was, not cut.
    QGuiApplication::clipboard()->setText(QString(60, u'p'));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // Two refused pastes leave the box empty with the refused note shown.
    QCOMPARE(box->text(), QString());
    QCOMPARE(shown->text(), app::PasswordLimit::refusedText(48));
    QVERIFY(shown->isVisible());

    // 49 keys fill the box to 48 and the note becomes "full". One Backspace then leaves 47 and
    // hides it.
    QTest::keyClicks(box, QString(49, u'k'));
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->text(), app::PasswordLimit::fullText(48));
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QString(47, u'k'));
    QVERIFY(!shown->isVisible());

    // A refused paste, then the next edits are taken as usual.
    QGuiApplication::clipboard()->setText(QString(2, u'p'));
    // With 47 held, typing "a" makes 48, so pasting the two characters would make 50 and is
    // refused. Two Backspaces bring the box to 46, the note goes, and the same paste then fits
    // exactly.
    QTest::keyClick(box, Qt::Key_A);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QString(47, u'k') + u'a');
    QVERIFY(shown->isVisible());
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QString(46, u'k'));
    QVERIFY(!shown->isVisible());
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QString(46, u'k') + "pp");

    // Typing into the full box shows the note again; Reset hides it and empties the box.
    QTest::keyClick(box, Qt::Key_Z);
    QVERIFY(shown->isVisible());
    button(*m_window, "cbReset")->click();
    QVERIFY(!shown->isVisible());
    QCOMPARE(box->text(), QString());
}

void TestWindow::passwordBox_pageOpensWithWhatTheBoxHolds()
{
    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("page.htm"), QStringLiteral("Heron lake")));
    QLineEdit* box = txtPazz(w);
    box->setFocus();
    const QString typed = QStringLiteral("Long9pass").repeated(7); // 63 characters
    QGuiApplication::clipboard()->setText(typed);
    // The paste of 63 characters is refused whole, while typing the same text keeps its first 48.
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QString());
    QTest::keyClicks(box, typed);
    const QString held = box->text();
    QCOMPARE(held, typed.left(48));
    // Encrypt is clicked directly, so the run uses the box as it stands, with no password given by
    // the encrypt helper.
    button(w, "Command1")->click();
    QVERIFY(app::MessageBox::takeShown().isEmpty());

    // The 48 characters held must open the protected page and give back the page's words.
    const protect::OpenedPage opened = protect::decrypt_page(w.state().protected_page, {held});
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    QVERIFY(opened->text.contains(QLatin1String("Heron lake")));
    // The run wiped its own copy, not the box's.
    QCOMPARE(box->text(), held);
}

void TestWindow::menus_entriesAndShortcuts()
{
    QStringList titles;
    for (QAction* entry : m_window->menuBar()->actions()) {
        // Each menu-bar entry is recorded as its menu's object name, "=", and its text, in
        // menu-bar order.
        titles << entry->menu()->objectName() + QLatin1Char('=') + entry->text();
    }
    QCOMPARE(titles, QStringList({"File=File", "Help=Help", "about=About"}));

    QCOMPARE(action(*m_window, "fExit")->text(), QStringLiteral("Exit"));
    QCOMPARE(action(*m_window, "hlptop")->text(), QStringLiteral("Quillmoor Help"));
    QCOMPARE(action(*m_window, "hlptop")->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(action(*m_window, "pwws")->text(), QStringLiteral("Check for updates"));
    QCOMPARE(action(*m_window, "pwws")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    QCOMPARE(action(*m_window, "about_hp")->text(), QStringLiteral("About Quillmoor"));

    // The shortcuts work while the window is active.
    m_window->activateWindow();
    // The shortcuts are pressed with the window active. opened() then holds the update-check
    // address for Ctrl+U before the help file for F1, in key order.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_U, Qt::ControlModifier);
    QTest::keyClick(m_window.get(), Qt::Key_F1);
    QCOMPARE(opened().size(), 2);
    QCOMPARE(opened().at(0), QUrl(protect::update_check_address()));
    // help.html is looked up among the program's files.
    QCOMPARE(opened().at(1), app::Desktop::urlFor(fileio::program_file(QStringLiteral("help.html"))));
}

void TestWindow::txtIn_tabMovesFocusAlongTabOrder_data()
{
    QTest::addColumn<QString>("before"); // steps run first
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");

    // Tab from txtIn goes to txtPazz, next in the tab order.
    QTest::newRow("Tab") << "" << int(Qt::Key_Tab) << "txtPazz";
    // The order wraps round: before txtIn comes the last control, the check box.
    QTest::newRow("Shift+Tab") << "" << int(Qt::Key_Backtab) << "chkPass_once";
    // The same two keys with a page shown in txtIn must still move focus rather than edit the
    // text.
    QTest::newRow("Tab, a page shown") << "select" << int(Qt::Key_Tab) << "txtPazz";
    QTest::newRow("Shift+Tab, a page shown") << "select" << int(Qt::Key_Backtab) << "chkPass_once";
}

void TestWindow::txtIn_tabMovesFocusAlongTabOrder()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(QString, focused);

    app::frmSE& w = *m_window;
    run(before);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QPlainTextEdit* box = txtIn(w);
    box->setFocus();
    QVERIFY(box->hasFocus());
    const QString text = box->toPlainText();

    // Backtab is sent with Shift, as a keyboard gives it.
    QTest::keyClick(box, Qt::Key(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    QCOMPARE(box->toPlainText(), text); // no tab character typed into the text
}

void TestWindow::controlStates_data()
{
    // Each row runs its steps, then gives the enabled state of Encrypt, Test, Save, Select File
    // and the save frame, and what txtIn shows: help, page, list, protected or closing.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<bool>("test");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("selectFile");
    QTest::addColumn<bool>("saveFrame");
    QTest::addColumn<QString>("shows");

    QTest::newRow("load step") << "" << false << false << false << true << true << "help";
    QTest::newRow("Reset") << "select,encrypt,reset" << false << false << false << true << true << "help";
    QTest::newRow("Select File, page chosen")
        << "select" << true << false << false << true << false << "page";
    // A cancelled selection still enables Encrypt and locks the save frame as a selected page
    // does, so Encrypt after it gives a protected page too.
    QTest::newRow("Select File, cancelled") << "cancel" << true << false << false << true << false << "help";
    QTest::newRow("drop of files") << "drop" << true << false << false << false << true << "list";
    QTest::newRow("drop after a cancelled selection")
        << "cancel,drop" << true << false << false << false << true << "list";
    QTest::newRow("Encrypt, single page")
        << "select,encrypt" << false << true << true << true << false << "protected";
    QTest::newRow("Encrypt, after a cancelled selection")
        << "cancel,encrypt" << false << true << true << true << false << "protected";
    // A batch run writes its pages at Encrypt, so Test and Save stay off and txtIn shows the
    // closing text.
    QTest::newRow("Encrypt, batch") << "drop,encrypt" << false << false << false << false << true
                                    << "closing";
    // A refused password resets the window, both after a selected page and after a drop.
    QTest::newRow("Encrypt, password rejected")
        << "select,badpass" << false << false << false << true << true << "help";
    QTest::newRow("Encrypt, batch password rejected")
        << "drop,badpass" << false << false << false << true << true << "help";
    QTest::newRow("Test") << "select,encrypt,test" << false << true << true << true << false << "protected";
    QTest::newRow("Save") << "select,encrypt,save" << false << true << true << true << false << "protected";
}

void TestWindow::controlStates()
{
    QFETCH(QString, steps);
    QFETCH(bool, encrypt);
    QFETCH(bool, test);
    QFETCH(bool, save);
    QFETCH(bool, selectFile);
    QFETCH(bool, saveFrame);
    QFETCH(QString, shows);

    run(steps);
    app::frmSE& w = *m_window;
    QCOMPARE(button(w, "Command1")->isEnabled(), encrypt);
    QCOMPARE(button(w, "cbTest")->isEnabled(), test);
    QCOMPARE(button(w, "cbSave")->isEnabled(), save);
    QCOMPARE(button(w, "cbSelIn")->isEnabled(), selectFile);
    QCOMPARE(child<QGroupBox>(w, "frmSave")->isEnabled(), saveFrame);
    // Reset, Close and the two decoder frames are enabled in every row.
    for (const char* always : {"cbReset", "cbCancelPass"}) {
        QVERIFY(button(w, always)->isEnabled());
    }
    QVERIFY(child<QGroupBox>(w, "frmDecrypt")->isEnabled());
    QVERIFY(child<QGroupBox>(w, "frmPrompt")->isEnabled());

    QString expected;
    if (shows == QLatin1String("help")) {
        expected = w.state().help_text;
    } else if (shows == QLatin1String("page")) {
        expected = pageText(QStringLiteral("Quiet harbour"));
    } else if (shows == QLatin1String("list")) {
        expected = path(QStringLiteral("one.htm")) + "\n" + path(QStringLiteral("two.html")) + "\n";
    } else if (shows == QLatin1String("protected")) {
        expected = w.state().protected_page;
        // A protected page must carry this marker from the encrypted output, so neither the help
        // nor the source can pass for it.
        QVERIFY(expected.contains(QLatin1String("OO00O0O")));
    } else {
        expected = closingText;
    }
    QCOMPARE(txtIn(w)->toPlainText(), expected);
}

void TestWindow::passwordRules_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("caption"); // empty: accepted
    QTest::addColumn<QString>("message");

    const QString tooShort = QStringLiteral("Password must be at least 6 characters");
    const QString letters =
        QStringLiteral("Password not accepted!\n\nEach password must contain at least one lower "
                       "case letter and at least one UPPER CASE letter");
    // Five letters with both cases are refused for length alone. That box's caption is the
    // program's name, while the letter rule's box has its own caption.
    QTest::newRow("five mixed letters") << "aBcDe"
                                        << "Quillmoor" << tooShort;
    QTest::newRow("empty") << ""
                           << "Quillmoor" << tooShort;
    QTest::newRow("lower case only") << "abcdefgh"
                                     << "Password not accepted" << letters;
    QTest::newRow("upper case only") << "ABCDEFGH"
                                     << "Password not accepted" << letters;
    // Accented letters do not count as lower or upper case here, and digits count for neither, so
    // this eight-character password fails the letter rule.
    QTest::newRow("accented letters and digits")
        << QStringLiteral("éÉàÀ1234") << "Password not accepted" << letters;
    // Six characters with one lower and one upper case letter are enough; the digits fill the
    // length.
    QTest::newRow("six: one of each among digits") << "1a2B34"
                                                   << ""
                                                   << "";
    // " a B !" is six characters only with its three spaces and "!" counted, so those count
    // towards the length, and one lower and one upper letter satisfy the rest.
    QTest::newRow("spaces and punctuation count for nothing") << " a B !"
                                                              << ""
                                                              << "";
    // 48 characters, the box's limit, are accepted.
    QTest::newRow("48 characters") << QStringLiteral("aB").repeated(24) << ""
                                   << "";
}

void TestWindow::passwordRules()
{
    QFETCH(QString, password);
    QFETCH(QString, caption);
    QFETCH(QString, message);

    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("page.htm")));
    // Ok answers the warning if one appears. NoButton is put back at once so no answer is left
    // over for a later box.
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    encrypt(w, password);
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    app::MessageBox::setNextAnswer(QMessageBox::NoButton);

    // An accepted password stays in the box and gives a protected page, with no box shown.
    if (caption.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        QVERIFY(!w.state().protected_page.isEmpty());
        QCOMPARE(txtPazz(w)->text(), password);
        return;
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].caption, caption);
    QCOMPARE(boxes[0].text, message);
    // Rejected: the box is cleared and the window reset, nothing encrypted or written.
    QCOMPARE(txtPazz(w)->text(), QString());
    QCOMPARE(txtIn(w)->toPlainText(), w.state().help_text);
    QVERIFY(w.state().protected_page.isEmpty());
    QVERIFY(w.state().source_html.isEmpty());
    QCOMPARE(filesUnder(m_dir->path()), QStringList{"page.htm"});
}

void TestWindow::selectFile_setsFolderAndName()
{
    app::frmSE& w = *m_window;
    const QString page = makePage(QStringLiteral("web/Index.htm"));
    selectFile(w, page);

    // The request the open dialog received: not a save, with an HTML filter whose details are
    // hidden.
    const app::FileDialog::Request request = app::FileDialog::lastRequest();
    QVERIFY(!request.save);
    QCOMPARE(request.title, QStringLiteral("Select file for encryption"));
    QCOMPARE(request.filter, QStringLiteral("HTML Files (*.*htm*) (*.htm *.html)"));
    QVERIFY(request.options.testFlag(QFileDialog::HideNameFilterDetails));

    QCOMPARE(w.state().in_file_path, page);
    // in_folder ends with a separator, and in_file_name is the name alone.
    QCOMPARE(w.state().in_folder, path(QStringLiteral("web/")));
    QCOMPARE(w.state().in_file_name, QStringLiteral("Index.htm"));
    QCOMPARE(child<QLineEdit>(w, "txtInFile")->text(), page);
    QCOMPARE(w.state().source_html, pageText(QStringLiteral("Quiet harbour")));

    // Select File always starts from Reset.
    txtPazz(w)->setText(goodPassword);
    // A cancelled selection still clears the password, the file name and the page read before.
    selectFile(w, QString());
    QCOMPARE(txtPazz(w)->text(), QString());
    QCOMPARE(child<QLineEdit>(w, "txtInFile")->text(), QString());
    QVERIFY(w.state().source_html.isEmpty());
    QVERIFY(w.state().in_folder.isEmpty());
}

void TestWindow::selectFile_unreadablePage_isReported()
{
    app::frmSE& w = *m_window;
    // A folder named like a page cannot be read as one, which gives a Critical box naming it.
    const QString folder = path(QStringLiteral("folder.htm"));
    QVERIFY(QDir().mkpath(folder));
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    selectFile(w, folder);

    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes[0].text.contains(folder), qPrintable(boxes[0].text));
    // No half-selected page: nothing to encrypt until a page is chosen.
    QVERIFY(!button(w, "Command1")->isEnabled());
    QCOMPARE(txtIn(w)->toPlainText(), w.state().help_text);
    QVERIFY(w.state().in_file_path.isEmpty());
}

void TestWindow::selectFile_bytesThatDoNotDecode_areShownWithAWarning()
{
    app::frmSE& w = *m_window;
    // One stray Latin-1 byte in a page that declares UTF-8: only that byte is lost.
    const QString page = path(QStringLiteral("caf\u00e9.htm"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // In these bytes, \xe9 standing alone is not valid UTF-8, while \xe2\x82\xac is the three-byte
    // form of the euro sign.
    file.write("<meta charset=\"utf-8\"><p>Caf\xe9 \xe2\x82\xac</p>");
    file.close();
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    selectFile(w, page);

    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes[0].text.contains(page) && boxes[0].text.contains(QStringLiteral("U+FFFD")),
             qPrintable(boxes[0].text));
    // The page is still selected: the stray byte becomes U+FFFD, the euro sign decodes, and the
    // warning names both the page and U+FFFD.
    QCOMPARE(w.state().source_html, QStringLiteral("<meta charset=\"utf-8\"><p>Caf\ufffd \u20ac</p>"));
    QCOMPARE(w.state().in_file_path, page);
}

void TestWindow::singlePage_showsPageWritesNothingAndLatchesOptions()
{
    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("page.htm"), QStringLiteral("Lantern gallery")));
    encrypt(w);

    // A single-page run only shows the protected page. Nothing is written beside the source, whose
    // folder still holds page.htm alone, and the source words no longer appear.
    const QString page = w.state().protected_page;
    QCOMPARE(txtIn(w)->toPlainText(), page);
    QVERIFY(page.contains(QLatin1String("OO00O0O")));
    QVERIFY(!page.contains(QLatin1String("Lantern")));
    // With the default options the page calls se.js to decode and asks with a JavaScript prompt;
    // these are kept in state as the run's options.
    QVERIFY(page.contains(QLatin1String("se.js")));
    QCOMPARE(filesUnder(m_dir->path()), QStringList{"page.htm"});
    QVERIFY(w.state().use_js_prompt);
    QVERIFY(!w.state().decode_inline);
    QVERIFY(app::MessageBox::takeShown().isEmpty());
    // No override cursor is left once the run ends.
    QVERIFY(!QApplication::overrideCursor());

    // Options changed after the run change nothing until the next run.
    child<QRadioButton>(w, "opt_inHTML")->click();
    child<QRadioButton>(w, "opt_pwdBox")->click();
    QVERIFY(w.state().use_js_prompt);
    QVERIFY(!w.state().decode_inline);
    // Test writes se.js and the test page beside the source. The page written is the one shown,
    // made with the options in force at Encrypt.
    button(w, "cbTest")->click();
    QVERIFY(QFile::exists(path(QStringLiteral("se.js"))));
    const fileio::ReadResult test = fileio::read_text_file(path(QStringLiteral("tmp0812SE.htm")));
    QVERIFY(test.ok());
    QCOMPARE(test->text.trimmed(), page.trimmed());
}

void TestWindow::singlePage_ignoresTextTypedIntoTxtIn()
{
    app::frmSE& w = *m_window;
    const QString source = makePage(QStringLiteral("page.htm"));
    selectFile(w, source);
    encrypt(w);
    const QString first = w.state().protected_page;

    // The second run selects the source again and puts other text in txtIn. Its protected page
    // must equal the first one exactly, so txtIn's text plays no part.
    selectFile(w, source);
    txtIn(w)->setPlainText(QStringLiteral("something else entirely.htm"));
    encrypt(w);
    QCOMPARE(w.state().protected_page, first);
}

void TestWindow::wrapMode_wordsForTextAnywhereForProtectedPage()
{
    app::frmSE& w = *m_window;
    QPlainTextEdit* box = txtIn(w);
    const auto words = QTextOption::WrapAtWordBoundaryOrAnywhere;
    // The help text wraps at words, falling back to wrapping anywhere only for a word longer than
    // a line.
    QCOMPARE(box->wordWrapMode(), words); // the help text
    QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    selectFile(w,
               makePage(QStringLiteral("page.htm"), QStringLiteral("Lorem ipsum dolor sit amet adipiscing")));
    QCOMPARE(box->wordWrapMode(), words);
    encrypt(w);
    QCOMPARE(box->toPlainText(), w.state().protected_page);
    // A protected page wraps anywhere.
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAnywhere);

    // A word is never cut while it fits on a line: the shown source keeps "adipiscing" whole.
    selectFile(w, makePage(QStringLiteral("long.htm"), QStringLiteral("adipiscing ").repeated(200)));
    // 200 copies of "adipiscing " make one paragraph of 2,200 characters, wrapped over many lines.
    QCOMPARE(box->wordWrapMode(), words);
    // The repaint lays the paragraph out, so the layout's lines can be counted.
    box->viewport()->repaint();
    const QTextBlock last = box->document()->lastBlock();
    // More than five lines, so several line ends are checked.
    QVERIFY(last.layout()->lineCount() > 5);
    // Every line but the last must end on a whole word, with or without its space.
    for (int i = 0; i < last.layout()->lineCount() - 1; ++i) {
        const QTextLine line = last.layout()->lineAt(i);
        const QString shown = last.text().mid(line.textStart(), line.textLength());
        QVERIFY2(shown.endsWith(QLatin1String("adipiscing ")) || shown.endsWith(QLatin1String("adipiscing")),
                 qPrintable(shown));
    }

    // Reset brings word wrapping back.
    button(w, "cbReset")->click();
    QCOMPARE(box->wordWrapMode(), words);
}

// A line of megabytes is laid out whole before any of it shows: the box cuts long lines for the
// screen only, and gives the text back whole.
void TestWindow::txtIn_longLinesShownInPiecesGiveTheTextBack()
{
    // A box on its own, outside any window.
    app::FileDropEdit box;
    const qsizetype piece = app::FileDropEdit::pieceLength;
    // "head\r\n" puts the A run at offset 5 of the held text. The C run is exactly one piece long,
    // and the B run one character over.
    const QString text = QStringLiteral("head\r\n") + QString(2 * piece + 100, u'A') +
                         QStringLiteral("\r\nshort line\n") + QString(piece, u'C') + QStringLiteral("\n") +
                         QString(piece + 1, u'B');
    box.showText(text);
    // head, A in three pieces, the short line, C whole, B in two pieces.
    QCOMPARE(box.document()->blockCount(), 8);
    // length() counts the block's separator, hence the minus one. A line of exactly pieceLength
    // stays one block, so only longer lines are cut.
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        QVERIFY(block.length() - 1 <= piece);
    QString asTheBoxHoldsIt = text;
    // The box holds line ends as "\n", so each CR LF pair comes back as one "\n".
    asTheBoxHoldsIt.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QCOMPARE(box.shownText(), asTheBoxHoldsIt);

    // A selection across an added break copies without it.
    QTextCursor cursor(box.document());
    // The break added after the first piece sits at position 5 + piece. The selection runs from
    // three A's before it to three after, counting the break as one position, and copies six A's
    // with no break between them.
    cursor.setPosition(5 + piece - 3);
    cursor.setPosition(5 + piece + 1 + 3, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
    box.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("AAAAAA"));
    // ... and one from the start of the text to its end gives it all.
    box.selectAll();
    box.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), asTheBoxHoldsIt);

    // Once edited, the box holds what it shows.
    cursor.movePosition(QTextCursor::End);
    // After an edit, shownText gives toPlainText as it is, so the added breaks are then part of
    // the text.
    cursor.insertText(QStringLiteral("!"));
    QCOMPARE(box.shownText(), box.toPlainText());

    // Text without long lines is held as given.
    box.showText(QStringLiteral("a\nb"));
    QCOMPARE(box.document()->blockCount(), 2);
    QCOMPARE(box.shownText(), QStringLiteral("a\nb"));

    // A character outside the first plane, where a cut would fall, stays whole on screen.
    const QString wide = QString(piece - 1, u'D') + QString::fromUcs4(U"\U0001F600") + QString(piece, u'E');
    box.showText(wide);
    QCOMPARE(box.shownText(), wide);
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        QVERIFY(block.text().isEmpty() || !block.text().front().isLowSurrogate());
}

void TestWindow::txtIn_largeProtectedPageShownInPieces()
{
    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("page.htm"), QStringLiteral("Lantern gallery ").repeated(2000)));
    encrypt(w);
    auto* box = qobject_cast<app::FileDropEdit*>(txtIn(w));
    QVERIFY(box);
    // The protected form of a 32,000-character page fills more than two blocks, yet shownText
    // gives it back whole and it wraps anywhere.
    QVERIFY(box->document()->blockCount() > 2);
    QCOMPARE(box->shownText(), w.state().protected_page);
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAnywhere);
}

void TestWindow::textWrapMode_data()
{
    // mode holds a QTextOption::WrapMode as an int.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");

    const int words = QTextOption::WrapAtWordBoundaryOrAnywhere;
    const int anywhere = QTextOption::WrapAnywhere;
    const QString base64ish = QStringLiteral(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg/");
    QTest::newRow("prose") << QStringLiteral("Lorem ipsum dolor sit amet.\n").repeated(5000) << words;
    QTest::newRow("empty") << QString() << words;
    // A run of 4,000 characters still wraps at words.
    QTest::newRow("run of 4,000 characters") << QString(4000, QLatin1Char('a')) << words;
    // A run of many thousands is slow to wrap at words: the layout would take seconds.
    QTest::newRow("run of 100,000 characters")
        << QStringLiteral("<p>Text</p><img src=\"data:,") + QString(100000, QLatin1Char('A')) +
               QStringLiteral("\">")
        << anywhere;
    // A long run after a first screen of ordinary lines still selects wrapping anywhere, so the
    // whole text decides, not just its start.
    QTest::newRow("long run after a normal first screen")
        << QStringLiteral("Lorem ipsum dolor.\n").repeated(200) + QString(100000, QLatin1Char('F'))
        << anywhere;
    // Five runs of 6,000 characters separated by spaces in one paragraph wrap anywhere. The same
    // runs each on a line of their own wrap at words.
    QTest::newRow("many mid-length runs in one paragraph")
        << (QString(6000, QLatin1Char('x')) + QLatin1Char(' ')).repeated(5) << anywhere;
    QTest::newRow("the same runs on lines of their own")
        << (QString(6000, QLatin1Char('x')) + QLatin1Char('\n')).repeated(5) << words;
    // Slashes and plus signs let the layout break base64 text, so it wraps at words quickly.
    QTest::newRow("base64 image with slashes") << base64ish.repeated(3000) << words;
    // CR LF ends a line as "\n" does: twenty runs of 5,000 separated by it wrap at words.
    QTest::newRow("runs broken by CR LF")
        << (QString(5000, QLatin1Char('y')) + QStringLiteral("\r\n")).repeated(20) << words;
}

void TestWindow::textWrapMode()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QCOMPARE(int(app::textWrapMode(text)), mode);
}

void TestWindow::dragOver_data()
{
    QTest::addColumn<QString>("shown"); // "help": the help text
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<bool>("accepted");

    // Dragged files are taken over the help text. Plain text, a web address, or files mixed with a
    // web address are refused.
    QTest::newRow("files over the help text") << "help"
                                              << "files" << true;
    QTest::newRow("text over the help text") << "help"
                                             << "text" << false;
    QTest::newRow("web address over the help text") << "help"
                                                    << "web" << false;
    QTest::newRow("files and a web address") << "help"
                                             << "mixed" << false;
    // Over other text, a drag is taken only when ".htm", in any case, starts at the fifth
    // character or later. In "C:\a.htm" the dot is fifth and the drag is taken; in "C:\.htm" it is
    // fourth and the drag is refused; "abcd.HTM" has its dot at five and is taken.
    QTest::newRow("list, .htm at 5") << "C:\\a.htm\n"
                                     << "files" << true;
    QTest::newRow("list, .htm at 4") << "C:\\.htm\n"
                                     << "files" << false;
    QTest::newRow("upper case .HTM at 5") << "abcd.HTM"
                                          << "files" << true;
    QTest::newRow("no .htm") << "/home/user/page.txt"
                             << "files" << false;
    // Empty text, the help text with one character added, and the closing text are all refused.
    QTest::newRow("empty text") << ""
                                << "files" << false;
    QTest::newRow("help text changed by one character") << "help+"
                                                        << "files" << false;
    QTest::newRow("closing text") << closingText << "files" << false;
}

void TestWindow::dragOver()
{
    QFETCH(QString, shown);
    QFETCH(QString, dragged);
    QFETCH(bool, accepted);

    app::frmSE& w = *m_window;
    // help+ adds one space to the help text, so it no longer matches exactly.
    if (shown == QLatin1String("help+")) {
        txtIn(w)->setPlainText(w.state().help_text + QLatin1Char(' '));
    } else if (shown != QLatin1String("help")) {
        txtIn(w)->setPlainText(shown);
    }
    const QString page = path(QStringLiteral("a.htm"));
    // The dragged data: a local file list, the path as plain text, or a web address, with the
    // local page put first for the mixed row.
    std::unique_ptr<QMimeData> data;
    if (dragged == QLatin1String("files")) {
        data = fileList({page});
    } else if (dragged == QLatin1String("text")) {
        data = plainText(page);
    } else {
        data = std::make_unique<QMimeData>();
        QList<QUrl> urls{QUrl(QStringLiteral("https://example.org/a.htm"))};
        if (dragged == QLatin1String("mixed")) {
            urls.prepend(QUrl::fromLocalFile(page));
        }
        data->setUrls(urls);
    }
    // fixture:: is written out because the test's own member dragOver would otherwise be found
    // first.
    QCOMPARE(fixture::dragOver(w, data.get()), accepted);
}

void TestWindow::drop_listsPagesInOrderAndAppends()
{
    app::frmSE& w = *m_window;
    const QString a = path(QStringLiteral("a.HTML"));
    const QString b = path(QStringLiteral("b.htm"));
    // The pages need not exist, since only names are listed. c.txt and d.shtml are left out,
    // a.HTML is kept despite its case, and the drop order is kept, with each path followed by
    // "\n".
    QVERIFY(dragAndDrop(w, {a, b, path(QStringLiteral("c.txt")), path(QStringLiteral("d.shtml"))}));
    QCOMPARE(txtIn(w)->toPlainText(), a + "\n" + b + "\n");
    QCOMPARE(w.state().drop_list, a + "\n" + b + "\n");
    // A drop switches to list mode: Select File is locked and Encrypt is enabled.
    QVERIFY(w.state().multi_mode);
    QVERIFY(!button(w, "cbSelIn")->isEnabled());
    QVERIFY(button(w, "Command1")->isEnabled());

    // A second drop appends; a page dropped twice is listed twice.
    QVERIFY(dragAndDrop(w, {b}));
    QCOMPARE(txtIn(w)->toPlainText(), a + "\n" + b + "\n" + b + "\n");

    // Reset empties the list and leaves list mode.
    button(w, "cbReset")->click();
    QVERIFY(w.state().drop_list.isEmpty());
    QVERIFY(!w.state().multi_mode);
    QVERIFY(button(w, "cbSelIn")->isEnabled());
}

void TestWindow::openPages_onePageIsSelectedSeveralAreDropped()
{
    app::frmSE& w = *m_window;
    // One page: as Select File with it, whatever the window showed before.
    txtPazz(w)->setText(goodPassword);
    // A password is set first to show that opening one page starts from Reset and clears it.
    const QString page = makePage(QStringLiteral("web/Opened.HTM"), QStringLiteral("Opened by name"));
    w.openPages({page});
    QVERIFY(app::MessageBox::takeShown().isEmpty());
    QCOMPARE(w.state().in_file_path, page);
    QCOMPARE(w.state().in_file_name, QStringLiteral("Opened.HTM"));
    QCOMPARE(w.state().source_html, pageText(QStringLiteral("Opened by name")));
    QCOMPARE(txtIn(w)->toPlainText(), w.state().source_html);
    QVERIFY(!w.state().multi_mode);
    QVERIFY(button(w, "Command1")->isEnabled());
    // A single page locks the save frame, as Select File does.
    QVERIFY(!child<QGroupBox>(w, "frmSave")->isEnabled());
    QCOMPARE(txtPazz(w)->text(), QString()); // started from Reset

    // Several pages: listed as a drop; what is not a page is named in a warning and left out.
    const QString a = makePage(QStringLiteral("a.htm"));
    const QString b = makePage(QStringLiteral("b.html"));
    // style.css is never made. It is left out by name and named in the one warning.
    const QString css = path(QStringLiteral("style.css"));
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    w.openPages({a, css, b});
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes[0].text.contains(css), qPrintable(boxes[0].text));
    QVERIFY(w.state().multi_mode);
    QCOMPARE(w.state().drop_list, a + "\n" + b + "\n");
    QVERIFY(w.state().in_file_path.isEmpty());
    QVERIFY(button(w, "Command1")->isEnabled());

    // A page that cannot be read is reported as Select File reports it; nothing is selected.
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    // missing.htm is never made, so reading it fails.
    w.openPages({path(QStringLiteral("missing.htm"))});
    QCOMPARE(app::MessageBox::takeShown().size(), 1);
    // After the failure, Encrypt is off and no page is kept.
    QVERIFY(!button(w, "Command1")->isEnabled());
    QVERIFY(w.state().in_file_path.isEmpty());
}

void TestWindow::drop_withoutPages_entersListModeThenRefuses()
{
    app::frmSE& w = *m_window;
    // A drop with no page still enters list mode, with an empty list and Encrypt enabled.
    QVERIFY(dragAndDrop(w, {path(QStringLiteral("notes.txt"))}));
    QVERIFY(w.state().multi_mode);
    QCOMPARE(txtIn(w)->toPlainText(), QString());
    QVERIFY(!button(w, "cbSelIn")->isEnabled());
    QVERIFY(button(w, "Command1")->isEnabled());
    // The next drag over the now empty txtIn is refused, as the "empty text" row of dragOver
    // shows.
    QVERIFY(!dragAndDrop(w, {path(QStringLiteral("a.htm"))}));
}

void TestWindow::drop_ofText_changesNothing()
{
    app::frmSE& w = *m_window;
    const auto data = plainText(path(QStringLiteral("a.htm")));
    // Plain text dropped leaves the help text, the mode and Select File as they were.
    drop(w, data.get());
    QVERIFY(!w.state().multi_mode);
    QCOMPARE(txtIn(w)->toPlainText(), w.state().help_text);
    QVERIFY(button(w, "cbSelIn")->isEnabled());
}

void TestWindow::drop_ontoSelectedPage_replacesIt()
{
    app::frmSE& w = *m_window;
    // The page's own text holds ".htm" late enough to take a drop.
    selectFile(w, makePage(QStringLiteral("page.htm"), QStringLiteral("see other.htm")));
    // x.htm need not exist. The drop replaces the shown page with a one-line list and unlocks the
    // save frame.
    const QString dropped = path(QStringLiteral("x.htm"));
    QVERIFY(dragAndDrop(w, {dropped}));
    QCOMPARE(txtIn(w)->toPlainText(), dropped + "\n");
    QVERIFY(w.state().multi_mode);
    QVERIFY(child<QGroupBox>(w, "frmSave")->isEnabled());
}

void TestWindow::test_replacesPreviousPageAndCloseRemovesIt()
{
    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("first/page.htm")));
    encrypt(w);
    // Test twice opens the same test page twice, rewritten in place beside the source with se.js.
    button(w, "cbTest")->click();
    button(w, "cbTest")->click();
    const QString firstTest = path(QStringLiteral("first/tmp0812SE.htm"));
    QCOMPARE(opened(), QList<QUrl>({QUrl::fromLocalFile(firstTest), QUrl::fromLocalFile(firstTest)}));
    QCOMPARE(filesUnder(path(QStringLiteral("first"))), QStringList({"page.htm", "se.js", "tmp0812SE.htm"}));

    // The next test, from another folder, deletes the previous test page.
    selectFile(w, makePage(QStringLiteral("second/page.htm")));
    // The second page keeps its decoder in the HTML, so its folder gets no se.js.
    child<QRadioButton>(w, "opt_inHTML")->click();
    encrypt(w);
    button(w, "cbTest")->click();
    // The first folder's test page is deleted, but the se.js written with it stays.
    QVERIFY(!QFile::exists(firstTest));
    QVERIFY(QFile::exists(path(QStringLiteral("first/se.js"))));
    QCOMPARE(filesUnder(path(QStringLiteral("second"))), QStringList({"page.htm", "tmp0812SE.htm"}));
    QVERIFY(app::MessageBox::takeShown().isEmpty());

    // Closing the window removes the last test page, and only that.
    QVERIFY(w.close());
    QCOMPARE(filesUnder(path(QStringLiteral("second"))), QStringList({"page.htm"}));
    QCOMPARE(filesUnder(path(QStringLiteral("first"))), QStringList({"page.htm", "se.js"}));
}

void TestWindow::test_failedWrite_isReportedNotOpened()
{
    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("gone/page.htm")));
    encrypt(w);
    // The source's folder is removed after Encrypt, so the test page cannot be written.
    QVERIFY(QDir(path(QStringLiteral("gone"))).removeRecursively());

    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    button(w, "cbTest")->click();
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.contains(QLatin1String("tmp0812SE.htm")), qPrintable(boxes[0].text));
    // Nothing is opened, and Test stays enabled for another try.
    QVERIFY(opened().isEmpty());
    QVERIFY(button(w, "cbTest")->isEnabled());
}

void TestWindow::test_neverReplacesSourceNamedLikeTestPage()
{
    app::frmSE& w = *m_window;
    // The source itself has the test page's name. Test refuses with one box and opens nothing, and
    // closing the window must leave the source's bytes as they were.
    const QString source = makePage(QStringLiteral("tmp0812SE.htm"));
    const QByteArray original = bytesOf(source);
    selectFile(w, source);
    encrypt(w);
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    button(w, "cbTest")->click();
    QCOMPARE(app::MessageBox::takeShown().size(), 1);
    QVERIFY(opened().isEmpty());

    QVERIFY(w.close());
    QCOMPARE(bytesOf(source), original);
}

void TestWindow::save_proposedName_data()
{
    QTest::addColumn<QString>("source"); // relative to the test folder
    QTest::addColumn<QString>("proposed");

    // Each ".htm" in the name, matched in lower case, gets "_SE" before it. "a.htm.htm" has two
    // and gives "a_SE.htm_SE.htm", while "PAGE.HTM" and "page.xhtm" have none and are proposed
    // unchanged.
    QTest::newRow("page.htm") << "page.htm"
                              << "page_SE.htm";
    QTest::newRow("page.html") << "page.html"
                               << "page_SE.html";
    QTest::newRow("PAGE.HTM proposes itself") << "PAGE.HTM"
                                              << "PAGE.HTM";
    QTest::newRow("a.htm.htm") << "a.htm.htm"
                               << "a_SE.htm_SE.htm";
    QTest::newRow("no .htm in the name") << "page.xhtm"
                                         << "page.xhtm";
    // Only the file name changes; a folder whose name holds ".htm" is kept as it is.
    QTest::newRow("folder holding .htm") << "site.htm/page.htm"
                                         << "site.htm/page_SE.htm";
}

void TestWindow::save_proposedName()
{
    QFETCH(QString, source);
    QFETCH(QString, proposed);

    app::frmSE& w = *m_window;
    selectFile(w, makePage(source));
    encrypt(w);
    // An empty name cancels the dialog, so only the request is examined.
    app::FileDialog::setNextFileName(QString());
    button(w, "cbSave")->click();

    const app::FileDialog::Request request = app::FileDialog::lastRequest();
    QVERIFY(request.save);
    QCOMPARE(request.title, QStringLiteral("Save encrypted file"));
    QCOMPARE(request.filter, QStringLiteral(" *.* (*)"));
    // The dialog keeps its own overwrite confirmation.
    QVERIFY(!request.options.testFlag(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(request.proposed, path(proposed));
    // A name without ".htm" is proposed unchanged in the folder given.
    QCOMPARE(app::frmSE::proposedSaveName(QStringLiteral("/x/"), QStringLiteral("notes.txt")),
             QStringLiteral("/x/notes.txt"));
}

void TestWindow::save_cancel_writesNothing()
{
    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("page.htm")));
    encrypt(w);
    app::FileDialog::setNextFileName(QString());
    button(w, "cbSave")->click();
    // A cancelled Save writes nothing, shows no box, and leaves Save enabled to try again.
    QCOMPARE(filesUnder(m_dir->path()), QStringList{"page.htm"});
    QVERIFY(app::MessageBox::takeShown().isEmpty());
    QVERIFY(button(w, "cbSave")->isEnabled());
}

void TestWindow::save_decodingScriptPlacement_data()
{
    QTest::addColumn<bool>("decodeInline");
    QTest::addColumn<bool>("folderHasScript");
    QTest::addColumn<QStringList>("written");

    // With the decoder kept outside, Save writes se.js beside the page in the chosen folder. An
    // se.js already there is kept, and inline decoding writes the page alone.
    QTest::newRow("external, other folder without se.js")
        << false << false << QStringList{"out.htm", "se.js"};
    QTest::newRow("external, other folder keeps its se.js")
        << false << true << QStringList{"out.htm", "se.js"};
    QTest::newRow("inline") << true << false << QStringList{"out.htm"};
}

void TestWindow::save_decodingScriptPlacement()
{
    QFETCH(bool, decodeInline);
    QFETCH(bool, folderHasScript);
    QFETCH(QStringList, written);

    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("source/page.htm")));
    if (decodeInline) {
        child<QRadioButton>(w, "opt_inHTML")->click();
    }
    encrypt(w);
    QVERIFY(QDir().mkpath(path(QStringLiteral("other"))));
    // The folder's own se.js, compared byte for byte after the save.
    const QByteArray ownScript("// the folder's own se.js\r\n");
    if (folderHasScript) {
        QVERIFY(writeBytes(path(QStringLiteral("other/se.js")), ownScript));
    }
    app::FileDialog::setNextFileName(path(QStringLiteral("other/out.htm")));
    // The Ok answer is queued only where the warning about an existing se.js is expected.
    if (folderHasScript)
        app::MessageBox::setNextAnswer(QMessageBox::Ok);
    button(w, "cbSave")->click();

    QCOMPARE(filesUnder(path(QStringLiteral("other"))), written);
    // The source folder is left as it was.
    QCOMPARE(filesUnder(path(QStringLiteral("source"))), QStringList{"page.htm"});
    const fileio::ReadResult saved = fileio::read_text_file(path(QStringLiteral("other/out.htm")));
    QCOMPARE(saved->text.trimmed(), w.state().protected_page.trimmed());
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    if (folderHasScript) {
        QCOMPARE(bytesOf(path(QStringLiteral("other/se.js"))), ownScript);
        // Kept, but it is no decoder the page can call: the user is told, once.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QVERIFY2(boxes[0].text.contains(QDir::toNativeSeparators(path(QStringLiteral("other/se.js")))),
                 qPrintable(boxes[0].text));
    } else {
        // Where the decoder is kept outside, the new se.js holds the state's decode_script.
        if (!decodeInline)
            QCOMPARE(fileio::read_text_file(path(QStringLiteral("other/se.js")))->text.trimmed(),
                     w.state().decode_script.trimmed());
        QVERIFY(boxes.isEmpty());
    }
}

void TestWindow::save_overSource_keepsBackup()
{
    app::frmSE& w = *m_window;
    const QString source = makePage(QStringLiteral("PAGE.HTM"));
    const QByteArray original = bytesOf(source);
    selectFile(w, source);
    // Inline decoding, so saving over the source writes the page alone.
    child<QRadioButton>(w, "opt_inHTML")->click();
    encrypt(w);
    app::FileDialog::setNextFileName(source);
    button(w, "cbSave")->click();

    // The first save over the source keeps the original bytes as source + ".bak".
    QCOMPARE(bytesOf(source + ".bak"), original);
    QCOMPARE(fileio::read_text_file(source)->text.trimmed(), w.state().protected_page.trimmed());
    QVERIFY(app::MessageBox::takeShown().isEmpty());

    // Saving over it again would back up the protected page over the only copy of the original.
    const QByteArray protectedOnce = bytesOf(source);
    app::FileDialog::setNextFileName(source);
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    button(w, "cbSave")->click();
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("already a protected page")),
             qPrintable(boxes.first().text));
    // After the refusal, both the backup and the protected page are unchanged.
    QCOMPARE(bytesOf(source + ".bak"), original);
    QCOMPARE(bytesOf(source), protectedOnce);
}

void TestWindow::save_failedWrite_isReported()
{
    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("page.htm")));
    encrypt(w);
    // missing is never created, so the write fails with a Critical box naming the target, and
    // nothing is written.
    const QString target = path(QStringLiteral("missing/out.htm"));
    app::FileDialog::setNextFileName(target);
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    button(w, "cbSave")->click();

    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes[0].text.contains(target), qPrintable(boxes[0].text));
    QCOMPARE(filesUnder(m_dir->path()), QStringList{"page.htm"});
}

void TestWindow::about_singleModelessInstance()
{
    // Collects the visible top-level About boxes.
    auto aboutBoxes = [] {
        QList<app::frmAbout*> found;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<app::frmAbout*>(top); box && box->isVisible()) {
                found.append(box);
            }
        }
        return found;
    };
    // Two triggers still give one box.
    action(*m_window, "about_hp")->trigger();
    action(*m_window, "about_hp")->trigger();
    const QList<app::frmAbout*> boxes = aboutBoxes();
    QCOMPARE(boxes.size(), 1);
    // QPointer becomes null once the box is deleted. Delete-on-close deletes it later through the
    // event loop, which is why QTRY_VERIFY waits for that below.
    QPointer<app::frmAbout> box = boxes.first();
    // Without a parent and without modality, the box lives on after the main window closes.
    QVERIFY(!box->parentWidget());
    QVERIFY(!box->isModal());
    QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));

    // The main window stays usable and can close while the About box stays.
    QVERIFY(m_window->close());
    QVERIFY(box && box->isVisible());

    // Its web-site label opens the update-check address.
    auto* site = box->findChild<QLabel*>(QStringLiteral("Label5"));
    QVERIFY(site);
    QTest::mouseClick(site, Qt::LeftButton);
    QCOMPARE(opened(), QList<QUrl>{QUrl(protect::update_check_address())});
    box->close();
    QTRY_VERIFY(!box);

    // Closed, a new one is made.
    m_window->show();
    // With the main window shown again, a new trigger makes a fresh box.
    action(*m_window, "about_hp")->trigger();
    QCOMPARE(aboutBoxes().size(), 1);
}

void TestWindow::updateCheck_andHelp_openTheirAddresses()
{
    // Update check, then help, in that order in opened().
    action(*m_window, "pwws")->trigger();
    action(*m_window, "hlptop")->trigger();
    QCOMPARE(opened().size(), 2);
    QVERIFY(protect::update_check_address().endsWith(QLatin1String("/update/up_check.php?cver=420")));
    QCOMPARE(opened().at(0), QUrl(protect::update_check_address()));
    // The help page is opened by its absolute path.
    QCOMPARE(opened().at(1).toLocalFile(), QFileInfo(fileio::program_file("help.html")).absoluteFilePath());
    QVERIFY(app::MessageBox::takeShown().isEmpty());
}

void TestWindow::save_overSourceEditedAfterSelect_isRefused_data()
{
    QTest::addColumn<QByteArray>("edited");
    // Each row writes the source again after Encrypt: with other text, empty, or with different
    // text of the same length, so the refusal in the last row cannot come from the size alone.
    QTest::newRow("edited") << pageText(QStringLiteral("a new paragraph")).toUtf8();
    QTest::newRow("emptied") << QByteArray();
    QTest::newRow("sameLengthOtherText") << pageText(QStringLiteral("page tExt")).toUtf8();
}

void TestWindow::save_overSourceEditedAfterSelect_isRefused()
{
    QFETCH(QByteArray, edited);
    app::frmSE& w = *m_window;
    const QString source = makePage(QStringLiteral("page.htm"), QStringLiteral("page text"));
    selectFile(w, source);
    encrypt(w);
    // Edited in another program between Encrypt and Save.
    QVERIFY(writeBytes(source, edited));
    app::FileDialog::setNextFileName(source);
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    button(w, "cbSave")->click();

    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes[0].text.contains(QStringLiteral("changed after it was read; nothing was replaced")),
             qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(QDir::toNativeSeparators(source)), qPrintable(boxes[0].text));
    // The edited bytes remain, no .bak was made and no se.js was written.
    QCOMPARE(bytesOf(source), edited);
    QVERIFY(!QFileInfo::exists(source + ".bak"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("se.js"))));
}

void TestWindow::save_besideAnEmptySeJs_warnsAndKeepsIt()
{
    app::frmSE& w = *m_window;
    selectFile(w, makePage(QStringLiteral("page.htm")));
    encrypt(w); // the decoding script in se.js, the default
    QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    // An empty se.js is already in the target folder.
    QVERIFY(writeBytes(path(QStringLiteral("out/se.js")), QByteArray()));
    app::FileDialog::setNextFileName(path(QStringLiteral("out/saved.htm")));
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    button(w, "cbSave")->click();

    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes[0].text.contains(QDir::toNativeSeparators(path(QStringLiteral("out/se.js")))) &&
                 boxes[0].text.contains(QStringLiteral("it is empty")) &&
                 boxes[0].text.contains(QStringLiteral("will not open")),
             qPrintable(boxes[0].text));
    // The page is saved anyway, and the empty se.js is left untouched.
    QVERIFY(QFileInfo::exists(path(QStringLiteral("out/saved.htm"))));
    QCOMPARE(bytesOf(path(QStringLiteral("out/se.js"))), QByteArray());
}

void TestWindow::singlePage_scriptOrLinkLeftInPlace_isWarned_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("said");
    // A script closed with "</script >" and links whose tags span lines are left in place, and the
    // warning names the page. The tidy page, with an abbr element, a bare href and a plain script,
    // gives no box.
    QTest::newRow("scriptEndWithSpace") << QByteArray("<p>a</p><script>alert(1)</script ><p>b</p>")
                                        << QStringLiteral("its scripts were left in place");
    QTest::newRow("docBookLinks") << QByteArray("<p>See <A\nHREF=\"x.html\"\n>x</A\n>.</p>")
                                  << QStringLiteral("its links were left in place");
    QTest::newRow("tidy") << QByteArray("<p>a <abbr>b</abbr> <a href=x>c</a></p><script>d</script>")
                          << QString();
}

void TestWindow::singlePage_scriptOrLinkLeftInPlace_isWarned()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, said);
    app::frmSE& w = *m_window;
    const QString source = path(QStringLiteral("page.htm"));
    QVERIFY(writeBytes(source, page));
    selectFile(w, source);
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    encrypt(w);

    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    // Warned or not, the run gives a protected page and Save is enabled.
    QVERIFY(!w.state().protected_page.isEmpty());
    QVERIFY(button(w, "cbSave")->isEnabled());
    if (said.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes[0].text.contains(said) && boxes[0].text.contains(QDir::toNativeSeparators(source)),
             qPrintable(boxes[0].text));
}

void TestWindow::selectFile_pageAboveTheSizeLimit_isRefused()
{
    app::frmSE& w = *m_window;
    const QString source = makePage(QStringLiteral("big.htm"), QString(300, QLatin1Char('x')));
    // The limit is set to 200 for the 300-character page, then set back to 0 right after the
    // selection, before any check can stop the test early. That way the lowered limit is not left
    // for later tests.
    protect::set_page_size_limit(200);
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    selectFile(w, source);
    protect::set_page_size_limit(0);

    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes[0].text.contains(QDir::toNativeSeparators(source)) &&
                 boxes[0].text.contains(QStringLiteral("above the limit")),
             qPrintable(boxes[0].text));
    // The refused page is not read into state, and Encrypt stays off.
    QVERIFY(w.state().source_html.isEmpty());
    QVERIFY(!button(w, "Command1")->isEnabled());
}

void TestWindow::reset_hidesThePasswordShownWithTheEye()
{
    app::frmSE& w = *m_window;
    QLineEdit* box = txtPazz(w);
    QAction* eye = action(w, "showPazz");
    box->setText(goodPassword);
    eye->trigger();
    QCOMPARE(box->echoMode(), QLineEdit::Normal);

    // Reset masks the box again and unchecks the eye, whose tooltip then offers to show the
    // password.
    button(w, "cbReset")->click();
    QCOMPARE(box->echoMode(), QLineEdit::Password);
    QVERIFY(!eye->isChecked());
    QCOMPARE(eye->toolTip(), QStringLiteral("Show password"));
    // One press of the eye shows the next password again.
    eye->trigger();
    QCOMPARE(box->echoMode(), QLineEdit::Normal);
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
