#include "app/frmSE.h"

#include "app/BuiButton.h"
#include "app/Dialogs.h"
#include "app/FileDropEdit.h"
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

namespace app {

namespace {

const QColor pressedBorderSelectClose(10, 36, 106);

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
    QPalette red = optSaveO->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    red.setColor(QPalette::ButtonText, QColor(255, 0, 0));
    optSaveO->setPalette(red);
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
    showInTxtIn(m_state.help_text, false);
    m_state.enc_script = cipher::encoding_script();
    Command1->setEnabled(false);
    cbTest->setEnabled(false);
    cbSave->setEnabled(false);
}

void frmSE::showInTxtIn(const QString& text, bool markup)
{
    // Markup can hold long runs without a break, the ciphertext above all; wrapping
    // them anywhere keeps their layout linear, where the word-seeking wrap is quadratic.
    txtIn->setWordWrapMode(markup ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    txtIn->setPlainText(text);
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

void frmSE::showHelp()
{
    TestFile(fileio::program_file(QStringLiteral("help.html")));
}

void frmSE::checkForUpdates()
{
    TestFile(protect::update_check_address());
}

void frmSE::showAbout()
{
    if (!m_about) {
        m_about = new frmAbout([](const QString& address) { Desktop::open(address); });
        m_about->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void frmSE::TestFile(const QString& pathOrAddress)
{
    open_document(pathOrAddress);
}

void frmSE::open_document(const QString& pathOrAddress)
{
    Desktop::open(pathOrAddress);
}

} // namespace app
