// Test support: the index control window opened over the active database and its indexer run
// by the button the user presses.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "dictionary/dictionary.h"
#include "wordindex/indexcontrol.h"

namespace qvtest {

// Opens the window, checks the state it finds and presses Full or Partial; true when the window
// has closed after the run.
inline bool runFromTheControl(std::uint8_t expectedState, bool full) {
    QPointer<qv::IndexControl> w = new qv::IndexControl;
    w->open();
    EXPECT_EQ(w->state(), expectedState);
    QPushButton* button = full ? w->fullButton() : w->partialButton();
    EXPECT_TRUE(button->isEnabled());
    QTimer::singleShot(0, w, [button] { button->click(); });
    const bool closed = QTest::qWaitFor([&] { return w.isNull(); }, 10000);
    EXPECT_EQ(qv::IndexingInProgress, 0);
    return closed;
}

}  // namespace qvtest
