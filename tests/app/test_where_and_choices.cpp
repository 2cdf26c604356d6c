// SPDX-License-Identifier: MIT
// What the window says of where it wrote (a bar at its foot with a button that opens the folder), a folder
// dropped on it (the site dialog opens with it), and the choices it keeps between runs.

#include "WindowFixture.h"
#include "app/ResultBar.h"
#include "app/SiteDialog.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

using namespace fixture;

// Each test works on a window and a folder opened anew in init and closed in cleanup, so the paths
// built with path() belong to that test alone.
class TestWhereAndChoices : public QObject, public WindowAndFolder
{
    Q_OBJECT

private slots:
    void initTestCase() { catchDesktop(); }
    // opened() and the record of shown message boxes are emptied before each test, so every
    // comparison made against them counts only what that test's own steps caused.
    void init()
    {
        openWindowAndFolder();
        opened().clear();
        app::MessageBox::takeShown();
    }
    void cleanup() { closeWindowAndFolder(); }

    void batch_namesWhereItWroteAndOpensIt_data();
    void batch_namesWhereItWroteAndOpensIt();
    void save_namesTheFileAndOpensItsFolder();
    void droppedFolders_openTheSiteDialog_data();
    void droppedFolders_openTheSiteDialog();
    void choices_returnAfterRestartWithoutThePassword();

private:
    // Expected folder URLs carry a trailing slash, and QUrl::fromLocalFile keeps it. For example,
    // "a/SE" becomes path("a/SE") + "/", so it matches only a folder URL written the same way.
    QString folderUrlPath(const QString& relative) const { return path(relative) + u'/'; }
};

namespace {

QToolButton* openButton(app::frmSE& w)
{
    return child<QToolButton>(w, "openResult");
}

// Where txtIn is in the window: the controls above the bar never move for it.
QPoint inputPlace(app::frmSE& w)
{
    // Maps txtIn's origin into the window's own coordinates. The value therefore ignores where the
    // window sits on screen and changes only if something above txtIn inside the window moves.
    return txtIn(w)->mapTo(&w, QPoint());
}

} // namespace

// Each row drops pages, picks a save behaviour and lists the folders the bar must name, in the
// order they were first written to. Pages in a, b and a again give a/SE and b/SE once each.
void TestWhereAndChoices::batch_namesWhereItWroteAndOpensIt_data()
{
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QStringList>("folders"); // where the pages went, as the bar names them

    QTest::newRow("one folder, SE subfolder")
        << QStringList{"a/one.htm", "a/two.htm"} << false << QStringList{"a/SE"};
    QTest::newRow("two folders") << QStringList{"a/one.htm", "b/two.html", "a/three.htm"} << false
                                 << QStringList{"a/SE", "b/SE"};
    // Backup and overwrite writes beside each source, so the folder named is the page's own
    // folder, with no SE below it.
    QTest::newRow("backup and overwrite") << QStringList{"a/one.htm"} << true << QStringList{"a"};
}

void TestWhereAndChoices::batch_namesWhereItWroteAndOpensIt()
{
    QFETCH(QStringList, pages);
    QFETCH(bool, overwrite);
    QFETCH(QStringList, folders);
    app::frmSE& w = *m_window;
    QStringList paths;
    for (const QString& page : pages)
        paths << makePageAt(path(page), QStringLiteral("words of ") + page);
    // Height and input place are taken before the drop, so the bar's arrival and Reset's removal
    // can each be checked against the window as it was.
    const int height = w.height();
    const QPoint place = inputPlace(w);
    QVERIFY(!w.resultBar()->isVisible());

    QVERIFY(dragAndDrop(w, paths));
    // The save behaviour is chosen between the drop and Encrypt. A batch run then writes the pages
    // and leaves the closing text in txtIn.
    child<QRadioButton>(w, overwrite ? "optSaveO" : "optSaveSE")->setChecked(true);
    encrypt(w);
    QCOMPARE(txtIn(w)->toPlainText(), closingText);

    QVERIFY(w.resultBar()->isVisible());
    // Folders are named with native separators and a trailing separator. One folder reads "Saved
    // in " followed by the folder; with two, the text reads "Saved in 2 folders, the first "
    // followed by the first one.
    const QString first = QDir::toNativeSeparators(path(folders.constFirst()) + u'/');
    const QString said =
        folders.size() == 1
            ? QStringLiteral("Saved in ") + first
            : QStringLiteral("Saved in %1 folders, the first %2").arg(folders.size()).arg(first);
    QCOMPARE(w.resultBar()->said(), said);
    // The bar's said() and the label named resultSaid must agree, so the text on screen is the
    // text the bar reports.
    QCOMPARE(child<QLabel>(w, "resultSaid")->text(), said);
    QVERIFY2(w.height() > height, "the window grows by the bar");
    QCOMPARE(inputPlace(w), place);

    // One folder opens at a click; of several, each is in the button's menu.
    QList<QUrl> expected;
    if (folders.size() == 1) {
        // With a single folder the button has no menu and a plain click opens it. With several,
        // the menu holds one action per folder in the bar's order, and triggering each one
        // collects the URLs in folder order.
        QVERIFY(!openButton(w)->menu());
        openButton(w)->click();
        expected << QUrl::fromLocalFile(folderUrlPath(folders.constFirst()));
    } else {
        QMenu* menu = openButton(w)->menu();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), folders.size());
        for (qsizetype i = 0; i < folders.size(); ++i) {
            QCOMPARE(menu->actions().at(i)->text(), QDir::toNativeSeparators(path(folders.at(i)) + u'/'));
            menu->actions().at(i)->trigger();
            expected << QUrl::fromLocalFile(folderUrlPath(folders.at(i)));
        }
    }
    // Compared as a list, so a folder opened twice or in another order fails.
    QCOMPARE(opened(), expected);

    // Reset forgets it, and the window is as it was.
    button(w, "cbReset")->click();
    // Reset hides the bar and gives the height back exactly, with txtIn where it started.
    QVERIFY(!w.resultBar()->isVisible());
    QCOMPARE(w.height(), height);
    QCOMPARE(inputPlace(w), place);
}

