// SPDX-License-Identifier: MIT
// Outside programs: the test page in the browser, the manual and the update page.
// When the desktop cannot open one, the user is told through the message seam what
// could not be opened and how to reach it by hand. This program is built into a folder
// of its own, without the manual beside it, so a missing manual is real here.

#include "WindowFixture.h"
#include "app/frmAbout.h"
#include "fileio/Paths.h"
#include "protect/Site.h"

#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

using namespace fixture;

namespace {

// Puts a file in the program folder for one test, and takes it away again.
class ProgramFile
{
public:
    explicit ProgramFile(const QString& name) : m_path(fileio::program_folder() + name)
    {
        writeBytes(m_path, "<html><body>Manual</body></html>");
    }
    ~ProgramFile() { QFile::remove(m_path); }
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;
    QString path() const { return m_path; }

private:
    QString m_path;
};

// PATH and the browser variables as a test sets them, restored afterwards.
class Environment
{
public:
    explicit Environment(const QString& path)
    {
        for (const char* name : {"PATH", "BROWSER", "DEFAULT_BROWSER"}) {
            m_saved.append({name, qEnvironmentVariable(name), qEnvironmentVariableIsSet(name)});
        }
        qputenv("PATH", path.toLocal8Bit());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }
    ~Environment()
    {
        for (const Saved& saved : m_saved) {
            if (saved.set) {
                qputenv(saved.name, saved.value.toLocal8Bit());
            } else {
                qunsetenv(saved.name);
            }
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    struct Saved
    {
        const char* name;
        QString value;
        bool set;
    };
    QList<Saved> m_saved;
};

app::frmAbout* visibleAbout()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<app::frmAbout*>(top); about && about->isVisible()) {
            return about;
        }
    }
    return nullptr;
}

} // namespace

class TestOutside : public QObject, public WindowAndFolder
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unopened_isReported_data();
    void unopened_isReported();
    void noOpenerOnTheSystem_isReported();
    void opener_getsOneArgumentAndNoneOfOurChannels_data();
    void opener_getsOneArgumentAndNoneOfOurChannels();
};

void TestOutside::init()
{
    catchDesktop();
    desktopStarts() = true;
    opened().clear();
    app::MessageBox::takeShown();
    openWindowAndFolder();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestOutside::cleanup()
{
    if (app::frmAbout* about = visibleAbout()) {
        about->close();
    }
    closeWindowAndFolder();
    app::MessageBox::setNextAnswer(QMessageBox::NoButton);
    desktopStarts() = true;
}

using Command = std::function<void(app::frmSE& window, const QString& folder)>;
Q_DECLARE_METATYPE(Command)

void TestOutside::unopened_isReported_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("manualPresent");
    QTest::addColumn<bool>("handedToDesktop");
    QTest::addColumn<QStringList>("said"); // "%folder%" and "%program%" stand for those folders

    const Command test = [](app::frmSE& w, const QString& folder) {
        const QString page = folder + QStringLiteral("/page.htm");
        writeBytes(page, pageText(QStringLiteral("Tested")).toUtf8());
        selectFile(w, page);
        encrypt(w);
        button(w, "cbTest")->click();
    };
    const Command f1 = [](app::frmSE& w, const QString&) { QTest::keyClick(&w, Qt::Key_F1); };
    const Command ctrlU = [](app::frmSE& w, const QString&) {
        QTest::keyClick(&w, Qt::Key_U, Qt::ControlModifier);
    };
    const Command aboutLabel = [](app::frmSE& w, const QString&) {
        action(w, "about_hp")->trigger();
        app::frmAbout* about = visibleAbout();
        QVERIFY(about);
        QTest::mouseClick(about->findChild<QLabel*>(QStringLiteral("Label5")), Qt::LeftButton);
    };

    const QString address = protect::update_check_address();
    QTest::newRow("Test, no browser")
        << test << false << true
        << QStringList{"The test page could not be opened", "no web browser could be started",
                       "%folder%/tmp0812SE.htm", "by hand"};
    QTest::newRow("F1, manual missing")
        << f1 << false << false
        << QStringList{"The manual could not be opened", "%program%help.html does not exist"};
    QTest::newRow("F1, no program for the manual")
        << f1 << true << true
        << QStringList{"The manual could not be opened", "no program", "Open %program%help.html"};
    QTest::newRow("Ctrl+U, no browser") << ctrlU << false << true
                                        << QStringList{"The update page could not be opened",
                                                       "no web browser could be started", "Visit " + address};
    QTest::newRow("About web-site label, no browser")
        << aboutLabel << false << true
        << QStringList{"The update page could not be opened", "Visit " + address};
}

