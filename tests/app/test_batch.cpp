// SPDX-License-Identifier: MIT
// Encrypt over dropped pages: both save modes over two folders, the list rules, and
// failures reported page by page with nothing lost.

#include "WindowFixture.h"

#include <QApplication>
#include <QTemporaryDir>

using namespace fixture;

// Each test function gets a fresh temporary folder and a newly shown window through init() and
// cleanup(), and the window starts from cleared settings, so no run sees files or choices left by
// another.
class TestBatch : public QObject, public WindowAndFolder
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void twoFolders_data();
    void twoFolders();
    void secondRun_reusesSubfolderAndKeepsScript();
    void listLines_sevenSkippedEightTaken();
    void missingListedPage_isReportedAndNothingWritten();
    void pageWhoseScriptsStay_isNamedInTheClosingText();
    void failures_data();
    void failures();

private:
    // Every page holds the words "Words of " followed by its name, which verifyProtected requires
    // to be gone after encryption; a name with folders, such as "a/p1.htm", has them made by
    // makePageAt.
    QString makePage(const QString& name)
    {
        return makePageAt(path(name), QStringLiteral("Words of ") + name);
    }
    // Drops the pages, picks the save mode and the script mode, encrypts with the good password,
    // then checks that the run has ended. QVERIFY only returns from this helper, so the calling
    // test goes on after a failure here.
    void runBatch(const QStringList& pages, bool overwrite, bool decodeInline = false);
    void verifyProtected(const QString& file);
};

void TestBatch::initTestCase()
{
    // The desktop hook records each address in opened() and starts no program, so no test of this
    // case launches anything.
    catchDesktop();
}

void TestBatch::init()
{
    openWindowAndFolder();
    // Takes any message boxes already queued, so that runBatch's check that none were shown sees
    // only those from the run itself.
    app::MessageBox::takeShown();
}

void TestBatch::cleanup()
{
    closeWindowAndFolder();
}

void TestBatch::runBatch(const QStringList& pages, bool overwrite, bool decodeInline)
{
    app::frmSE& w = *m_window;
    QVERIFY(dragAndDrop(w, pages));
    // optSaveO replaces each page and keeps a ".bak" copy beside it; optSaveSE leaves the page
    // alone and writes into an "SE" subfolder of the page's folder, as the expected listings in
    // twoFolders_data show.
    child<QRadioButton>(w, overwrite ? "optSaveO" : "optSaveSE")->click();
    // opt_ExtJS writes a shared se.js next to the output pages; opt_inHTML writes none, which is
    // why the inline rows of twoFolders_data list no se.js.
    child<QRadioButton>(w, decodeInline ? "opt_inHTML" : "opt_ExtJS")->click();
    encrypt(w);
    // A disabled Encrypt button is the sign the batch has finished rather than stopped part way.
    QVERIFY(!button(w, "Command1")->isEnabled());
    QVERIFY(app::MessageBox::takeShown().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
}

void TestBatch::verifyProtected(const QString& file)
{
    const fileio::ReadResult read = fileio::read_text_file(file);
    // The text must read back and contain the marker string; read is only dereferenced on the next
    // line once this has passed.
    QVERIFY2(read.ok() && read->text.contains(QLatin1String("OO00O0O")), qPrintable(file));
    QVERIFY2(!read->text.contains(QLatin1String("Words of")), qPrintable(file));
}

// Each row's files are what filesUnder lists: a folder's entries by case-sensitive name, each
// subfolder's contents right after it. So "SE" comes before "p1.htm" ('S' sorts before 'p'), and
// "a/SE/p1.htm" precedes "a/p1.htm".
void TestBatch::twoFolders_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("decodeInline");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("SE subfolder, external script")
        << false << false
        << QStringList{"a",         "a/SE", "a/SE/p1.htm", "a/SE/p2.html", "a/SE/se.js", "a/p1.htm",
                       "a/p2.html", "b",    "b/SE",        "b/SE/q1.htm",  "b/SE/se.js", "b/q1.htm"};
    QTest::newRow("SE subfolder, inline script")
        << false << true << QStringList{"a",         "a/SE", "a/SE/p1.htm", "a/SE/p2.html", "a/p1.htm",
                                        "a/p2.html", "b",    "b/SE",        "b/SE/q1.htm",  "b/q1.htm"};
    QTest::newRow("Backup & Overwrite, external script")
        << true << false
        << QStringList{"a",       "a/p1.htm", "a/p1.htm.bak", "a/p2.html",    "a/p2.html.bak",
                       "a/se.js", "b",        "b/q1.htm",     "b/q1.htm.bak", "b/se.js"};
    QTest::newRow("Backup & Overwrite, inline script")
        << true << true << QStringList{"a", "a/p1.htm", "a/p1.htm.bak", "a/p2.html", "a/p2.html.bak",
                                       "b", "b/q1.htm", "b/q1.htm.bak"};
}

