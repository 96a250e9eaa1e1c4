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
#include "runtime/messages.h"
#include "searchfixture.h"
#include "support/recorder.h"
#include "wordindex/controlrun.h"
#include "wordindex/prosearch.h"
#include "wordindex/wordchars.h"

namespace {

using Ids = std::vector<std::uint32_t>;

// One search from a browse freshly opened: the words typed (or a phrase) and the found words
// that go into the AND list.
struct Search {
    const char* typed;
    bool phrase;
    std::vector<const char*> chosen;
    Ids found;
    std::vector<std::string> listed;  // every word the found list shows, in word order
};

class IndexedSearch : public qvtest::SearchInstall {
protected:
    void SetUp() override {
        addDatabase(1);
        addPrinterForum();
        ASSERT_TRUE(qvtest::runFromTheControl(1, true));
    }
    // Rules changed in the wizard are not for the tests that follow.
    void TearDown() override {
        SearchInstall::TearDown();
        qv::ResetWordDefinition();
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
    // Runs each search; a search that finds nothing is told so and leaves the browse as it was.
    void searchAll(const std::vector<Search>& searches) {
        for (const Search& c : searches) {
            SCOPED_TRACE(c.typed);
            ASSERT_NE(open<qv::BrowseMsgNmbr>(qv::StartBrowseMsgNmbr), nullptr);
            recorder.clear();
            if (c.phrase) {
                qvtest::searchFor(c.typed, true);
            } else {
                const std::vector<const char*> chosen = c.chosen;
                const std::size_t hits = c.found.size();
                const std::vector<std::string> listed = c.listed;
                qvtest::searchFor(c.typed, false, [chosen, hits, listed](qv::ProSearchWindow* w) {
                    QTreeWidget* found = w->foundList();
                    std::vector<std::string> shown;
                    for (int i = 0; i < found->topLevelItemCount(); ++i)
                        shown.push_back(found->topLevelItem(i)->text(1).toStdString());
                    EXPECT_EQ(shown, listed);
                    for (int i = 0; i < found->topLevelItemCount(); ++i) {
                        QTreeWidgetItem* item = found->topLevelItem(i);
                        for (const char* want : chosen) {
                            if (item->text(1).toStdString() != want) continue;
                            item->setSelected(true);
                            // A word alone: its count is the messages found.
                            if (chosen.size() == 1) {
                                EXPECT_EQ(item->text(0).toStdString(), std::to_string(hits));
                            }
                        }
                    }
                    w->moveFound(true);
                    EXPECT_EQ(w->andList().size(), chosen.size());
                    w->getMsgs();
                });
            }
            search();
            if (c.found.empty()) {
                EXPECT_EQ(browse_->viewCode(), 1);
                EXPECT_EQ(rows(), rowsOfAll);
                EXPECT_FALSE(recorder.boxes.empty());
            } else {
                EXPECT_EQ(browse_->viewCode(), 9);
                EXPECT_EQ(rows(), c.found);
                EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
            }
            qv::placeCarrier(browse_)->close();
            browse_ = nullptr;
            settle();
        }
    }
    Ids rowsOfAll = {101, 102, 103, 104};  // the browse's rows when a search finds nothing
};

TEST_F(IndexedSearch, WordsAndPhrasesFindTheMessagesThatHoldThem) {
    searchAll({
        {"laser", false, {"LASER"}, {101}, {"LASER"}},
        {"printers", false, {"PRINTERS"}, {101, 102}, {"PRINTERS"}},  // a thread's subject
        {"modem printer",
         false,
         {"MODEM", "PRINTER"},
         {103},
         {"MODEM", "MODEMS", "PRINTER", "PRINTERS"}},
        {"paper printer",
         false,
         {"PAPER", "PRINTER"},
         {101, 102},
         {"PAPER", "PRINTER", "PRINTERS"}},
        {"paper trays", true, {}, {102}, {}},
        {"my printer", true, {}, {103}, {}},
    });
}

// Marks for all words but two: the cleanup copies their records and reloads the index, and the
// search finds them there as before.
TEST_F(IndexedSearch, AfterTheCleanupHasRebuiltTheIndex) {
    qv::OP_CLOSE(qv::kOpen, 28, 33);
    qv::WordList.set(qv::WOR.by_WordId);
    while (qv::WordList.next()) {
        const std::string word = qv::WOR.THEWORD.str();
        if (word == "PRINTER" || word == "PAPER") continue;
        qv::PUR.file.clear();
        qv::PUR.WORDID = qv::WOR.WORDID.get();
        ASSERT_TRUE(qv::PUR.file.append());
    }
    qv::OP_CLOSE(qv::kClose, 28, 33);
    ASSERT_TRUE(qvtest::runFromTheControl(2, false));
    qv::OP_CLOSE(qv::kOpen, 28, 29);
    EXPECT_EQ(qv::WordList.records(), 2);
    EXPECT_EQ(qv::MasIdx.records(), 5);
    qv::OP_CLOSE(qv::kClose, 28, 29);
    searchAll({
        {"printer", false, {"PRINTER"}, {101, 102, 103}, {"PRINTER"}},
        {"paper printer", false, {"PAPER", "PRINTER"}, {101, 102}, {"PAPER", "PRINTER"}},
        {"printer paper", true, {}, {}, {}},  // nowhere in this order
        // THICK is a stop word now: not looked up, but still compared in the text.
        {"thick paper", true, {}, {101}, {}},
    });
}

// A partial run rewrites the counts of words it met again; the search lists them as stored.
TEST_F(IndexedSearch, AfterAPartialRunTheNewMessageIsFound) {
    qv::OP_CLOSE(qv::kOpen, 3, 4);
    qv::MsgNmbr.clear();
    qv::MSG.MSGNUMBER = 105;
    qv::MSG.THREADNUMBER = 12;
    qv::MSG.THREADALPHA = "Modems";
    qv::MSG.FROMID = 1;
    ASSERT_TRUE(qv::MsgNmbr.add());
    addText(105, "A modem for the printer, again.");
    qv::OP_CLOSE(qv::kClose, 3, 4);
    ASSERT_TRUE(qvtest::runFromTheControl(0, false));
    rowsOfAll = {101, 102, 103, 104, 105};
    searchAll({
        {"modem", false, {"MODEM"}, {103, 104, 105}, {"MODEM", "MODEMS"}},
        {"again", false, {"AGAIN"}, {105}, {"AGAIN"}},
        {"printer modems",
         false,
         {"PRINTER", "MODEMS"},
         {103, 105},
         {"MODEMS", "PRINTER", "PRINTERS"}},
        {"the printer", true, {}, {105}, {}},
    });
}

// "Save && Reindex" in the set-up wizard takes the index away: the search says so until the
// index is built again.
TEST_F(IndexedSearch, AfterSaveAndReindexOnlyANewIndexServesTheSearch) {
    qvtest::changeTheUnderscoreInTheWizard(recorder, {qv::kButtonYes, qv::kButtonYes});
    recorder.clear();
    ASSERT_NE(open<qv::BrowseMsgNmbr>(qv::StartBrowseMsgNmbr), nullptr);
    search();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastCaption(), " Database not indexed!");
    EXPECT_EQ(qvtest::searchWindow(), nullptr);
    qv::placeCarrier(browse_)->close();
    browse_ = nullptr;
    settle();
    ASSERT_TRUE(qvtest::runFromTheControl(1, true));
    searchAll({{"laser", false, {"LASER"}, {101}, {"LASER"}}});
}

}  // namespace
