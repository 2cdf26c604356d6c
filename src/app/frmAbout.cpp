#include "app/frmAbout.h"

namespace app {

frmAbout::frmAbout(Opener, QWidget* parent) : QWidget(parent) {}

} // namespace app
