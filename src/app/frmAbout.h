#pragma once

#include <QWidget>

#include <functional>

namespace app {

// The About box: modeless, no owner. Its web-site label opens the update-check
// address through the opener it is given (the main window's TestFile).
class frmAbout : public QWidget
{
    Q_OBJECT
public:
    using Opener = std::function<void(const QString& address)>;
    explicit frmAbout(Opener open_document, QWidget* parent = nullptr);
};

} // namespace app
