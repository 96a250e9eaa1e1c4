// Test support: the index control window opened over the active database and its indexer run
// by the button the user presses, and a rule changed and applied in the set-up wizard.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <vector>

#include "core/guiinstall.h"
#include "dictionary/dictionary.h"
#include "support/recorder.h"
#include "wordindex/indexcontrol.h"
#include "wordindex/searchwizard.h"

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

constexpr int kUnderscoreCode = 95;  // may stand inside a word by default

// Makes the underscore end a word in the wizard's rules list and applies it by "Save && Reindex"
// with `answers` to its questions; closes the wizard by Cancel.
inline void changeTheUnderscoreInTheWizard(Recorder& boxes, std::vector<unsigned> answers) {
    auto* w = startedWindow<qv::SearchWizard>(219, "SearchWz");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->indexedDatabases(), 1);
    w->sheet()->setCurrentIndex(3);
    QApplication::processEvents();
    QTableWidget* rules = w->rules();
    rules->scrollToItem(rules->item(kUnderscoreCode, 2));
    QTest::mouseClick(rules->viewport(), Qt::LeftButton, {},
                      rules->visualItemRect(rules->item(kUnderscoreCode, 2)).center());
    ASSERT_EQ(w->rule(kUnderscoreCode), (qv::RuleFlags{1, 1, 1}));
    boxes.answers.assign(answers.begin(), answers.end());
    press(w, "SaveReindex");
    EXPECT_EQ(boxes.boxes.size(), answers.size());
    press(w, "CancelButton");
    ASSERT_TRUE(windowClosed("SearchWz"));
}

}  // namespace qvtest
