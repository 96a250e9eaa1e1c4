// Test support: a window as the user sees it. With QV_LOOK_DIR set, look() writes the window's
// picture there as <name>.png, so that its layout can be looked at after a run.
#pragma once

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace qvtest {

inline void look(QWidget* window, const char* name) {
    QApplication::processEvents();
    const QByteArray dir = qgetenv("QV_LOOK_DIR");
    if (dir.isEmpty() || window == nullptr) return;
    window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString(name) + ".png"));
}

}  // namespace qvtest
