// SPDX-License-Identifier: MIT
// A page protected and saved through the window, then opened in Chromium with its
// password, shows the source text.

#include "WindowFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace fixture;

// Runs only where node, Chromium at /usr/bin/chromium and puppeteer-core under the source folder's
// node_modules are all present; otherwise it is skipped.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void savedPage_opensInChromiumWithPassword();
};

void TestEndToEnd::savedPage_opensInChromiumWithPassword()
{
    // findExecutable gives an empty string when node is not on the search path.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString source = QStringLiteral(QUILLMOOR_SOURCE_DIR);
    if (node.isEmpty() || !QFile::exists(QStringLiteral("/usr/bin/chromium")) ||
        !QFile::exists(source + "/node_modules/puppeteer-core/package.json")) {
        QSKIP("node, Chromium or puppeteer-core is missing");
    }

    // Records any address the window asks the desktop to open instead of starting a program.
    catchDesktop();
    QTemporaryDir dir;
    const QString words = QStringLiteral("Harbour lights at dusk, 100% sure");
    const QString page = dir.filePath(QStringLiteral("page.htm"));
    QVERIFY(writeBytes(page, pageText(words).toUtf8()));

    // Cleared so the window starts from its defaults and its remembered choices do not change the
    // saved page.
    forgetSettings();
    app::frmSE window;
    window.show();
    selectFile(window, page);
    encrypt(window, goodPassword);
    QVERIFY(button(window, "cbSave")->isEnabled());
    // The out folder must exist before the save dialog is answered with a file inside it.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    app::FileDialog::setNextFileName(dir.filePath(QStringLiteral("out/page_SE.htm")));
    button(window, "cbSave")->click();
    // The external script is written beside the saved page, which the browser needs to open it.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out/se.js"))));

    QProcess browser;
    // The script's errors go straight to the test's own error output; its standard output stays
    // separate and is read as JSON.
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.start(node, {source + "/tests/app/open_saved_page.mjs", dir.filePath(QStringLiteral("out")),
                         QStringLiteral("page_SE.htm"), goodPassword});
    // Up to 90 seconds for node to start the browser, load the page and answer the prompt.
    QVERIFY(browser.waitForFinished(90000));
    QCOMPARE(browser.exitCode(), 0);

    const QJsonObject shown = QJsonDocument::fromJson(browser.readAllStandardOutput()).object();
    // The password is asked for exactly once, and the page shows the source words with no script
    // errors.
    QCOMPARE(shown.value(QStringLiteral("prompts")).toArray().size(), 1);
    QVERIFY2(shown.value(QStringLiteral("text")).toString().contains(words),
             qPrintable(shown.value(QStringLiteral("text")).toString()));
    QVERIFY2(shown.value(QStringLiteral("errors")).toArray().isEmpty(),
             qPrintable(QJsonDocument(shown).toJson()));
}

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
