// SPDX-License-Identifier: MIT
// Outside programs: the test page in the browser, the manual and the update page.
// When the desktop cannot open one, the user is told through the message seam what
// could not be opened and how to reach it by hand. This program is built into a folder
// of its own, without the manual beside it, so a missing manual is real here.

#include "WindowFixture.h"
#include "app/WebBrowser.h"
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
    // The file's path is the program folder with the name appended directly, as
    // fileio::program_file builds it.
    explicit ProgramFile(const QString& name) : m_path(fileio::program_folder() + name)
    {
        // A small HTML body is enough for a manual that only has to exist.
        writeBytes(m_path, "<html><body>Manual</body></html>");
    }
    // The file is removed on destruction, which also happens when a QVERIFY returns from the test
    // early.
    ~ProgramFile() { QFile::remove(m_path); }
    // Copying is deleted so that only one object owns, and removes, the file.
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;
    QString path() const { return m_path; }

private:
    QString m_path;
};

// PATH, the browser variables and the desktop's data folders as a test sets them, restored afterwards.
class Environment
{
public:
    // Each of the five variables' value, and whether it was set at all, is saved before anything
    // is changed.
    explicit Environment(const QString& path, const QString& dataFolder = QStringLiteral("/nonexistent"))
    {
        for (const char* name : {"PATH", "BROWSER", "DEFAULT_BROWSER", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            m_saved.append({name, qEnvironmentVariable(name), qEnvironmentVariableIsSet(name)});
        }
        // PATH is replaced, not extended, so only programs in the given folders can be found.
        qputenv("PATH", path.toLocal8Bit());
        // With BROWSER and DEFAULT_BROWSER unset, neither can steer the choice of browser.
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        // No desktop entry of the machine's: only those a test writes.
        qputenv("XDG_DATA_HOME", dataFolder.toLocal8Bit());
        // The system data folders become dataFolder with "-system" appended, so with the default
        // argument both data settings point at folders that do not exist.
        qputenv("XDG_DATA_DIRS", (dataFolder + QStringLiteral("-system")).toLocal8Bit());
    }
    // Variables that were set get their saved values back, and those that were unset are unset
    // again, so a variable set to an empty value is told apart from one not set.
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
        // The name points at one of the string literals in the constructor's list, which live for
        // the whole program.
        const char* name;
        QString value;
        bool set;
    };
    QList<Saved> m_saved;
};

// An executable shell script.
bool writeScript(const QString& file, const QString& body)
{
    // A /bin/sh line is prepended, then read, write and execute are given to the owner alone;
    // false if either the write or the permission change fails.
    return writeBytes(file, (QStringLiteral("#!/bin/sh\n") + body).toUtf8()) &&
           QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Returns the first visible About dialog among the top-level widgets, or null when none is
// showing.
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
    void browser_chosenFromTheDesktopsHandlers_data();
    void browser_chosenFromTheDesktopsHandlers();
    void browser_execLineWords_data();
    void browser_execLineWords();
};

