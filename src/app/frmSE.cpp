// SPDX-License-Identifier: MIT
#include "app/frmSE.h"

#include "app/BuiButton.h"
#include "app/Dialogs.h"
#include "app/FileDropEdit.h"
#include "app/OwnColour.h"
#include "app/PasswordLimit.h"
#include "app/ResultBar.h"
#include "app/TextWrap.h"
#include "app/frmAbout.h"
#include "cipher/Scripts.h"
#include "fileio/Paths.h"
#include "protect/Site.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QToolTip>

namespace app {

namespace {

// Held-down border colour shared by Select File and Close; the other buttons made by createButtons
// keep BuiButton's own pressed look.
const QColor pressedBorderSelectClose(10, 36, 106);
// Title of every warning raised by reportUnopened.
const QString productName = QStringLiteral("Quillmoor");

// Set on the main window by the constructor, so children inherit it unless they set a font of
// their own. The families are tried in order, and the style hint picks some sans serif when none
// of them is installed.
QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

// Given to every button made by createButtons; it is larger than the window font.
QFont buttonFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.75);
    return font;
}

// An open eye, or one struck through while the password is shown.
QIcon eyeIcon(bool struck)
{
    // Drawn at 32×32 on a transparent ground. The lid is two quadratic curves between (3,16) and
    // (29,16). With control points at y 2 and 30, their midpoints fall at y 9 and 23, so the eye
    // spans 14 pixels in height.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 2.5));
    QPainterPath lid;
    lid.moveTo(3, 16);
    lid.quadTo(16, 2, 29, 16);
    lid.quadTo(16, 30, 3, 16);
    painter.drawPath(lid);
    // The brush is set only after the lid is drawn, so the lid stays an outline and only the pupil
    // is filled; the strike is a line, so the brush does not affect it.
    painter.setBrush(QColor(60, 60, 60));
    painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    if (struck) {
        painter.drawLine(QPointF(5, 28), QPointF(27, 4));
    }
    return QIcon(pixmap);
}

// Radio buttons with the same parent exclude one another. Each frame's two choices are therefore
// exclusive between themselves, but not with those of other frames.
QRadioButton* option(const QString& name, const QString& caption, QWidget* frame)
{
    auto* button = new QRadioButton(caption, frame);
    button->setObjectName(name);
    return button;
}

} // namespace

// Order matters. applyTabOrder needs every control made. load fills txtIn and restores the choices
// into existing buttons. placeCentred adds the menu bar's height, so menus must exist first.
frmSE::frmSE(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmSE"));
    setWindowTitle(QStringLiteral("Quillmoor [%1]").arg(protect::core_version()));
    setFont(windowFont());
    createControls();
    createMenus();
    applyTabOrder();
    load();
    placeCentred();
    txtIn->setFocus();
}

// The box is made with no parent, so Qt does not delete it with this window. The QPointer is null
// once the box has deleted itself on close, and deleting null does nothing.
frmSE::~frmSE()
{
    // Only after Exit can the About box outlive the event loop.
    delete m_about;
}

// value is multiplied by the DPI as an int before the division. For example, 5295 twips is 353 px
// at 96 DPI, and 529.5 rounds to 530 px at 144 DPI.
int frmSE::twips(int value) const
{
    // 1440 twips to the inch, so 15 to a pixel at 96 DPI.
    return qRound(value * logicalDpiX() / 1440.0);
}

// Each edge is rounded on its own, so two controls that meet in twips may end up a pixel apart.
void frmSE::place(QWidget* widget, int left, int top, int width, int height) const
{
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

// There are no layouts: every control has a fixed geometry in twips. The client area is 558×360 px
// at 96 DPI.
void frmSE::createControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->setFixedSize(twips(8370), twips(5400));

    // In this order: it is the order of the window's children.
    createInput(client);
    createOptionFrames(client);
    createPassword(client);
    createButtons(client);
    createPasswordNote(client);
    connectButtons();
    // The result bar sits below the fixed client area; fitToBar grows or shrinks the window's
    // height for it.
    m_resultBar = new ResultBar(this);
    setStatusBar(m_resultBar);
}

