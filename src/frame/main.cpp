// QuelVane: the main program.
#include <QApplication>

#include "frame/mainmeny.h"
#include "runtime/windows.h"

// Creates the QApplication before anything else in Qt, then returns MAINMENY's result as exit
// code.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("QuelVane");
    qv::installQtDialogs();
    return qv::MAINMENY();
}
