// The topic lookup, its pick list and the topic form, driven through their windows over a few
// codes written by the test: completion, the nearest topic, cancelling, adding, refusing a
// name that exists, and deleting a topic with its message links.
#include "core/topics.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/guiinstall.h"
#include "runtime/transaction.h"
#include "support/picklists.h"

namespace {

using qvtest::ListShown;

// One record for the Codes file. Type 2 is a topic and type 1 a key word; the tests rely on a
// lookup of one type never returning or counting the other.
struct Code {
    std::uint8_t type;
    const char* text;
    std::uint32_t id, count;
};

// Two topics share "Pri"; a key word that would match too is of the other type.
const Code kCodes[] = {
    {2, "Printers", 101, 7}, {2, "Printing", 102, 3}, {2, "Modems", 103, 2},
    {1, "Prince", 104, 9},   {1, "Aardvark", 105, 1},
};

class TopicsTest : public ::testing::Test {
protected:
    // The description comes back as the start of every list title. The codes go in as the array
    // has them, not sorted, so the alphabetical rows expected later must come from the key. The
    // file is closed again because the lookup test expects a use count of 0.
    TopicsTest() {
        qv::Mem.Description = "Computing";
        qv::OP_CLOSE(qv::kOpen, 1);
        for (const Code& c : kCodes) {
            // Clearing first keeps a value of the previous code from being carried into this
            // record.
            qv::Codes.clear();
            qv::COD.TYPE = c.type;
            qv::COD.INDEX = c.text;
            qv::COD.ID = c.id;
            qv::COD.COUNT = c.count;
            EXPECT_TRUE(qv::Codes.add());
        }
        qv::OP_CLOSE(qv::kClose, 1);
    }
    // A test that stops at a failed ASSERT would leave its write fault installed, and that fault
    // refers to a local counter of the test. Taking it off here keeps the next test from calling
    // it.
    ~TopicsTest() override { qv::setWriteFault({}); }

    // The code of `id` on disk: its text, or "" when it is gone.
    static std::string stored(std::uint32_t id) {
        // This opens and closes the file itself, so a caller needs no open file. It walks the
        // whole key instead of getting by text, because a test may have changed the text the id
        // had.
        qv::OP_CLOSE(qv::kOpen, 1);
        std::string text;
        qv::Codes.set(qv::COD.ClassKey);
        while (qv::Codes.next())
            if (qv::COD.ID == id) text = qv::clip(qv::COD.INDEX.str());
        qv::OP_CLOSE(qv::kClose, 1);
        return text;
    }
    // The message numbers come in the order of MsgKey, which is why the expected vectors are
    // written in ascending order.
    static std::vector<std::uint32_t> linksOf(std::uint32_t id) {
        qv::OP_CLOSE(qv::kOpen, 9);
        std::vector<std::uint32_t> messages;
        qv::SIndex.set(qv::SIN.MsgKey);
        while (qv::SIndex.next())
            if (qv::SIN.ID == id) messages.push_back(qv::SIN.MSGNUMBER);
        qv::OP_CLOSE(qv::kClose, 9);
        return messages;
    }
    static void link(std::uint32_t id, std::uint32_t message) {
        qv::OP_CLOSE(qv::kOpen, 9);
        qv::SIndex.clear();
        qv::SIN.ID = id;
        qv::SIN.MSGNUMBER = message;
        EXPECT_TRUE(qv::SIndex.add());
        qv::OP_CLOSE(qv::kClose, 9);
    }