void frmSE::createInput(QWidget* client)
{
    txtInFile = new QLineEdit(client);
    txtInFile->setObjectName(QStringLiteral("txtInFile"));
    place(txtInFile, 120, 120, 5295, 300);

    txtIn = new FileDropEdit(client);
    txtIn->setObjectName(QStringLiteral("txtIn"));
    // Always shown, so the text area's width does not jump when long text arrives.
    txtIn->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // As the platform's multi-line text box: Tab and Shift+Tab move along the tab order.
    txtIn->setTabChangesFocus(true);
    place(txtIn, 120, 480, 5295, 3975);
    // The edit asks this window whether a drag may be dropped and hands it the dropped paths; the
    // window decides both.
    txtIn->setDropRules([this] { return dragAccepted(); },
                        [this](const QStringList& paths) { dropped(paths); });
}

// Every frame shares the left edge and the 2775×1095 size. With tops of 600, 1800 and 3000, the
// frames end at 1695, 2895 and 4095, leaving 105-twip gaps; chkPass_once follows at 4200.
QGroupBox* frmSE::choiceFrame(QWidget* client, const QString& name, const QString& title, int top)
{
    auto* frame = new QGroupBox(title, client);
    frame->setObjectName(name);
    place(frame, 5520, top, 2775, 1095);
    return frame;
}

// top is measured inside the frame, not the client.
QRadioButton* frmSE::choice(QGroupBox* frame, const QString& name, const QString& caption, int top)
{
    QRadioButton* button = option(name, caption, frame);
    place(button, 120, top, 2295, 255);
    return button;
}

void frmSE::createOptionFrames(QWidget* client)
{
    // Rows are 255 twips high, so 360 and 720 leave a 105-twip gap between the two choices.
    constexpr int first = 360;
    constexpr int second = 720;
    frmDecrypt =
        choiceFrame(client, QStringLiteral("frmDecrypt"), QStringLiteral("Store decryption code in:"), 600);
    opt_ExtJS = choice(frmDecrypt, QStringLiteral("opt_ExtJS"), QStringLiteral("External .js file"), first);
    // Starting checks only; loadChoices, called from load, replaces them with the saved choices.
    opt_ExtJS->setChecked(true);
    opt_inHTML =
        choice(frmDecrypt, QStringLiteral("opt_inHTML"), QStringLiteral("Protected HTML file"), second);

    frmPrompt =
        choiceFrame(client, QStringLiteral("frmPrompt"), QStringLiteral("Ask for password with:"), 1800);
    opt_JSPrompt =
        choice(frmPrompt, QStringLiteral("opt_JSPrompt"), QStringLiteral("Javascript prompt"), first);
    opt_JSPrompt->setChecked(true);
    opt_pwdBox =
        choice(frmPrompt, QStringLiteral("opt_pwdBox"), QStringLiteral("Password box in HTML file"), second);

    frmSave = choiceFrame(client, QStringLiteral("frmSave"),
                          QStringLiteral("Save behaviour [for multiple files]"), 3000);
    // "&&" shows one ampersand.
    optSaveO = choice(frmSave, QStringLiteral("optSaveO"), QStringLiteral("Backup && Overwrite"), first);
    QFont warningFont = windowFont();
    warningFont.setBold(true);
    // A copy of the window font made bold and a red palette set the overwrite choice apart from
    // every other option.
    optSaveO->setFont(warningFont);
    optSaveO->setPalette(ownTextColour(optSaveO->palette(), QColor(255, 0, 0)));
    optSaveSE = choice(frmSave, QStringLiteral("optSaveSE"), QStringLiteral("\\SE subfolder"), second);
    optSaveSE->setChecked(true);

    chkPass_once = new QCheckBox(QStringLiteral("Ask for a password only once"), client);
    chkPass_once->setObjectName(QStringLiteral("chkPass_once"));
    place(chkPass_once, 5520, 4200, 2775, 255);
}

