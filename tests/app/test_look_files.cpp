// SPDX-License-Identifier: MIT
#include "fileio/Paths.h"

#include <QIcon>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// The program files that the build puts beside the programs.
class TestLookFiles : public QObject
{
    Q_OBJECT
private slots:
    void programFilesSitBesideTheProgram_data();
    void programFilesSitBesideTheProgram();
    void manualIsPlainHtmlWithWorkingContents();
    void iconsAreBuiltInAndDrawn_data();
    void iconsAreBuiltInAndDrawn();
};

// Each row names one file the build is expected to copy into the program folder.
void TestLookFiles::programFilesSitBesideTheProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("manual") << "help.html";
    QTest::newRow("cursor") << "hand.cur";
}

void TestLookFiles::programFilesSitBesideTheProgram()
{
    QFETCH(QString, name);
    const QString path = fileio::program_file(name);
    // program_file is program_folder with the name appended directly, so the folder string must
    // end in a separator.
    QCOMPARE(path, fileio::program_folder() + name);
    QFile copy(path);
    // HTML files come from resources/help; the rest come straight from resources.
    QFile source(QStringLiteral(QUILLMOOR_SOURCE_DIR "/resources/") +
                 (name.endsWith(QLatin1String(".html")) ? QStringLiteral("help/") : QString()) + name);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(source.open(QIODevice::ReadOnly));
    // Comparing the bytes catches a stale copy left over from an earlier build.
    QVERIFY2(copy.readAll() == source.readAll(), "the build must copy the current file");
}

void TestLookFiles::manualIsPlainHtmlWithWorkingContents()
{
    QFile file(fileio::program_file(QStringLiteral("help.html")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(file.readAll());

    QVERIFY(!manual.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    QVERIFY(manual.contains(QLatin1String("<title>Quillmoor Help</title>")));

    QSet<QString> ids;
    // Every id attribute in the manual is collected as a possible link target.
    for (const auto& match : QRegularExpression(QStringLiteral("id=\"([^\"]+)\"")).globalMatch(manual))
        ids.insert(match.captured(1));
    const auto links = QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(manual);
    int count = 0;
    for (const auto& match : links) {
        ++count;
        // Each in-page link must name a collected id; on failure the message shows the broken
        // target.
        QVERIFY2(ids.contains(match.captured(1)), qPrintable(match.captured(1)));
    }
    // At least one in-page link must exist, so an empty contents list fails.
    QVERIFY(count > 0);
    // Only in-page links: the manual is read from disk, often without a network.
    QVERIFY(!manual.contains(QLatin1String("href=\"http")));
}

void TestLookFiles::iconsAreBuiltInAndDrawn_data()
{
    QTest::addColumn<QString>("name");
    // One row per built-in icon.
    for (const char* name : {"app", "select", "encrypt", "test", "save", "reset", "close", "about"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLookFiles::iconsAreBuiltInAndDrawn()
{
    // Needs the resources compiled in and the SVG icon engine installed.
    QFETCH(QString, name);
    const QIcon icon(QStringLiteral(":/icons/%1.svg").arg(name));
    QVERIFY(!icon.isNull());
    // The icon is rendered at the 16 by 16 size the buttons use.
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    QCOMPARE(image.size(), QSize(16, 16));
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            opaque += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
    // Between 41 and 255 of the 256 pixels must be drawn: enough to show, yet not a filled square.
    QVERIFY2(opaque > 40, "the icon is (nearly) empty");
    QVERIFY2(opaque < 256, "an icon leaves some of the button showing around it");
}

QTEST_MAIN(TestLookFiles)
#include "test_look_files.moc"
