// Test support for the windows of the library: an installation whose settings are loaded as the
// start-up loads them, its directory settings those of the installation's folders.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "core/filelayer.h"
#include "core/installation.h"
#include "core/semafore.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/threads.h"
#include "support/recorder.h"

namespace qvtest {

class SettingsInstallation : public Installation {
public:
    SettingsInstallation() {
        std::string text;
        std::int32_t value = 0;
        std::uint8_t flag = 0;
        qv::AutoPath(1, 0, text);
        text = qv::Mem.TempDir.str();
        qv::AutoPath(2, 17, text);
        text = qv::Mem.FileDir.str();
        qv::AutoPath(2, 18, text);
        qv::AutoPath(4, 0, text);
        qv::WSVars(1, 0, text, flag, value);
        text = qv::MasIdxPath.str();
        qv::WSVars(2, 44, text, flag, value);
        qv::WSVars(4, 0, text, flag, value);
        qv::Konfig(1, 0, value, text);
        qv::Konfig(6, 0, value, text);
        qv::SpeedVal(2);
        qv::WindowPos(1, 0, text);
        qv::WindowPos2(1, 0, text);
        qv::ListCol(1, nullptr, 0, 0, text);
    }
    ~SettingsInstallation() {
        // No window of a test outlives it.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Lets the event loop turn until `done` holds or a second has gone.
template <typename Predicate>
bool turnUntil(Predicate done) {
    for (int i = 0; i < 100 && !done(); ++i) QTest::qWait(10);
    return done();
}

// The frame's context while a test runs: what the windows post to the frame.
struct FrameEvents {
    FrameEvents() {
        context.onUserEvent = [this](int e) { events.push_back(e); };
        qv::setFrameContext(&context);
    }
    qv::WindowContext context;
    std::vector<int> events;
};

// Starts the window of start-dispatcher code `code` and gives it once it runs as `name`.
template <typename Window>
Window* startedWindow(std::uint8_t code, const char* name) {
    qv::SemaFore(code);
    turnUntil([name] { return qv::TmGetId(name) != 0; });
    const int id = qv::TmGetId(name);
    return id == 0 ? nullptr : qobject_cast<Window*>(qv::TmContext(id)->window());
}

// Whether the window `name` has closed, with what it posted on closing delivered.
inline bool windowClosed(const char* name) {
    const bool gone = turnUntil([name] { return qv::TmGetId(name) == 0; });
    QApplication::processEvents();
    return gone;
}

template <typename T>
T* control(QWidget* window, const char* name) {
    T* c = window->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// A second start of a running window `name` (code `code`) starts no second copy.
template <typename Window>
void expectOneCopy(std::uint8_t code, const char* name) {
    const int id = qv::TmGetId(name);
    ASSERT_NE(id, 0) << name;
    qv::SemaFore(code);
    QTest::qWait(20);
    EXPECT_EQ(qv::TmGetId(name), id);
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<Window*>(w) != nullptr && w->isVisible()) ++shown;
    EXPECT_EQ(shown, 1) << name;
}

inline void press(QWidget* window, const char* name) {
    control<QPushButton>(window, name)->click();
    QApplication::processEvents();
}

}  // namespace qvtest