void TestBatch::twoFolders()
{
    QFETCH(bool, overwrite);
    QFETCH(bool, decodeInline);
    QFETCH(QStringList, files);

    // Three pages over two folders, so each folder gets its own SE subfolder or se.js.
    const QStringList pages{makePage("a/p1.htm"), makePage("a/p2.html"), makePage("b/q1.htm")};
    QList<QByteArray> originals;
    for (const QString& page : pages) {
        // The bytes before the run, to prove the untouched original (or its .bak copy) is byte for
        // byte the source.
        originals.append(bytesOf(page));
    }
    runBatch(pages, overwrite, decodeInline);

    app::frmSE& w = *m_window;
    // An exact match: the run wrote nothing beyond the listed files.
    QCOMPARE(filesUnder(m_dir->path()), files);
    QCOMPARE(txtIn(w)->toPlainText(), closingText);
    // After a batch, Test and Save stay disabled and the window refuses another drop until Reset.
    QVERIFY(!button(w, "cbTest")->isEnabled());
    QVERIFY(!button(w, "cbSave")->isEnabled());
    QVERIFY(!dragOver(w, fileList({pages[0]}).get()));

    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QFileInfo page(pages[i]);
        // Overwrite mode: the page itself is protected and its .bak holds the original; subfolder
        // mode: the protected copy is under SE and the original is unchanged.
        if (overwrite) {
            verifyProtected(pages[i]);
            QCOMPARE(bytesOf(pages[i] + ".bak"), originals[i]);
        } else {
            verifyProtected(page.path() + "/SE/" + page.fileName());
            QCOMPARE(bytesOf(pages[i]), originals[i]);
        }
    }

    // The working fields hold the last page's values.
    const QString lastOut = overwrite ? pages[2] : path(QStringLiteral("b/SE/q1.htm"));
    QCOMPARE(w.state().out_path, lastOut);
    // With the inline script the folder is the last source page's, "b/"; with the external script
    // it is the last output's folder, e.g. ".../b/SE/" in subfolder mode, with a trailing '/'.
    QCOMPARE(w.state().in_folder,
             decodeInline ? path(QStringLiteral("b/")) : QFileInfo(lastOut).path() + '/');
    QCOMPARE(w.state().in_file_name, QStringLiteral("q1.htm"));
    // Dropping a list of pages leaves the window in multi mode after the run.
    QVERIFY(w.state().multi_mode);
}

void TestBatch::secondRun_reusesSubfolderAndKeepsScript()
{
    const QString page = makePage(QStringLiteral("p1.htm"));
    runBatch({page}, false);
    const QString script = path(QStringLiteral("SE/se.js"));
    // An edited se.js and a stale protected page stand between the two runs.
    const QByteArray edited("// edited by the site's author\r\n");
    QVERIFY(writeBytes(script, edited));
    QVERIFY(writeBytes(path(QStringLiteral("SE/p1.htm")), "stale"));

    // Reset is what lets the window take a drop again after a finished batch.
    button(*m_window, "cbReset")->click();
    runBatch({page}, false);
    // An se.js already in the subfolder is kept as it is, while the stale page is written over.
    QCOMPARE(bytesOf(script), edited);
    verifyProtected(path(QStringLiteral("SE/p1.htm")));
    // The second run reuses the SE subfolder: no nested folder and no second script appear.
    QCOMPARE(filesUnder(m_dir->path()), QStringList({"SE", "SE/p1.htm", "SE/se.js", "p1.htm"}));
}

// "abc.htm" is seven characters and "abcd.htm" eight; with blank lines between them, only the
// eight-character line yields a protected copy.
void TestBatch::listLines_sevenSkippedEightTaken()
{
    // Relative paths, so that the lines have exactly the lengths under test.
    const QString previous = QDir::currentPath();
    // The listed lines are resolved against the current folder, so it must be the test folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    makePage(QStringLiteral("abc.htm"));
    makePage(QStringLiteral("abcd.htm"));

    app::frmSE& w = *m_window;
    // Dropping a list.txt that does not exist still puts the window in list mode with an empty
    // list, which the test then fills by hand.
    QVERIFY(dragAndDrop(w, {path(QStringLiteral("list.txt"))})); // list mode, nothing listed
    txtIn(w)->setPlainText(QStringLiteral("abc.htm\n\n\nabcd.htm\n"));
    encrypt(w);
    // Restored before the comparisons below, since a failing QCOMPARE returns at once and would
    // leave the current folder changed.
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(txtIn(w)->toPlainText(), closingText);
    QCOMPARE(filesUnder(m_dir->path()),
             QStringList({"SE", "SE/abcd.htm", "SE/se.js", "abc.htm", "abcd.htm"}));
}

