// Test support: acting on a menu or modal form from inside the event loop that waits for it.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace qvtest {

// Runs `act` on the widget that `find` gives, once it is there: from inside the event loop
// of the menu or dialog that waits for it. Gives up after about ten seconds.
inline void whenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, find, act] {
        QWidget* w = find();
        if (w == nullptr && ++*tries < 2000) return;
        timer->stop();
        timer->deleteLater();
        if (w == nullptr) return;
        QPointer<QWidget> shown(w);
        act(w);
        // A menu or form that the answer left open would wait forever.
        if (shown && shown->isVisible()) shown->close();
    });
    timer->start(5);
}

inline QWidget* shownPopup() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace qvtest
