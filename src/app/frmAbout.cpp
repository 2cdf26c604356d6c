// SPDX-License-Identifier: MIT
#include "app/frmAbout.h"

#include "app/BuiButton.h"
#include "app/CursorFile.h"
#include "app/OwnColour.h"
#include "fileio/Paths.h"
#include "protect/Site.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include <utility>

namespace app {

namespace {
constexpr int TwipsPerInch = 1440;
const QColor SiteColour(0, 0, 128);
const QColor CloseBorderColour(10, 36, 106);

QFont labelFont()
{
    QFont font;
    // DejaVu Sans shares Verdana's wide proportions; it stands in where Verdana is not installed.
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}
} // namespace

frmAbout::frmAbout(Opener open_document, QWidget* parent) : QWidget(parent), m_open(std::move(open_document))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/about.svg")));
    // A tool window keeps the box out of the taskbar and has no minimise or maximise box.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Tool windows do not keep the program running by default; this box does, until it is closed.
    setAttribute(Qt::WA_QuitOnClose, true);
    setMouseTracking(true);
    setFixedSize(twips(5385), twips(2160));

    const auto place = [this](QWidget* control, int left, int top, int width, int height) {
        control->setGeometry(twips(left), twips(top), twips(width), twips(height));
    };
    const auto label = [this](const QString& name, const QString& caption) {
        auto* control = new QLabel(caption, this);
        control->setObjectName(name);
        control->setTextFormat(Qt::PlainText);
        control->setFont(labelFont());
        return control;
    };

    place(label(QStringLiteral("Label1"), QStringLiteral("Quillmoor")), 1200, 240, 3135, 255);
    place(label(QStringLiteral("Label3"), QStringLiteral("Version %1").arg(protect::core_version())), 1440,
          720, 2295, 255);

    m_site = label(QStringLiteral("Label5"), protect::site_host());
    m_site->setPalette(ownTextColour(m_site->palette(), SiteColour));
    m_site->setToolTip(QStringLiteral("Check for updates"));
    m_site->setMouseTracking(true);
    m_site->installEventFilter(this);
    place(m_site, 1440, 1200, 2655, 255);

    auto* close =
        new BuiButton(QStringLiteral("     Close"), QIcon(QStringLiteral(":/icons/close.svg")), this);
    close->setObjectName(QStringLiteral("Command1"));
    close->setHoverBorder(CloseBorderColour);
    close->setPressedBorder(CloseBorderColour);
    place(close, 1680, 1680, 1815, 375);
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    if (const QScreen* screen = this->screen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

void frmAbout::setOpener(Opener open_document)
{
    m_open = std::move(open_document);
}

void frmAbout::setHandCursorFile(const QString& path)
{
    m_handCursorFile = path;
}

int frmAbout::twips(int value) const
{
    return qRound(value * logicalDpiX() / double(TwipsPerInch));
}

void frmAbout::showHandCursor()
{
    // Read afresh at every movement, so a cursor file put in place later is picked up;
    // without a usable file the system's pointing hand stands in, silently.
    const QString path =
        m_handCursorFile.isEmpty() ? fileio::program_file(QStringLiteral("hand.cur")) : m_handCursorFile;
    setCursor(load_cursor(path).value_or(QCursor(Qt::PointingHandCursor)));
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_site)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseMove:
        showHandCursor();
        return true;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_sitePressed = true;
        return true;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A click is a press and a release on the label, as with a button.
        const bool click = m_sitePressed && mouse->button() == Qt::LeftButton &&
                           m_site->rect().contains(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton)
            m_sitePressed = false;
        if (click && m_open)
            m_open(protect::update_check_address());
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void frmAbout::mouseMoveEvent(QMouseEvent* event)
{
    unsetCursor();
    QWidget::mouseMoveEvent(event);
}

} // namespace app