    // Members are built before the constructor's body runs, so the installation already exists
    // when the codes are written into it.
    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
};

// The id starts at 55 and the count at 66 so that "unchanged" can be told from "set to 0". "Nets"
// sorts between Modems and Printers, so the caller gets Modems, 103 and 2. "Aard" has no topic
// before it, so the caller gets an empty text and zeros, while the list still stands on its first
// row.
TEST_F(TopicsTest, LookupCompletesAUniqueStartAndOpensTheListAtTheNearestTopic) {
    struct Case {
        const char* typed;
        std::uint8_t list;
        bool opens;
        bool choose;
        // 1 means that a topic, or a blank, was accepted; 0 means that the list was left without a
        // choice. Even then the caller's text, id and count have moved to the nearest topic,
        // unless the text was blank.
        std::uint8_t result;
        const char* text;  // the caller's text afterwards
        std::uint32_t id, count;
        const char* current;  // the list's current row
    } cases[] = {
        {"Pri", 0, true, false, 0, "Printers", 101, 7, "Printers"},    // ambiguous: the first
        {"Prin", 0, true, true, 1, "Printers", 101, 7, "Printers"},    // chosen from the list
        {"Printi", 0, false, false, 1, "Printing", 102, 3, ""},        // one topic: no window
        {"printe", 0, false, false, 1, "Printers", 101, 7, ""},        // case-blind
        {"Printi", 1, true, true, 1, "Printing", 102, 3, "Printing"},  // the list is asked for
        {"Nets", 0, true, false, 0, "Modems", 103, 2, "Modems"},       // none: the one before
        {"Zebra", 0, true, false, 0, "Printing", 102, 3, "Printing"},  // beyond the last
        {"Aard", 0, true, false, 0, "", 0, 0, "Modems"},  // a key word is no topic; none before
        {"", 0, false, false, 1, "", 55, 66, ""},         // blank: accepted, nothing changed
        {"", 1, true, false, 0, "", 55, 66, "Modems"},    // blank with the list: at the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + std::string(c.list ? " listed" : ""));
        std::string text = c.typed;
        std::uint32_t id = 55, count = 66;
        ListShown shown;
        // The answer is set up before the call, since Lkup1 returns only when its window has been
        // dealt with.
        auto answer = qvtest::answerList("GP_CODES", shown, c.choose);
        EXPECT_EQ(qv::Lkup1(id, 0, 2, text, c.list, count), c.result);
        EXPECT_EQ(shown.opened, c.opens);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(count, c.count);
        if (c.opens) {
            EXPECT_EQ(shown.currentText(), c.current);
            // Three of the five codes are topics, so a count that took in the key words would show
            // 5.
            EXPECT_EQ(shown.title, " Computing Topics [3]");
            EXPECT_EQ(shown.rows, (std::vector<std::string>{"Modems", "Printers", "Printing"}));
        }
        // Every way through the lookup must give back its hold on the file, including those that
        // open no window.
        EXPECT_EQ(qv::fileEntry(1)->useCount, 0);
    }
}

// Prince is the only key word starting with "P" and would be completed without a window; the 1
// before the count asks for the list all the same. Row 1 is Prince, whose count of 9 stands in the
// second cell.
TEST_F(TopicsTest, TheKeyWordListShowsItsFlagsAndCountsOnlyKeyWords) {
    std::string text = "P";
    std::uint32_t id = 0, count = 0;
    ListShown shown;
    std::vector<QString> cells;
    qvtest::Answer answer("GP_CODES", [&](QDialog* d) {
        shown = qvtest::readList(d);
        const auto& row = static_cast<qv::PickList*>(d)->view()->engine()->row(1);
        for (const auto& cell : row.cells) cells.push_back(cell.text);
    });
    EXPECT_EQ(qv::Lkup1(id, 0, 1, text, 1, count), 0);
    EXPECT_EQ(shown.title, " Computing Key Words [2]");
    EXPECT_EQ(shown.rows, (std::vector<std::string>{"Aardvark", "Prince"}));
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[1], "9");
    EXPECT_EQ(cells[2], "No");
    EXPECT_EQ(cells[3], "No");
}

// Two answers nest here: the list's handler presses Insert, which brings up the form, and the
// form's handler finishes before that click returns. The list read afterwards therefore has to
// show the new topic.
TEST_F(TopicsTest, InsertAddsATopicAndRefusesANameThatExists) {
    std::string text = "Pri";
    std::uint32_t id = 0, count = 0;
    std::vector<std::string> titles;
    int formsShown = 0;
    bool stayedOpen[2] = {false, false};
    qvtest::Answer form("UPDATECODES", [&](QDialog* d) {
        auto* entry = d->findChild<QLineEdit*>("TopicEntry");
        auto* ok = d->findChild<QPushButton*>("AcceptButton");
        ++formsShown;
        titles.push_back(d->windowTitle().toStdString());
        // A blank text and a text another topic has leave the form open.
        entry->setText("");
        ok->click();
        stayedOpen[0] = d->isVisible();
        // The lower case is deliberate: it must collide with "Printers", so the key compares
        // without regard to case.
        entry->setText("printers");
        ok->click();
        stayedOpen[1] = d->isVisible();
        entry->setText("Networks");
        ok->click();
    });
    ListShown after;
    qvtest::Answer list("GP_CODES", [&](QDialog* d) {
        auto* pick = static_cast<qv::PickList*>(d);
        ASSERT_NE(pick->insertButton(), nullptr);
        pick->insertButton()->click();
        after = qvtest::readList(d);
        pick->reject();
    });
    // The second argument is 1 here and 0 in the other lookups; with it the list has an Insert
    // button. The result is 0 because the list is left by reject, although a topic was added.
    EXPECT_EQ(qv::Lkup1(id, 1, 2, text, 0, count), 0);
    EXPECT_EQ(formsShown, 1);
    EXPECT_EQ(titles, std::vector<std::string>{" Add New Topic"});
    EXPECT_TRUE(stayedOpen[0]);
    EXPECT_TRUE(stayedOpen[1]);
    // The blank text is refused without a message, so the single box belongs to the duplicate.
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text,
              "Record add error!\r\nA record with identical key already exists!");
    EXPECT_EQ(after.title, " Computing Topics [4]");
    EXPECT_EQ(after.rows, (std::vector<std::string>{"Modems", "Networks", "Printers", "Printing"}));

    qv::OP_CLOSE(qv::kOpen, 1);
    qv::Codes.clear();
    qv::COD.TYPE = 2;
    qv::COD.INDEX = "Networks";
    ASSERT_TRUE(qv::Codes.get(qv::COD.ClassKey));
    EXPECT_GE(qv::COD.ID.get(), qv::kFirstId);
    EXPECT_EQ(qv::COD.COUNT.get(), 0u);
    EXPECT_EQ(qv::COD.DATE.get(), 0);
    qv::OP_CLOSE(qv::kClose, 1);
}