void frmSE::createPassword(QWidget* client)
{
    Label1 = new QLabel(QStringLiteral("Enter Password:  "), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, 120, 4560, 1335, 255);

    // Masked, with a toggle to show it: a secret is not left on screen by default.
    txtPazz = new QLineEdit(client);
    txtPazz->setObjectName(QStringLiteral("txtPazz"));
    // Typing beyond 48 characters is refused by the line edit itself.
    txtPazz->setMaxLength(48);
    txtPazz->setEchoMode(QLineEdit::Password);
    place(txtPazz, 1560, 4560, 6735, 285);
    Label1->setBuddy(txtPazz);
    // A trailing action sits inside the box at its right end, so the toggle takes no room of its
    // own.
    m_showPazz = txtPazz->addAction(eyeIcon(false), QLineEdit::TrailingPosition);
    m_showPazz->setObjectName(QStringLiteral("showPazz"));
    m_showPazz->setCheckable(true);
    m_showPazz->setToolTip(QStringLiteral("Show password"));
    // Echo mode, icon and tooltip change together, so all three always agree with the action's
    // checked state.
    connect(m_showPazz, &QAction::toggled, this, [this](bool shown) {
        txtPazz->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_showPazz->setIcon(eyeIcon(shown));
        m_showPazz->setToolTip(shown ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    });
}

void frmSE::createButtons(QWidget* client)
{
    // Built once and captured by reference; the lambda is used only while this function runs.
    const QFont captionFont = buttonFont();
    auto button = [&](const QString& name, const QString& caption, const QString& icon, const QString& tip) {
        auto* b = new BuiButton(caption, QIcon(icon), client);
        b->setObjectName(name);
        b->setFont(captionFont);
        b->setToolTip(tip);
        return b;
    };
    cbSelIn =
        button(QStringLiteral("cbSelIn"), QStringLiteral("Select File"), QStringLiteral(":/icons/select.svg"),
               QStringLiteral("Select a file for ultra-strong encryption "));
    cbSelIn->setPressedBorder(pressedBorderSelectClose);
    place(cbSelIn, 5520, 120, 1575, 375);
    Command1 = button(QStringLiteral("Command1"), QStringLiteral("Encrypt"),
                      QStringLiteral(":/icons/encrypt.svg"), QStringLiteral("Encrypt file"));
    // The bottom row lies at 4920. Encrypt, Test, Save and Reset run from 120 to 5415 with
    // 105-twip gaps. Close ends at 8295, the same right edge as the frames and the password box.
    place(Command1, 120, 4920, 1215, 375);
    cbTest = button(QStringLiteral("cbTest"), QStringLiteral(" Test"), QStringLiteral(":/icons/test.svg"),
                    QStringLiteral("Test encrypted file in default browser"));
    place(cbTest, 1440, 4920, 1215, 375);
    cbSave = button(QStringLiteral("cbSave"), QStringLiteral(" Save"), QStringLiteral(":/icons/save.svg"),
                    QStringLiteral("Save encrypted file"));
    place(cbSave, 2760, 4920, 1335, 375);
    cbReset = button(QStringLiteral("cbReset"), QStringLiteral("Reset"), QStringLiteral(":/icons/reset.svg"),
                     QStringLiteral("Reset all settings"));
    place(cbReset, 4200, 4920, 1215, 375);
    // Close has no tooltip.
    cbCancelPass = button(QStringLiteral("cbCancelPass"), QStringLiteral("  Close"),
                          QStringLiteral(":/icons/close.svg"), QString());
    cbCancelPass->setPressedBorder(pressedBorderSelectClose);
    place(cbCancelPass, 6960, 4920, 1335, 375);
}

void frmSE::createPasswordNote(QWidget* client)
{
    // A balloon just above the box, as the platform's edit controls show one, over the controls there
    // for the moment it is needed: the window has no free room for a line of its own.
    m_pazzNote = new QLabel(client);
    // Made after the buttons, so as a later child it is stacked over them. It runs from 4065 to
    // 4545, ending just above the password box at 4560 and covering chkPass_once while shown.
    m_pazzNote->setObjectName(QStringLiteral("pazzNote"));
    m_pazzNote->setTextFormat(Qt::PlainText);
    m_pazzNote->setWordWrap(true);
    m_pazzNote->setFrameShape(QFrame::Box);
    m_pazzNote->setMargin(2);
    m_pazzNote->setPalette(QToolTip::palette());
    m_pazzNote->setAutoFillBackground(true);
    place(m_pazzNote, 1560, 4065, 6735, 480);
    // Needs txtPazz to exist, which is why createPassword runs first.
    m_pazzLimit = new PasswordLimit(txtPazz, m_pazzNote);
}

void frmSE::connectButtons()
{
    connect(Command1, &QAbstractButton::clicked, this, &frmSE::encrypt);
    connect(cbTest, &QAbstractButton::clicked, this, &frmSE::testPage);
    connect(cbSave, &QAbstractButton::clicked, this, &frmSE::savePage);
    connect(cbReset, &QAbstractButton::clicked, this, &frmSE::resetWindow);
    connect(cbSelIn, &QAbstractButton::clicked, this, &frmSE::selectFile);
    // Closing this way goes through closeEvent, so the test page is removed.
    connect(cbCancelPass, &QAbstractButton::clicked, this, &QWidget::close);
}

void frmSE::createMenus()
{
    auto addMenu = [this](const QString& name, const QString& title) {
        QMenu* menu = menuBar()->addMenu(title);
        menu->setObjectName(name);
        return menu;
    };
    // Each entry calls a member of this window; an empty key sequence gives the entry no shortcut.
    auto addEntry = [this](QMenu* menu, const QString& name, const QString& caption, const QKeySequence& keys,
                           void (frmSE::*command)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, command);
    };

    QMenu* file = addMenu(QStringLiteral("File"), QStringLiteral("File"));
    addEntry(file, QStringLiteral("fProtectSite"), QStringLiteral("&Protect a Site…"),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), &frmSE::protectSite);
    addEntry(file, QStringLiteral("fDecrypt"), QStringLiteral("&Decrypt…"),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), &frmSE::decryptPages);
    file->addSeparator();
    addEntry(file, QStringLiteral("fExit"), QStringLiteral("Exit"), {}, &frmSE::exitProgram);
    QMenu* help = addMenu(QStringLiteral("Help"), QStringLiteral("Help"));
    addEntry(help, QStringLiteral("hlptop"), QStringLiteral("Quillmoor Help"), QKeySequence(Qt::Key_F1),
             &frmSE::showHelp);
    addEntry(help, QStringLiteral("pwws"), QStringLiteral("Check for updates"),
             QKeySequence(Qt::CTRL | Qt::Key_U), &frmSE::checkForUpdates);
    QMenu* about = addMenu(QStringLiteral("about"), QStringLiteral("About"));
    addEntry(about, QStringLiteral("about_hp"), QStringLiteral("About Quillmoor"), {}, &frmSE::showAbout);
}

