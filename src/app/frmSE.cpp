// SPDX-License-Identifier: MIT
#include "app/frmSE.h"

#include "app/BuiButton.h"
#include "app/Dialogs.h"
#include "app/FileDropEdit.h"
#include "app/OwnColour.h"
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
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScreen>
#include <QTextBoundaryFinder>

namespace app {

namespace {

const QColor pressedBorderSelectClose(10, 36, 106);
const QString productName = QStringLiteral("Quillmoor");

QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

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
    painter.setBrush(QColor(60, 60, 60));
    painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    if (struck) {
        painter.drawLine(QPointF(5, 28), QPointF(27, 4));
    }
    return QIcon(pixmap);
}

// Longest run of text that the layout may not break, beyond which its word wrap turns
// slow: a run of n characters costs about n squared, so 8192 characters take tens of
// milliseconds and a megabyte of base64 or ciphertext minutes. A paragraph is laid
// out whole, so the runs of one paragraph add up.
constexpr double slowWrapBudget = 8192.0 * 8192.0;

// The unbreakable runs of one paragraph, by the layout's own line-break rules.
double breakRunCost(const QString& paragraph)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
    double cost = 0;
    qsizetype previous = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        const double run = double(at - previous);
        cost += run * run;
        previous = at;
        if (at >= paragraph.size()) {
            break;
        }
    }
    return cost;
}

} // namespace

