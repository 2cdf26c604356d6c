// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace app {

class BuiButton;

// The About box: modeless, no owner. Its web-site label opens the update-check
// address through the opener it is given (the main window's TestFile).
class frmAbout : public QWidget
{
    Q_OBJECT
public:
    using Opener = std::function<void(const QString& address)>;
    explicit frmAbout(Opener open_document, QWidget* parent = nullptr);
    void setOpener(Opener open_document);

    // The cursor shown over the web-site label; the program file hand.cur unless set.
    void setHandCursorFile(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int twips(int value) const;
    void showHandCursor();

    Opener m_open;
    QString m_handCursorFile;
    QLabel* m_site = nullptr;
    bool m_sitePressed = false;
};

} // namespace app