void frmSE::applyTabOrder()
{
    // Chained pairwise: 16 widgets give 15 setTabOrder calls, each putting a widget right after
    // the one before it.
    const QList<QWidget*> order{txtIn,     txtPazz,      opt_ExtJS, opt_inHTML,  opt_JSPrompt, opt_pwdBox,
                                txtInFile, cbCancelPass, cbTest,    cbSave,      cbReset,      Command1,
                                cbSelIn,   optSaveO,     optSaveSE, chkPass_once};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void frmSE::load()
{
    m_state.help_text = QStringLiteral(
        "\nTo encrypt a single file, click 'Select File' button.\n\n"
        "To encrypt multiple files at once, drag & drop them from Windows Explorer into this box.\n\n"
        "To check for updates, click 'Help' --> 'Check for updates', or press CTRL+U keys.");
    // Shown as ordinary text, so it wraps at words unless textWrapMode finds an unbroken run.
    showInTxtIn(m_state.help_text, Shown::Text);
    m_state.enc_script = cipher::encoding_script();
    // Encrypt, Test and Save start disabled; nothing in load enables them.
    Command1->setEnabled(false);
    cbTest->setEnabled(false);
    cbSave->setEnabled(false);
    // Restored before the toggled connections are made, so loading the choices does not write them
    // straight back. One button per radio pair is enough, since a change toggles both buttons of
    // the pair.
    loadChoices();
    // Kept as soon as they change: a program that ends any way keeps what the user chose.
    for (QAbstractButton* box :
         {static_cast<QAbstractButton*>(opt_inHTML), static_cast<QAbstractButton*>(opt_JSPrompt),
          static_cast<QAbstractButton*>(optSaveO), static_cast<QAbstractButton*>(chkPass_once)})
        connect(box, &QAbstractButton::toggled, this, &frmSE::saveChoices);
}

void frmSE::loadChoices()
{
    // Each missing key reads as false, which selects External .js, Javascript prompt and the
    // subfolder, matching the constructor's defaults.
    QSettings settings;
    settings.beginGroup(QStringLiteral("window"));
    (settings.value(QStringLiteral("decoderInPage"), false).toBool() ? opt_inHTML : opt_ExtJS)
        ->setChecked(true);
    (settings.value(QStringLiteral("passwordBox"), false).toBool() ? opt_pwdBox : opt_JSPrompt)
        ->setChecked(true);
    (settings.value(QStringLiteral("backupAndOverwrite"), false).toBool() ? optSaveO : optSaveSE)
        ->setChecked(true);
    chkPass_once->setChecked(settings.value(QStringLiteral("askOnce"), false).toBool());
    // Empty when never saved.
    m_lastFolder = settings.value(QStringLiteral("lastFolder")).toString();
}

// All five values are written on every call, whatever changed, including the folder last used.
void frmSE::saveChoices() const
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("window"));
    settings.setValue(QStringLiteral("decoderInPage"), opt_inHTML->isChecked());
    settings.setValue(QStringLiteral("passwordBox"), opt_pwdBox->isChecked());
    settings.setValue(QStringLiteral("backupAndOverwrite"), optSaveO->isChecked());
    settings.setValue(QStringLiteral("askOnce"), chkPass_once->isChecked());
    settings.setValue(QStringLiteral("lastFolder"), m_lastFolder);
}