void TestOutside::init()
{
    catchDesktop();
    // Every test starts with the desktop opening what it is given, no recorded hand-offs and no
    // recorded message boxes.
    desktopStarts() = true;
    opened().clear();
    app::MessageBox::takeShown();
    openWindowAndFolder();
    // Keys sent to the window need it active.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

// Cleanup closes any About dialog a row opened and puts back the default answer and desktop
// behaviour, so one test's settings do not carry into the next.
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
// The metatype declaration lets std::function commands travel through QTest data columns and
// QFETCH.
Q_DECLARE_METATYPE(Command)

void TestOutside::unopened_isReported_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("manualPresent");
    QTest::addColumn<bool>("handedToDesktop");
    QTest::addColumn<QStringList>("said"); // "%folder%" and "%program%" stand for those folders

    // The page is written, selected and encrypted first, so the Test button has a page to show.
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
    // The About dialog is opened through its action, then its web-site label is clicked.
    const Command aboutLabel = [](app::frmSE& w, const QString&) {
        action(w, "about_hp")->trigger();
        app::frmAbout* about = visibleAbout();
        QVERIFY(about);
        QTest::mouseClick(about->findChild<QLabel*>(QStringLiteral("Label5")), Qt::LeftButton);
    };

    // The update address is read once and built into the expected text of the two rows that open
    // it.
    const QString address = protect::update_check_address();
    // Both the test page's folder and its name must appear, so the user can find the page by hand.
    QTest::newRow("Test, no browser")
        << test << false << true
        << QStringList{"The test page could not be opened", "no web browser could be started",
                       "%folder%/tmp0812SE.htm", "by hand"};
    // With no manual, nothing reaches the desktop: the message says the file does not exist
    // instead.
    QTest::newRow("F1, manual missing")
        << f1 << false << false
        << QStringList{"The manual could not be opened", "%program%help.html does not exist"};
    // A manual present but no program to open it: the file was handed over, and the user is told
    // to open it themselves.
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

    // The manual file is made only for rows that need it and is removed when the pointer goes out
    // of scope.
    std::unique_ptr<ProgramFile> manual;
    if (manualPresent) {
        manual = std::make_unique<ProgramFile>(QStringLiteral("help.html"));
    } else if (QFileInfo::exists(fileio::program_file(QStringLiteral("help.html")))) {
        QSKIP("a manual is installed on this machine, so it is not missing");
    }

    // Every row runs with the desktop starting nothing, after init set it to start.
    desktopStarts() = false;
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    command(*m_window, m_dir->path());

    // The boxes recorded since init are taken, and the row expects exactly one warning.
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].caption, QStringLiteral("Quillmoor"));
    // Each part is copied so its placeholders can be replaced in place; %program% is replaced by
    // the folder alone because the expected text puts the file name straight after it.
    for (QString part : said) {
        part.replace(QLatin1String("%folder%"), m_dir->path())
            .replace(QLatin1String("%program%"), fileio::program_folder());
        QVERIFY2(boxes[0].text.contains(part), qPrintable(boxes[0].text + "\nlacks: " + part));
    }
    // The desktop got one hand-off when the command reached it, and none when the manual was
    // missing.
    QCOMPARE(opened().size(), handedToDesktop ? 1 : 0);

    // A test page that no browser took stays written, for the user to open by hand.
    const QString testPage = m_dir->filePath(QStringLiteral("tmp0812SE.htm"));
    // Only when the message names the test page must that page still be on disk and match the
    // window's protected page.
    if (boxes[0].text.contains(testPage)) {
        QVERIFY(QFile::exists(testPage));
        QCOMPARE(fileio::read_text_file(testPage)->text.trimmed(),
                 m_window->state().protected_page.trimmed());
    }
}

void TestOutside::noOpenerOnTheSystem_isReported()
{
    // The real desktop service, on a system where nothing can open a web address.
    app::Desktop::setOpenHook({});
    // An empty temporary folder as the only PATH entry leaves no program to run.
    QTemporaryDir emptyBin;
    Environment environment(emptyBin.path());
    // The check confirms the environment really hides xdg-open before the real desktop service is
    // tried.
    QVERIFY(QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty());

    // With the hook cleared, open goes to the real desktop service and reports that nothing
    // started.
    QCOMPARE(app::Desktop::open(protect::update_check_address()), app::Desktop::Result::NotStarted);
    app::MessageBox::setNextAnswer(QMessageBox::Ok);
    // The pwws action must then warn once, with the update address in its text.
    action(*m_window, "pwws")->trigger();
    const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.contains(protect::update_check_address()), qPrintable(boxes[0].text));
}