void TestBatch::missingListedPage_isReportedAndNothingWritten()
{
    const QString missing = path(QStringLiteral("nothere.htm"));
    // The missing page comes first, so the page after it shows that one failure does not stop the
    // batch.
    runBatch({missing, makePage(QStringLiteral("p1.htm"))}, false);
    const QString shown = txtIn(*m_window)->toPlainText();
    QVERIFY2(shown.startsWith(QStringLiteral("Some files could not be encrypted and saved:")),
             qPrintable(shown));
    // The report names the page in native separators, closed by a quote before ": not found".
    QVERIFY2(shown.contains(QDir::toNativeSeparators(missing) + QStringLiteral("\": not found")),
             qPrintable(shown));
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!QFile::exists(path(QStringLiteral("SE/nothere.htm"))));
    verifyProtected(path(QStringLiteral("SE/p1.htm")));
}

void TestBatch::pageWhoseScriptsStay_isNamedInTheClosingText()
{
    const QString page = path(QStringLiteral("unpaired.htm"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes hold "/script>" before an opening "<script>" that is never closed, a page the run
    // encrypts but whose scripts it leaves.
    file.write("<p>text</p>/script><script>stays()");
    file.close();
    runBatch({page, makePage(QStringLiteral("p1.htm"))}, false);
    const QString shown = txtIn(*m_window)->toPlainText();
    // The closing text is still shown, followed by a "Please note:" block that quotes the page's
    // native path.
    QVERIFY2(shown.startsWith(closingText + QStringLiteral("\n\nPlease note:\n\"") +
                              QDir::toNativeSeparators(page) +
                              QStringLiteral("\": its scripts were left in place")),
             qPrintable(shown));
    verifyProtected(path(QStringLiteral("SE/unpaired.htm")));
}

void TestBatch::failures_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("obstacle"); // made before the run
    QTest::addColumn<QString>("failed");   // the page reported
    QTest::addColumn<QString>("done");     // a page written all the same

    // Each obstacle is "folder <path>" or "file <path>" under the test folder, made before the run
    // so that one page fails while the other is written.
    QTest::newRow("listed page is a folder, overwrite") << true << "folder a/dir.htm"
                                                        << "a/dir.htm"
                                                        << "a/p1.htm";
    QTest::newRow("listed page is a folder, subfolder") << false << "folder a/dir.htm"
                                                        << "a/dir.htm"
                                                        << "a/SE/p1.htm";
    // A folder at a/p1.htm.bak keeps the backup from being written, so a/p1.htm must fail and keep
    // its original bytes.
    QTest::newRow("backup copy blocked") << true << "folder a/p1.htm.bak"
                                         << "a/p1.htm"
                                         << "b/q1.htm";
    QTest::newRow("subfolder blocked by a file") << false << "file b/SE"
                                                 << "b/q1.htm"
                                                 << "a/SE/p1.htm";
    QTest::newRow("written page blocked by a folder") << false << "folder a/SE/p1.htm"
                                                      << "a/p1.htm"
                                                      << "b/SE/q1.htm";
}

void TestBatch::failures()
{
    QFETCH(bool, overwrite);
    QFETCH(QString, obstacle);
    QFETCH(QString, failed);
    QFETCH(QString, done);

    const QStringList pages{makePage("a/p1.htm"), makePage("b/q1.htm")};
    // Splits the obstacle at its first space: "folder a/dir.htm" gives kind "folder" and the
    // blocker path(".../a/dir.htm").
    const QString kind = obstacle.section(' ', 0, 0);
    const QString blocker = path(obstacle.section(' ', 1));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(blocker));
    } else {
        QVERIFY(writeBytes(blocker, "not a folder"));
    }
    const QString failedPage = path(failed);
    // For the folder rows the failed page is itself a folder, so bytesOf gives an empty array both
    // before and after.
    const QByteArray failedBefore = bytesOf(failedPage);
    QStringList listed = pages;
    // A failed page that is not one of the made pages (a/dir.htm) is prepended to the dropped
    // list; a/p1.htm and b/q1.htm are already listed.
    if (!pages.contains(failedPage)) {
        listed.prepend(failedPage);
    }
    runBatch(listed, overwrite);

    const QStringList report = txtIn(*m_window)->toPlainText().split('\n');
    QCOMPARE(report.value(0), QStringLiteral("Some files could not be encrypted and saved:"));
    // Exactly a heading and one line: only the blocked page failed.
    QCOMPARE(report.size(), 2);
    QVERIFY2(report[1].contains(failedPage), qPrintable(report[1]));
    // Nothing lost: the failed page is as it was, the others are done.
    QCOMPARE(bytesOf(failedPage), failedBefore);
    verifyProtected(path(done));
    QVERIFY(!button(*m_window, "Command1")->isEnabled());
    // Like the closing text, the report takes no further drop until Reset.
    QVERIFY(!dragOver(*m_window, fileList({pages[0]}).get()));
}

QTEST_MAIN(TestBatch)
#include "test_batch.moc"