QTextOption::WrapMode frmSE::textWrapMode(const QString& text)
{
    // A fast pass over runs without white space finds the paragraphs that could be
    // slow; only those get the full line-break analysis, which also breaks at
    // hyphens, slashes and between ideographs.
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    qsizetype paragraphStart = 0;
    qsizetype run = 0;
    double cost = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        const char16_t c = i < size ? units[i] : u'\n';
        const bool newLine = c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x2028;
        const bool space = newLine || c == u' ' || c == u'\t' || (c > 0x7f && QChar(c).isSpace());
        if (!space) {
            ++run;
            continue;
        }
        cost += double(run) * double(run);
        run = 0;
        if (!newLine) {
            continue;
        }
        if (cost > slowWrapBudget &&
            breakRunCost(text.mid(paragraphStart, i - paragraphStart)) > slowWrapBudget) {
            return QTextOption::WrapAnywhere;
        }
        cost = 0;
        paragraphStart = i + 1;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

namespace {

QRadioButton* option(const QString& name, const QString& caption, QWidget* frame)
{
    auto* button = new QRadioButton(caption, frame);
    button->setObjectName(name);
    return button;
}

} // namespace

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

frmSE::~frmSE()
{
    // Only after Exit can the About box outlive the event loop.
    delete m_about;
}

int frmSE::twips(int value) const
{
    // 1440 twips to the inch, so 15 to a pixel at 96 DPI.
    return qRound(value * logicalDpiX() / 1440.0);
}

void frmSE::place(QWidget* widget, int left, int top, int width, int height) const
{
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

void frmSE::createControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->setFixedSize(twips(8370), twips(5400));

    txtInFile = new QLineEdit(client);
    txtInFile->setObjectName(QStringLiteral("txtInFile"));
    place(txtInFile, 120, 120, 5295, 300);

    txtIn = new FileDropEdit(client);
    txtIn->setObjectName(QStringLiteral("txtIn"));
    txtIn->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // As the platform's multi-line text box: Tab and Shift+Tab move along the tab order.
    txtIn->setTabChangesFocus(true);
    place(txtIn, 120, 480, 5295, 3975);
    txtIn->setDropRules([this] { return dragAccepted(); },
                        [this](const QStringList& paths) { dropPages(paths); });

    frmDecrypt = new QGroupBox(QStringLiteral("Store decryption code in:"), client);
    frmDecrypt->setObjectName(QStringLiteral("frmDecrypt"));
    place(frmDecrypt, 5520, 600, 2775, 1095);
    opt_ExtJS = option(QStringLiteral("opt_ExtJS"), QStringLiteral("External .js file"), frmDecrypt);
    place(opt_ExtJS, 120, 360, 2295, 255);
    opt_ExtJS->setChecked(true);
    opt_inHTML = option(QStringLiteral("opt_inHTML"), QStringLiteral("Protected HTML file"), frmDecrypt);
    place(opt_inHTML, 120, 720, 2295, 255);

    frmPrompt = new QGroupBox(QStringLiteral("Ask for password with:"), client);
    frmPrompt->setObjectName(QStringLiteral("frmPrompt"));
    place(frmPrompt, 5520, 1800, 2775, 1095);
    opt_JSPrompt = option(QStringLiteral("opt_JSPrompt"), QStringLiteral("Javascript prompt"), frmPrompt);
    place(opt_JSPrompt, 120, 360, 2295, 255);
    opt_JSPrompt->setChecked(true);
    opt_pwdBox = option(QStringLiteral("opt_pwdBox"), QStringLiteral("Password box in HTML file"), frmPrompt);
    place(opt_pwdBox, 120, 720, 2295, 255);

    frmSave = new QGroupBox(QStringLiteral("Save behaviour [for multiple files]"), client);
    frmSave->setObjectName(QStringLiteral("frmSave"));
    place(frmSave, 5520, 3000, 2775, 1095);
    // "&&" shows one ampersand.
    optSaveO = option(QStringLiteral("optSaveO"), QStringLiteral("Backup && Overwrite"), frmSave);
    place(optSaveO, 120, 360, 2295, 255);
    QFont warningFont = windowFont();
    warningFont.setBold(true);
    optSaveO->setFont(warningFont);
    optSaveO->setPalette(ownTextColour(optSaveO->palette(), QColor(255, 0, 0)));
    optSaveSE = option(QStringLiteral("optSaveSE"), QStringLiteral("\\SE subfolder"), frmSave);
    place(optSaveSE, 120, 720, 2295, 255);
    optSaveSE->setChecked(true);

    chkPass_once = new QCheckBox(QStringLiteral("Ask for a password only once"), client);
    chkPass_once->setObjectName(QStringLiteral("chkPass_once"));
    place(chkPass_once, 5520, 4200, 2775, 255);

    Label1 = new QLabel(QStringLiteral("Enter Password:  "), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, 120, 4560, 1335, 255);

    // Masked, with a toggle to show it: a secret is not left on screen by default.
    txtPazz = new QLineEdit(client);
    txtPazz->setObjectName(QStringLiteral("txtPazz"));
    txtPazz->setMaxLength(48);
    txtPazz->setEchoMode(QLineEdit::Password);
    place(txtPazz, 1560, 4560, 6735, 285);
    Label1->setBuddy(txtPazz);
    m_showPazz = txtPazz->addAction(eyeIcon(false), QLineEdit::TrailingPosition);
    m_showPazz->setObjectName(QStringLiteral("showPazz"));
    m_showPazz->setCheckable(true);
    m_showPazz->setToolTip(QStringLiteral("Show password"));
    connect(m_showPazz, &QAction::toggled, this, [this](bool shown) {
        txtPazz->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_showPazz->setIcon(eyeIcon(shown));
        m_showPazz->setToolTip(shown ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    });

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
    cbCancelPass = button(QStringLiteral("cbCancelPass"), QStringLiteral("  Close"),
                          QStringLiteral(":/icons/close.svg"), QString());
    cbCancelPass->setPressedBorder(pressedBorderSelectClose);
    place(cbCancelPass, 6960, 4920, 1335, 375);

    connect(Command1, &QAbstractButton::clicked, this, &frmSE::encrypt);
    connect(cbTest, &QAbstractButton::clicked, this, &frmSE::testPage);
    connect(cbSave, &QAbstractButton::clicked, this, &frmSE::savePage);
    connect(cbReset, &QAbstractButton::clicked, this, &frmSE::resetWindow);
    connect(cbSelIn, &QAbstractButton::clicked, this, &frmSE::selectFile);
    connect(cbCancelPass, &QAbstractButton::clicked, this, &QWidget::close);
}

void frmSE::createMenus()
{
    auto addMenu = [this](const QString& name, const QString& title) {
        QMenu* menu = menuBar()->addMenu(title);
        menu->setObjectName(name);
        return menu;
    };
    auto addEntry = [this](QMenu* menu, const QString& name, const QString& caption, const QKeySequence& keys,
                           void (frmSE::*command)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, command);
    };

    QMenu* file = addMenu(QStringLiteral("File"), QStringLiteral("File"));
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
    showInTxtIn(m_state.help_text, Shown::Text);
    m_state.enc_script = cipher::encoding_script();
    Command1->setEnabled(false);
    cbTest->setEnabled(false);
    cbSave->setEnabled(false);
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
    const QSize client = centralWidget()->size();
    resize(client.width(), client.height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void frmSE::closeEvent(QCloseEvent* event)
{
    // Exit leaves the last test page on disk; closing the window removes it.
    if (!m_exiting && !m_state.test_file_path.isEmpty()) {
        QFile::remove(m_state.test_file_path);
    }
    QMainWindow::closeEvent(event);
}

void frmSE::exitProgram()
{
    m_exiting = true;
    QCoreApplication::exit(0);
}

// A reason and what the user can do by hand, for something the desktop did not open.
void frmSE::reportUnopened(QWidget* parent, Desktop::Result result, const QString& what,
                           const QString& target, const QString& noProgram, const QString& byHand)
{
    const QString text =
        result == Desktop::Result::FileMissing
            ? QStringLiteral("%1 could not be opened: %2 does not exist.").arg(what, target)
            : QStringLiteral("%1 could not be opened: %2\n\n%3").arg(what, noProgram, byHand);
    MessageBox::warning(parent, productName, text);
}

void frmSE::showHelp()
{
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
    return open_document(pathOrAddress);
}

Desktop::Result frmSE::open_document(const QString& pathOrAddress)
{
    return Desktop::open(pathOrAddress);
}

} // namespace app
