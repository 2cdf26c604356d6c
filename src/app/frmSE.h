// SPDX-License-Identifier: MIT
#pragma once

#include "app/Dialogs.h"
#include "app/RunDialog.h"
#include "app/WorkingState.h"
#include "protect/RunRequest.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace protect {
struct BatchReport;
}

namespace app {

class BuiButton;
class FileDropEdit;
class PasswordLimit;
class ResultBar;
class frmAbout;

// The main window: the input, the password and the page options, and the commands
// that protect one selected page or every dropped page. The work itself is the core's.
class frmSE : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmSE(QWidget* parent = nullptr);
    ~frmSE() override;

    // Opens a file or web address with its default program, without waiting; the
    // caller reports a failure, since only it knows what was meant to be shown.
    Desktop::Result TestFile(const QString& pathOrAddress);
    // Opens the update-check page; a failure is reported over parent.
    static void openUpdatePage(QWidget* parent);

    const WorkingState& state() const { return m_state; }

    // Pages named when the program starts: one is opened as Select File opens it, several are
    // listed as a drop of them would be; anything that is not a page is named in a warning.
    void openPages(const QStringList& paths);
    // --template: every page protected from here on is built on this template.
    void setTemplatePath(const QString& path) { m_state.template_path = path; }
    // File > Protect a Site… with the site's folder filled in.
    void protectSiteFolder(const QString& folder);
    // The last run started from the menus, while its dialog is open.
    RunDialog* runDialog() const { return m_runDialog; }
    // Where the last batch or Save wrote, with a button that opens it.
    ResultBar* resultBar() const { return m_resultBar; }

    // The line break of txtIn's text, used by the drop list and the batch split.
    static QString lineBreak() { return QStringLiteral("\n"); }
    static QString proposedSaveName(const QString& in_folder, const QString& in_file_name);

public slots:
    void encrypt();
    void resetWindow();
    void selectFile();
    void testPage();
    void savePage();
    void showHelp();
    void checkForUpdates();
    void showAbout();
    void exitProgram();
    void protectSite();
    void decryptPages();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void startRun(const QString& title, protect::RunRequest request, QStringList passwords);
    void createControls();
    void createInput(QWidget* client);
    void createOptionFrames(QWidget* client);
    void createPassword(QWidget* client);
    void createButtons(QWidget* client);
    void createPasswordNote(QWidget* client);
    void connectButtons();
    // A frame of two choices at the window's right, and one of its choices.
    QGroupBox* choiceFrame(QWidget* client, const QString& name, const QString& title, int top);
    QRadioButton* choice(QGroupBox* frame, const QString& name, const QString& caption, int top);
    void createMenus();
    void applyTabOrder();
    void load();
    // The page options and the folder Select File starts in, kept between runs; never the password.
    void loadChoices();
    void saveChoices() const;
    void placeCentred();
    // The window's height follows the result bar at its foot: the controls above never move.
    void fitToBar();
    enum class Shown {
        Text,          // help, source page, list or report: wrapped at words
        ProtectedPage, // one long run of ciphertext: wrapped anywhere
    };
    void showInTxtIn(const QString& text, Shown kind);
    int twips(int value) const;
    void place(QWidget* widget, int left, int top, int width, int height) const;

    bool select_input();                  // false when the chosen page could not be read
    bool load_input(const QString& path); // the same for a page already chosen
    bool dragAccepted() const;
    void dropped(const QStringList& paths);
    void dropPages(const QStringList& paths);
    void runSinglePage(const QString& password);
    void runBatch(const QString& password);
    QString batchClosingText(const protect::BatchReport& report, const QStringList& runFailures) const;
    void save_page(const QString& proposed);
    Desktop::Result open_document(const QString& pathOrAddress);
    // Says what the desktop did not open, why, and how to reach it by hand.
    static void reportUnopened(QWidget* parent, Desktop::Result result, const QString& what,
                               const QString& target, const QString& noProgram, const QString& byHand);

    WorkingState m_state;
    QString m_batchReport; // what txtIn shows after a batch, until it is changed
    bool m_exiting = false;
    QPointer<frmAbout> m_about;
    QPointer<RunDialog> m_runDialog;
    QString m_lastFolder;       // of the last page selected or dropped
    bool m_sizedForBar = false; // the window's height holds the result bar

    FileDropEdit* txtIn = nullptr;
    QLineEdit* txtInFile = nullptr;
    QLineEdit* txtPazz = nullptr;
    QAction* m_showPazz = nullptr;
    QLabel* m_pazzNote = nullptr; // what the box refused, over the window until the next edit
    PasswordLimit* m_pazzLimit = nullptr;
    QLabel* Label1 = nullptr;
    QGroupBox* frmDecrypt = nullptr;
    QGroupBox* frmPrompt = nullptr;
    QGroupBox* frmSave = nullptr;
    QRadioButton* opt_ExtJS = nullptr;
    QRadioButton* opt_inHTML = nullptr;
    QRadioButton* opt_JSPrompt = nullptr;
    QRadioButton* opt_pwdBox = nullptr;
    QRadioButton* optSaveO = nullptr;
    QRadioButton* optSaveSE = nullptr;
    QCheckBox* chkPass_once = nullptr;
    ResultBar* m_resultBar = nullptr;
    BuiButton* Command1 = nullptr;
    BuiButton* cbTest = nullptr;
    BuiButton* cbSave = nullptr;
    BuiButton* cbReset = nullptr;
    BuiButton* cbSelIn = nullptr;
    BuiButton* cbCancelPass = nullptr;
};

} // namespace app