void frmSE::showInTxtIn(const QString& text, Shown kind)
{
    // The ciphertext is one run without a break, on which a word-seeking wrap is
    // quadratic; wrapping it anywhere keeps its layout linear. Text is wrapped at
    // words unless it holds such runs itself (a page with a large inline image).
    txtIn->setWordWrapMode(kind == Shown::ProtectedPage ? QTextOption::WrapAnywhere : textWrapMode(text));
    txtIn->showText(text);
}

void frmSE::placeCentred()
{
    // The window is sized to the client area plus the menu bar. The result bar is left out until
    // fitToBar counts it.
    const QSize client = centralWidget()->size();
    resize(client.width(), client.height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Puts the window's centre at the centre of the screen's free area; the frame is not
        // counted.
        move(area.center() - rect().center());
    }
}

void frmSE::fitToBar()
{
    const bool shown = !m_resultBar->isHidden();
    // Returns early when nothing has changed or the window is maximised or full screen.
    // m_sizedForBar then keeps its old value, so a later call on a normal window still resizes it.
    if (shown == m_sizedForBar || isMaximized() || isFullScreen())
        return;
    m_sizedForBar = shown;
    // The window's smallest size follows the bar at once, not at the next layout pass.
    layout()->activate();
    const int bar = shown ? m_resultBar->sizeHint().height() : 0;
    // Only the height changes: client plus menu bar plus the bar's hint, or no bar. The width is
    // kept.
    resize(width(), centralWidget()->height() + menuBar()->sizeHint().height() + bar);
}

