// The conversion program: brings an installation of release 3.3x or 3.5x up to 3.60. It is
// started in the installation's directory and reads no command line.
#include <QApplication>

#include "convert/convwindow.h"
#include "runtime/windows.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("QuelVane Version Upgrade Utility");
    qv::installQtDialogs();
    return qv::conv::MAINMENY();
}