void TestOutside::opener_getsOneArgumentAndNoneOfOurChannels_data()
{
    QTest::addColumn<QString>("name"); // a file in the test folder, or a web address
    QTest::addColumn<bool>("isFile");

    // Spaces, $( ), quotes, a semicolon and an ampersand reach the browser as one argument only if
    // no shell splits or runs them.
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

    // A stand-in browser that notes its arguments and where its channels lead. A
    // channel shared with this program would keep a pipe that reads our output open
    // for as long as the browser runs, long after the program has ended. The desktop
    // names no handler of web addresses, so the browser is sensible-browser's.
    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    // The folder is put first on PATH below, so its scripts are found before any system program.
    QVERIFY(QDir().mkpath(bin));
    const QString record = m_dir->filePath(QStringLiteral("record.txt"));
    // xdg-mime exits without output, so the desktop names no handler and the choice falls back to
    // sensible-browser.
    QVERIFY(writeScript(bin + QStringLiteral("/xdg-mime"), QStringLiteral("exit 0\n")));
    // The script records its argument count, first argument and the targets of descriptors 0 to 2,
    // written to a .part file and then renamed, so the record file only ever appears complete.
    QVERIFY(writeScript(bin + QStringLiteral("/sensible-browser"),
                        QStringLiteral("in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                                       "err=$(readlink /proc/$$/fd/2)\n"
                                       "printf '%s\\n' \"$#\" \"$1\" \"$in\" \"$out\" \"$err\" > '%1.part'\n"
                                       "mv '%1.part' '%1'\n")
                            .arg(record)));

    const QString target = isFile ? m_dir->filePath(name) : name;
    if (isFile) {
        QVERIFY(writeBytes(target, "<html></html>"));
    }
    // An empty hook makes open start a real process.
    app::Desktop::setOpenHook({});
    // /usr/bin and /bin stay on PATH for the shell, readlink and mv the script uses.
    Environment environment(bin + QStringLiteral(":/usr/bin:/bin"));

    QCOMPARE(app::Desktop::open(target), app::Desktop::Result::Opened);
    // The browser runs on its own, so the test waits up to ten seconds for its record.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    const QStringList lines = QString::fromUtf8(bytesOf(record)).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("1"));
    // A file reaches the browser as its path, a web address as its encoded URL.
    QCOMPARE(lines.value(1), isFile ? target : QString::fromLatin1(QUrl(name).toEncoded()));
    // Standard input, output and error all lead to /dev/null, shared with nothing of this program.
    QCOMPARE(lines.mid(2, 3), QStringList({"/dev/null", "/dev/null", "/dev/null"}));
#endif
}