void TestWhereAndChoices::save_namesTheFileAndOpensItsFolder()
{
    app::frmSE& w = *m_window;
    const QString page = makePageAt(path(QStringLiteral("page.htm")), QStringLiteral("A page"));
    selectFile(w, page);
    encrypt(w);
    // The save dialog is answered by setNextFileName without any folder being made, so the out
    // folder must exist for the write to succeed.
    QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    const QString saved = path(QStringLiteral("out/page_SE.htm"));
    app::FileDialog::setNextFileName(saved);
    button(w, "cbSave")->click();
    QVERIFY(QFile::exists(saved));
    // A single Save names the file itself with "Saved as", while the open button still opens the
    // folder that holds it.
    QCOMPARE(w.resultBar()->said(), QStringLiteral("Saved as ") + QDir::toNativeSeparators(saved));
    openButton(w)->click();
    QCOMPARE(opened(), QList<QUrl>{QUrl::fromLocalFile(folderUrlPath(QStringLiteral("out")))});

    // A Save that fails names nothing new.
    button(w, "cbReset")->click();
    selectFile(w, page);
    encrypt(w);
    // The missing folder is never created, so the write fails. The Ok answer is queued for the
    // error box that the failure shows.
    app::FileDialog::setNextFileName(path(QStringLiteral("missing/page_SE.htm")));
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    button(w, "cbSave")->click();
    // One box is shown for the failure, and the bar hidden by Reset stays hidden.
    QCOMPARE(app::MessageBox::takeShown().size(), 1);
    QVERIFY(!w.resultBar()->isVisible());
}

void TestWhereAndChoices::droppedFolders_openTheSiteDialog_data()
{
    QTest::addColumn<QStringList>("dropped");  // below the test's folder
    QTest::addColumn<QString>("dialogFolder"); // the site dialog opens with it; empty: no dialog
    QTest::addColumn<QString>("warning");      // a message box says this first; empty: none
    QTest::addColumn<QString>("listed");       // txtIn lists this afterwards; empty: the help text

    // One folder opens the site dialog with it, and nothing else is said.
    QTest::newRow("a folder") << QStringList{"site"} << "site"
                              << ""
                              << "";
    // With two folders, the first is taken and one warning names both. Its %1 and %2 are filled
    // below with the two dropped paths in drop order.
    QTest::newRow("two folders") << QStringList{"site", "other"} << "site"
                                 << "One site at a time: protecting %1; not opened:\n%2"
                                 << "";
    // A page among the dropped items makes the drop a list of pages: the folder is left out of the
    // list and no dialog opens.
    QTest::newRow("a folder and a page: the page is listed") << QStringList{"site", "site/index.htm"} << ""
                                                             << ""
                                                             << "site/index.htm";
}

