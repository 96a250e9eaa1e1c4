// The professional search window's list clicked last: the buttons under the OR and AND lists act
// on the list the user clicked last, and a click in the STEP 1 list leaves neither of them so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <ostream>
#include <string>
#include <vector>

#include "searchfixture.h"
#include "wordindex/prosearch.h"

namespace {

enum class Click { found, orList, andList };

struct Case {
    const char* name;
    std::vector<Click> clicks;
    std::size_t orLeft, andLeft;  // what Delete leaves of the two lists
    const char* caption;          // the message Delete shows ("" none)
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ListClickedLast : public qvtest::SearchInstall, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        addDatabase(1);
        for (const char* w : {"MODEM", "PAPER"}) {
            qv::FoundWord f;
            f.word = w;
            f.count = 2;
            args.found.push_back(f);
        }
        args.savedOr.push_back({});
        args.savedOr[0].word = "MODEM";
        args.savedAnd.push_back({});
        args.savedAnd[0].word = "PAPER";
        // A search that stopped after a block: the word entry does not open by itself.
        args.state.NewSearch = 0;
        args.state.AndScanPosition = "00";
    }
    qv::SearchArguments args;
};

void clickFirstRow(QTreeWidget* list) {
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
}

TEST_P(ListClickedLast, DeleteActsOnIt) {
    const Case& c = GetParam();
    qv::ProSearchWindow w(args);
    w.show();
    settle();
    for (Click click : c.clicks)
        clickFirstRow(click == Click::found    ? w.foundList()
                      : click == Click::orList ? w.orListView()
                                               : w.andListView());
    recorder.clear();
    QTest::mouseClick(w.button("Delete"), Qt::LeftButton);
    EXPECT_EQ(w.orList().size(), c.orLeft);
    EXPECT_EQ(w.andList().size(), c.andLeft);
    EXPECT_EQ(recorder.lastCaption(), c.caption);
    if (std::string(c.caption) == "Pick One First") {
        EXPECT_EQ(recorder.lastText(),
                  "Please Pick an Entry in one of the Lists Above to Delete and Try Again.");
    }
    w.reject();
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ListClickedLast,
    ::testing::Values(Case{"OrList", {Click::orList}, 0, 1, ""},
                      Case{"AndList", {Click::andList}, 1, 0, ""},
                      Case{"OrThenAnd", {Click::orList, Click::andList}, 1, 0, ""},
                      Case{"OrThenFound", {Click::orList, Click::found}, 1, 1, "Pick One First"},
                      Case{"AndThenFound", {Click::andList, Click::found}, 1, 1, "Pick One First"},
                      Case{"FoundThenOr", {Click::found, Click::orList}, 0, 1, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
