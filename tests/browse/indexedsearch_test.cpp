// The professional search over a word index that the indexer wrote from the forum's own
// messages (run from the index control window): one word, two words that must both stand in a
// message, and a phrase find the messages that hold them.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "browse/browsemsgnmbr.h"
#include "dictionary/dictionary.h"
#include "searchfixture.h"
#include "wordindex/controlrun.h"
#include "wordindex/prosearch.h"

namespace {

using Ids = std::vector<std::uint32_t>;

class IndexedSearch : public qvtest::SearchInstall {
protected:
    void SetUp() override {
        addDatabase(1);
        addPrinterForum();
        ASSERT_TRUE(qvtest::runFromTheControl(1, true));
    }
    // The messages of the browse's rows, in number order.
    Ids rows() const {
        Ids ids;
        qv::BrowseEngine* e = browse_->view()->engine();
        for (int r = 0; r < e->rows(); ++r)
            ids.push_back(qv::BrowseMsgNmbr::dataOf(e->row(r)).msgNumber);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(IndexedSearch, WordsAndPhrasesFindTheMessagesThatHoldThem) {
    struct Case {
        const char* typed;
        bool phrase;
        std::vector<const char*> chosen;  // the found words that go into the AND list
        Ids found;
    } cases[] = {
        {"laser", false, {"LASER"}, {101}},
        {"printers", false, {"PRINTERS"}, {101, 102}},  // a thread's subject
        {"modem printer", false, {"MODEM", "PRINTER"}, {103}},
        {"paper printer", false, {"PAPER", "PRINTER"}, {101, 102}},
        {"paper trays", true, {}, {102}},
        {"my printer", true, {}, {103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_NE(open<qv::BrowseMsgNmbr>(qv::StartBrowseMsgNmbr), nullptr);
        if (c.phrase) {
            qvtest::searchFor(c.typed, true);
        } else {
            const std::vector<const char*> chosen = c.chosen;
            qvtest::searchFor(c.typed, false, [chosen](qv::ProSearchWindow* w) {
                QTreeWidget* found = w->foundList();
                for (int i = 0; i < found->topLevelItemCount(); ++i) {
                    const std::string word = found->topLevelItem(i)->text(1).toStdString();
                    for (const char* want : chosen)
                        if (word == want) found->topLevelItem(i)->setSelected(true);
                }
                w->moveFound(true);
                EXPECT_EQ(w->andList().size(), chosen.size());
                w->getMsgs();
            });
        }
        search();
        EXPECT_EQ(browse_->viewCode(), 9);
        EXPECT_EQ(rows(), c.found);
        EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
        qv::placeCarrier(browse_)->close();
        browse_ = nullptr;
        settle();
    }
}

}  // namespace