void TestWhereAndChoices::droppedFolders_openTheSiteDialog()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, dialogFolder);
    QFETCH(QString, warning);
    QFETCH(QString, listed);
    app::frmSE& w = *m_window;
    // Both folders hold a page, so either one dropped could be a site.
    makePageAt(path(QStringLiteral("site/index.htm")), QStringLiteral("Top"));
    makePageAt(path(QStringLiteral("other/index.htm")), QStringLiteral("Other"));
    QStringList paths;
    for (const QString& name : dropped)
        paths << path(name);

    // The dialog is modal: what it shows is read, and it is closed, from inside its own loop.
    QString shownFolder;
    bool seen = false;
    // A modal dialog holds dragAndDrop inside its own event loop. The timer fires in that loop
    // every 5 ms, reads the folder field of any SiteDialog that is the active modal widget, and
    // rejects it so the drop can return.
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (auto* dialog = qobject_cast<app::SiteDialog*>(QApplication::activeModalWidget())) {
            shownFolder = child<QLineEdit>(*dialog, "siteFolder")->text();
            seen = true;
            dialog->reject();
        }
    });
    watch.start();
    // The answer must be queued before the drop, since the warning box is shown while the drop is
    // being handled.
    if (!warning.isEmpty())
        app::MessageBox::setNextAnswer(QMessageBox::Ok);
    QVERIFY(dragAndDrop(w, paths));
    if (dialogFolder.isEmpty()) {
        // Where no dialog is expected, 100 ms gives the timer about twenty chances to find one.
        // QTRY_VERIFY, in the other branch, retries until the dialog has been seen or its timeout
        // runs out.
        QTest::qWait(100);
        QVERIFY(!seen);
    } else {
        QTRY_VERIFY(seen);
        QCOMPARE(shownFolder, path(dialogFolder));
    }
    // takeShown is also what init uses to empty the record, so reading it here leaves nothing
    // behind.
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    if (warning.isEmpty()) {
        QVERIFY(boxes.isEmpty());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.constFirst().text, warning.arg(paths.at(0), paths.at(1)));
    }
    const QString shownText = txtIn(w)->toPlainText();
    // Without a listing, txtIn must name no page at all.
    if (listed.isEmpty())
        QVERIFY(!shownText.contains(QStringLiteral(".htm")));
    else
        QCOMPARE(shownText, path(listed) + u'\n');
}

void TestWhereAndChoices::choices_returnAfterRestartWithoutThePassword()
{
    {
        // The first window is used inside a block so that its reference is gone before m_window is
        // replaced. Each of the four choices set here is the opposite of the default checked
        // first.
        app::frmSE& w = *m_window;
        // The program's defaults first.
        QVERIFY(child<QRadioButton>(w, "opt_ExtJS")->isChecked());
        QVERIFY(child<QRadioButton>(w, "opt_JSPrompt")->isChecked());
        QVERIFY(child<QRadioButton>(w, "optSaveSE")->isChecked());
        QVERIFY(!child<QCheckBox>(w, "chkPass_once")->isChecked());
        const QString page = makePageAt(path(QStringLiteral("pages/page.htm")), QStringLiteral("A page"));
        selectFile(w, page);
        child<QRadioButton>(w, "opt_inHTML")->setChecked(true);
        child<QRadioButton>(w, "opt_pwdBox")->setChecked(true);
        child<QRadioButton>(w, "optSaveO")->setChecked(true);
        child<QCheckBox>(w, "chkPass_once")->setChecked(true);
        encrypt(w);
        QVERIFY(button(w, "cbSave")->isEnabled());
    }
    // A window made afresh, as after a restart.
    m_window = std::make_unique<app::frmSE>();
    // make_unique builds the new window first; the assignment then destroys the old one.
    app::frmSE& again = *m_window;
    QVERIFY(child<QRadioButton>(again, "opt_inHTML")->isChecked());
    QVERIFY(child<QRadioButton>(again, "opt_pwdBox")->isChecked());
    QVERIFY(child<QRadioButton>(again, "optSaveO")->isChecked());
    QVERIFY(child<QCheckBox>(again, "chkPass_once")->isChecked());
    // The password is not among the kept choices: the new box starts empty.
    QVERIFY(txtPazz(again)->text().isEmpty());
    // Select File starts where the last page was.
    selectFile(again, QString());
    // The empty name passed to selectFile stands for a cancelled dialog, so only the folder the
    // dialog was asked to start in matters here. It is pages/, the folder of the last page
    // selected.
    QCOMPARE(app::FileDialog::lastRequest().proposed, path(QStringLiteral("pages/")));

    // The settings are read back from their own file. sync writes pending values first, and the
    // raw bytes must hold the decoder placement but not goodPassword in UTF-8.
    QSettings settings;
    settings.sync();
    QFile stored(settings.fileName());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray kept = stored.readAll();
    QVERIFY(kept.contains("decoderInPage=true"));
    QVERIFY(!kept.contains(goodPassword.toUtf8()));
}

QTEST_MAIN(TestWhereAndChoices)
#include "test_where_and_choices.moc"