void TestOutside::unopened_isReported()
{
    QFETCH(Command, command);
    QFETCH(bool, manualPresent);
    QFETCH(bool, handedToDesktop);
    QFETCH(QStringList, said);

    std::unique_ptr<ProgramFile> manual;
    if (manualPresent) {
        manual = std::make_unique<ProgramFile>(QStringLiteral("help.html"));
    } else if (QFileInfo::exists(fileio::program_file(QStringLiteral("help.html")))) {
        QSKIP("a manual is installed on this machine, so it is not missing");
    }

    desktopStarts() = false;
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    command(*m_window, m_dir->path());

    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].caption, QStringLiteral("Quillmoor"));
    for (QString part : said) {
        part.replace(QLatin1String("%folder%"), m_dir->path())
            .replace(QLatin1String("%program%"), fileio::program_folder());
        QVERIFY2(boxes[0].text.contains(part), qPrintable(boxes[0].text + "\nlacks: " + part));
    }
    QCOMPARE(opened().size(), handedToDesktop ? 1 : 0);

    // A test page that no browser took stays written, for the user to open by hand.
    const QString testPage = m_dir->filePath(QStringLiteral("tmp0812SE.htm"));
    if (boxes[0].text.contains(testPage)) {
        QVERIFY(QFile::exists(testPage));
        QCOMPARE(fileio::read_text_file(testPage).text.trimmed(), m_window->state().protected_page.trimmed());
    }
}

void TestOutside::noOpenerOnTheSystem_isReported()
{
    // The real desktop service, on a system where nothing can open a web address.
    app::Desktop::setOpenHook({});
    QTemporaryDir emptyBin;
    Environment environment(emptyBin.path());
    QVERIFY(QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty());

    QCOMPARE(app::Desktop::open(protect::update_check_address()), app::Desktop::Result::NotStarted);
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    action(*m_window, "pwws")->trigger();
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.contains(protect::update_check_address()), qPrintable(boxes[0].text));
}

void TestOutside::opener_getsOneArgumentAndNoneOfOurChannels_data()
{
    QTest::addColumn<QString>("name"); // a file in the test folder, or a web address
    QTest::addColumn<bool>("isFile");

    QTest::newRow("page with spaces and shell characters") << "a b $(touch x) ';&.htm" << true;
    QTest::newRow("update address") << protect::update_check_address() << false;
}

void TestOutside::opener_getsOneArgumentAndNoneOfOurChannels()
{
#ifndef Q_OS_LINUX
    QSKIP("the desktop opener is started by the program itself on Linux only");
#else
    QFETCH(QString, name);
    QFETCH(bool, isFile);

    // A stand-in xdg-open that notes its arguments and where its channels lead. A
    // channel shared with this program would keep a pipe that reads our output open
    // for as long as the browser runs, long after the program has ended.
    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString record = m_dir->filePath(QStringLiteral("record.txt"));
    const QString opener = bin + QStringLiteral("/xdg-open");
    QVERIFY(writeBytes(opener,
                       QStringLiteral("#!/bin/sh\n"
                                      "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                                      "err=$(readlink /proc/$$/fd/2)\n"
                                      "printf '%s\\n' \"$#\" \"$1\" \"$in\" \"$out\" \"$err\" > '%1.part'\n"
                                      "mv '%1.part' '%1'\n")
                           .arg(record)
                           .toUtf8()));
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString target = isFile ? m_dir->filePath(name) : name;
    if (isFile) {
        QVERIFY(writeBytes(target, "<html></html>"));
    }
    app::Desktop::setOpenHook({});
    Environment environment(bin + QStringLiteral(":/usr/bin:/bin"));

    QCOMPARE(app::Desktop::open(target), app::Desktop::Result::Opened);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    const QStringList lines = QString::fromUtf8(bytesOf(record)).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("1"));
    QCOMPARE(lines.value(1), isFile ? target : QString::fromLatin1(QUrl(name).toEncoded()));
    QCOMPARE(lines.mid(2, 3), QStringList({"/dev/null", "/dev/null", "/dev/null"}));
#endif
}

QTEST_MAIN(TestOutside)
#include "test_outside.moc"