void frmSE::closeEvent(QCloseEvent* event)
{
    // Exit leaves the last test page on disk; closing the window removes it.
    if (!m_exiting && !m_state.test_file_path.isEmpty()) {
        // A failed removal is ignored. The path is not cleared, so a second close tries the
        // removal again.
        QFile::remove(m_state.test_file_path);
    }
    QMainWindow::closeEvent(event);
}

void frmSE::exitProgram()
{
    // The flag is read by closeEvent to keep the test page. exit only ends the event loop; it does
    // not close any window.
    m_exiting = true;
    QCoreApplication::exit(0);
}

// A reason and what the user can do by hand, for something the desktop did not open.
void frmSE::reportUnopened(QWidget* parent, Desktop::Result result, const QString& what,
                           const QString& target, const QString& noProgram, const QString& byHand)
{
    // A missing target is named by path. Any other failure gives the reason passed in and the hand
    // route. For a missing help.html the text is: "The manual could not be opened: <path> does not
    // exist."
    const QString text =
        result == Desktop::Result::FileMissing
            ? QStringLiteral("%1 could not be opened: %2 does not exist.").arg(what, target)
            : QStringLiteral("%1 could not be opened: %2\n\n%3").arg(what, noProgram, byHand);
    MessageBox::warning(parent, productName, text);
}

void frmSE::showHelp()
{
    // The manual goes through TestFile, the same route as test pages, and failures are reported
    // over this window.
    const QString manual = fileio::program_file(QStringLiteral("help.html"));
    const Desktop::Result result = TestFile(manual);
    if (result != Desktop::Result::Opened) {
        reportUnopened(this, result, QStringLiteral("The manual"), manual,
                       QStringLiteral("no program to show it could be started."),
                       QStringLiteral("Open %1 in a web browser by hand.").arg(manual));
    }
}

void frmSE::checkForUpdates()
{
    openUpdatePage(this);
}

void frmSE::openUpdatePage(QWidget* parent)
{
    // A static method has no window to call TestFile on, so it calls Desktop::open directly. This
    // lets the About box open the page with no frmSE alive.
    const QString address = protect::update_check_address();
    const Desktop::Result result = Desktop::open(address);
    if (result != Desktop::Result::Opened) {
        reportUnopened(parent, result, QStringLiteral("The update page"), address,
                       QStringLiteral("no web browser could be started."),
                       QStringLiteral("Visit %1 in a web browser by hand.").arg(address));
    }
}

void frmSE::showAbout()
{
    // m_about becomes null once the box deletes itself on close, so the next call makes a fresh
    // one. Otherwise the open box is reused and brought forward.
    if (!m_about) {
        // The label opens the address itself, so it works after the main window has
        // closed; a failure is reported over the About box.
        auto* box = new frmAbout({});
        box->setOpener([box](const QString&) { openUpdatePage(box); });
        box->setAttribute(Qt::WA_DeleteOnClose);
        m_about = box;
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

Desktop::Result frmSE::TestFile(const QString& pathOrAddress)
{
    // Forwards to open_document, which forwards to Desktop::open; the caller reports any failure.
    return open_document(pathOrAddress);
}

Desktop::Result frmSE::open_document(const QString& pathOrAddress)
{
    return Desktop::open(pathOrAddress);
}

} // namespace app