void TestOutside::browser_chosenFromTheDesktopsHandlers_data()
{
    QTest::addColumn<QString>("handler"); // what xdg-mime names for https addresses; "-": no xdg-mime
    QTest::addColumn<QStringList>(
        "entries"); // "name|Exec line" desktop entries ("%bin%": the programs' folder)
    QTest::addColumn<QStringList>("programs"); // stand-in programs on PATH
    QTest::addColumn<bool>("address");         // the update address instead of a page
    QTest::addColumn<QStringList>("expected"); // program name, then its arguments ("%target%"); empty: none

    // A browser together with the fallback lets each row show which of the two is chosen.
    const QStringList browserAndFallback{"webby", "sensible-browser"};
    // The entry's %u becomes the target and its other words are kept.
    QTest::newRow("https handler") << "webby.desktop" << QStringList{"webby.desktop|webby --new-window %u"}
                                   << browserAndFallback << false
                                   << QStringList{"webby", "--new-window", "%target%"};
    QTest::newRow("https handler, the update address")
        << "webby.desktop" << QStringList{"webby.desktop|webby --new-window %u"} << browserAndFallback << true
        << QStringList{"webby", "--new-window", "%target%"};
    // An entry in a subfolder is found by the id that joins the folder and file name with a dash.
    QTest::newRow("https handler in a folder of its id")
        << "vendor-webby.desktop" << QStringList{"vendor/webby.desktop|webby %F"} << browserAndFallback
        << false << QStringList{"webby", "%target%"};
    // An Exec line with no field code still gets the target appended.
    QTest::newRow("handler taking no file")
        << "webby.desktop" << QStringList{"webby.desktop|webby --private"} << browserAndFallback << false
        << QStringList{"webby", "--private", "%target%"};
    // A quoted program path may contain a space; %c becomes the entry's Name, %i becomes --icon
    // and the Icon value, and %% a single percent sign.
    QTest::newRow("handler quoted, with codes")
        << "q.desktop" << QStringList{"q.desktop|\"%bin%/web by\" --class=%c --url=%u %i --x %%d"}
        << QStringList{"web by"} << false
        << QStringList{"web by", "--class=Web", "--url=%target%", "--icon", "web", "--x", "%d"};
    // A handler with this program's id is passed over for the next browser on PATH.
    QTest::newRow("handler is quillmoor.desktop")
        << "quillmoor.desktop" << QStringList{"quillmoor.desktop|quillmoor %F"}
        << QStringList{"quillmoor", "sensible-browser"} << false
        << QStringList{"sensible-browser", "%target%"};
    // The id alone is enough to pass the handler over, even when Exec runs another program.
    QTest::newRow("handler is quillmoor.desktop, through a wrapper")
        << "quillmoor.desktop" << QStringList{"quillmoor.desktop|qm-wrapper %F"}
        << QStringList{"qm-wrapper", "sensible-browser"} << false
        << QStringList{"sensible-browser", "%target%"};
    // Under a different id, an Exec line that runs this program is still passed over; without
    // sensible-browser, x-www-browser is used.
    QTest::newRow("handler runs quillmoor under another id")
        << "userapp-quillmoor-B1XV.desktop" << QStringList{"userapp-quillmoor-B1XV.desktop|quillmoor %f"}
        << QStringList{"quillmoor", "x-www-browser"} << false << QStringList{"x-www-browser", "%target%"};
    // The program is recognised even behind env and a variable assignment.
    QTest::newRow("handler runs quillmoor through env")
        << "userapp-quillmoor-B1XV.desktop"
        << QStringList{"userapp-quillmoor-B1XV.desktop|env A=1 quillmoor %f"}
        << QStringList{"quillmoor", "env", "x-www-browser"} << false
        << QStringList{"x-www-browser", "%target%"};
    // A handler whose program is not on PATH is passed over.
    QTest::newRow("handler's program not installed")
        << "gone.desktop" << QStringList{"gone.desktop|not-installed %u"} << QStringList{"sensible-browser"}
        << false << QStringList{"sensible-browser", "%target%"};
    // A handler that must run in a terminal is passed over.
    QTest::newRow("handler running in a terminal")
        << "lynx.desktop" << QStringList{"lynx.desktop|webby %u\nTerminal=true"} << browserAndFallback
        << false << QStringList{"sensible-browser", "%target%"};
    // A handler named by xdg-mime but with no entry file falls through to the fallback.
    QTest::newRow("handler without an entry")
        << "ghost.desktop" << QStringList{} << QStringList{"sensible-browser"} << false
        << QStringList{"sensible-browser", "%target%"};
    // With no handler, sensible-browser is preferred to x-www-browser.
    QTest::newRow("no handler but sensible-browser")
        << "" << QStringList{} << QStringList{"sensible-browser", "x-www-browser"} << false
        << QStringList{"sensible-browser", "%target%"};
    QTest::newRow("no xdg-mime, x-www-browser") << "-" << QStringList{} << QStringList{"x-www-browser"}
                                                << true << QStringList{"x-www-browser", "%target%"};
    // With no handler and no program, no browser is chosen at all.
    QTest::newRow("nothing at all") << "" << QStringList{} << QStringList{} << false << QStringList{};
}