// The form works on the record already in the buffer, so each deletion first gets the topic by its
// key, then sets request 3. The response is 1 when the deletion went through and 2 when it did
// not.
TEST_F(TopicsTest, DeletingATopicRemovesItsLinksAndAFailureLeavesBothFiles) {
    link(101, 1), link(101, 2), link(102, 3);
    auto remove = [](std::uint32_t id) {
        qv::OP_CLOSE(qv::kOpen, 1);
        qv::Codes.clear();
        qv::COD.TYPE = 2;
        qv::COD.INDEX = id == 101 ? "Printers" : "Printing";
        EXPECT_TRUE(qv::Codes.get(qv::COD.ClassKey));
        qv::GlobalRequest = 3;
        qvtest::Answer form("UPDATECODES", [](QDialog* d) {
            EXPECT_EQ(d->windowTitle(), " Delete Topic");
            EXPECT_FALSE(d->findChild<QLineEdit*>("TopicEntry")->isEnabled());
            d->findChild<QPushButton*>("AcceptButton")->click();
        });
        qv::UPDATECODES();
        qv::OP_CLOSE(qv::kClose, 1);
        return qv::GlobalResponse;
    };
    // The second link cannot be removed: nothing of the deletion stays.
    int deletes = 0;
    // The counter moves only for SIndex, as the comparison before it cuts the expression short for
    // other files. Topic 101 has two links: the first write passes, the second is denied.
    qv::setWriteFault([&deletes](const qv::DataFile& f) {
        return &f == &qv::SIndex && ++deletes == 2 ? qv::makeError(qv::err::kAccessDenied)
                                                   : qv::Error{};
    });
    EXPECT_EQ(remove(101), 2);
    qv::setWriteFault({});
    EXPECT_FALSE(qv::inTransaction());
    EXPECT_FALSE(rec.boxes.empty());
    EXPECT_EQ(stored(101), "Printers");
    // Link 1 had already been removed when link 2 failed, so finding both shows that the
    // transaction was rolled back.
    EXPECT_EQ(linksOf(101), (std::vector<std::uint32_t>{1, 2}));

    EXPECT_EQ(remove(101), 1);
    EXPECT_EQ(stored(101), "");
    EXPECT_TRUE(linksOf(101).empty());
    EXPECT_EQ(linksOf(102), std::vector<std::uint32_t>{3});
    EXPECT_EQ(stored(102), "Printing");
}

// Request 2 changes the record in the buffer. The window registered as "Classify" must then
// receive event 1367, once.
TEST_F(TopicsTest, AChangedTopicIsSavedAndTheClassificationWindowHearsOfIt) {
    qv::WindowContext classify;
    std::vector<int> heard;
    classify.onUserEvent = [&heard](int e) { heard.push_back(e); };
    ASSERT_NE(qv::TmCreate(&classify, "Classify", "FindGroup"), 0);
    qv::OP_CLOSE(qv::kOpen, 1);
    qv::Codes.clear();
    qv::COD.TYPE = 2;
    qv::COD.INDEX = "Modems";
    ASSERT_TRUE(qv::Codes.get(qv::COD.ClassKey));
    qv::GlobalRequest = 2;
    std::string title;
    qvtest::Answer form("UPDATECODES", [&title](QDialog* d) {
        title = d->windowTitle().toStdString();
        d->findChild<QLineEdit*>("TopicEntry")->setText("Modems and routers");
        d->findChild<QPushButton*>("AcceptButton")->click();
    });
    qv::UPDATECODES();
    qv::OP_CLOSE(qv::kClose, 1);
    EXPECT_EQ(title, " Update Topic");
    EXPECT_EQ(qv::GlobalResponse, 1);
    EXPECT_EQ(stored(103), "Modems and routers");
    // The event arrives through the event loop, so the loop has to turn before the list is
    // compared.
    ASSERT_TRUE(qvtest::turnUntil([&heard] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<int>{1367});
    // The context is a local variable and must be unregistered before it goes out of scope.
    qv::TmDestroy("Classify");
}

}  // namespace
