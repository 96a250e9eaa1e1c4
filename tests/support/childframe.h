// Test support: a frame window with its area of child windows, as the program has it.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>

#include "runtime/windows.h"

namespace qvtest {

struct ChildFrame {
    explicit ChildFrame(QSize size = {1000, 760}) {
        window.setCentralWidget(area);
        window.resize(size);
        window.show();
        qv::setChildArea(area);
        QApplication::processEvents();
    }
    ~ChildFrame() { qv::setChildArea(nullptr); }
    QMainWindow window;
    QMdiArea* area = new QMdiArea;  // the window's
};

}  // namespace qvtest