void TestOutside::browser_chosenFromTheDesktopsHandlers()
{
    QFETCH(QString, handler);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, programs);
    QFETCH(bool, address);
    QFETCH(QStringList, expected);

    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    const QString data = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(bin));
    if (handler != QLatin1String("-")) {
        // The script answers only the exact default-handler query for https and prints nothing
        // when the handler is empty; a handler of "-" means no xdg-mime on PATH.
        QVERIFY(writeScript(bin + QStringLiteral("/xdg-mime"),
                            QStringLiteral("[ \"$1 $2 $3\" = 'query default x-scheme-handler/https' ] && "
                                           "[ -n '%1' ] && echo '%1'\nexit 0\n")
                                .arg(handler)));
    }
    // Each listed program is a script that exits with 0, enough to be found on PATH.
    for (const QString& name : programs)
        QVERIFY(writeScript(bin + u'/' + name, QStringLiteral("exit 0\n")));
    for (const QString& entry : entries) {
        // The part before '|' is the entry's path under applications, subfolders included.
        const QString file = data + QStringLiteral("/applications/") + entry.section(u'|', 0, 0);
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        // The part after '|' is the Exec line, and a newline in it adds further keys such as
        // Terminal=true.
        const QString exec = entry.section(u'|', 1).replace(QLatin1String("%bin%"), bin);
        // Name and Icon supply %c and %i, and the extra action carries its own Exec line, which
        // the chooser must not take for the main one.
        QVERIFY(writeBytes(file, QStringLiteral("[Desktop Entry]\nType=Application\nName=Web\nIcon=web\n"
                                                "Exec=%1\n[Desktop Action other]\nExec=other %u\n")
                                     .arg(exec)
                                     .toUtf8()));
    }
    const QString page = m_dir->filePath(QStringLiteral("page one.htm"));
    QVERIFY(writeBytes(page, "<html></html>"));
    const QString target = address ? protect::update_check_address() : page;
    // The environment is set only after the files are written, with the data folder as
    // XDG_DATA_HOME.
    Environment environment(bin, data);

    const std::optional<app::Launch> browser = app::web_browser_for(app::Desktop::urlFor(target));
    // When no browser is expected, both open and Ctrl+U must also report that no web browser could
    // be started.
    if (expected.isEmpty()) {
        QVERIFY2(!browser, qPrintable(browser ? browser->program : QString()));
        app::Desktop::setOpenHook({});
        QCOMPARE(app::Desktop::open(page), app::Desktop::Result::NotStarted);
        app::MessageBox::setNextAnswer(QMessageBox::Ok);
        QTest::keyClick(m_window.get(), Qt::Key_U, Qt::ControlModifier);
        const QList<app::MessageBox::Shown> boxes = app::MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains(QLatin1String("no web browser")), qPrintable(boxes[0].text));
        return;
    }
    QVERIFY(browser);
    // Only the program's file name is compared, but its path must be absolute.
    QCOMPARE(QFileInfo(browser->program).fileName(), expected.constFirst());
    QVERIFY(QFileInfo(browser->program).isAbsolute());
    QStringList arguments = expected.mid(1);
    // Each %target% is replaced inside its word, so "--url=%target%" keeps its prefix.
    arguments.replaceInStrings(QStringLiteral("%target%"), target);
    QCOMPARE(browser->arguments, arguments);
}

void TestOutside::browser_execLineWords_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("words");

    // Field codes come through as plain words, left for the caller to replace.
    QTest::newRow("plain") << "firefox %u" << true << QStringList{"firefox", "%u"};
    QTest::newRow("spaces around and between") << "  spaced   out\t" << true << QStringList{"spaced", "out"};
    QTest::newRow("quoted program") << "\"/opt/My Browser/run\" --x" << true
                                    << QStringList{"/opt/My Browser/run", "--x"};
    QTest::newRow("escapes inside quotes")
        << R"(app "a \"q\" \$x \\ \`b\` \n")" << true << QStringList{"app", R"(a "q" $x \ `b` \n)"};
    // Shell characters outside quotes only split words at whitespace and are run by nothing.
    QTest::newRow("shell characters stay characters")
        << "app $(touch x);&|" << true << QStringList{"app", "$(touch", "x);&|"};
    // An unclosed quote gives no words at all, not a partial list.
    QTest::newRow("unclosed quote") << "app \"open" << false << QStringList{};
}

void TestOutside::browser_execLineWords()
{
    QFETCH(QString, exec);
    QFETCH(bool, valid);
    QFETCH(QStringList, words);

    const std::optional<QStringList> got = app::exec_words(exec);
    QCOMPARE(bool(got), valid);
    if (valid)
        QCOMPARE(*got, words);
}

QTEST_MAIN(TestOutside)
#include "test_outside.moc"
