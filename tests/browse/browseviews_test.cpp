// The views of the two browses over small databases made by the tests: the rows of every view
// and their order, each view's limit, empty views, link views with missing messages, the
// counts, showing one message, and moves by the frame's buttons.
#include "browse/browseviews.h"

#include <gtest/gtest.h>

#include <any>
#include <vector>

#include "browse/mailrecords.h"
#include "core/installation.h"
#include "core/settings.h"
#include "runtime/browse.h"
#include "support/recorder.h"

namespace {

using Ids = std::vector<std::uint32_t>;

using Mail = qvtest::MailDef;

// The mailbox of person 1 (Owner); the partner is the other side. Two persons are named Berg.
const Mail kMail[] = {
    {250001, 100, 10, "Lunch", "Owner", 1, "Berg", 2},
    {250002, 100, 20, "Re: Lunch", "Berg", 2, "Owner", 1},
    {250003, 101, 10, "Budget", "Owner", 1, "Carlsson", 3},
    {250004, 102, 5, "apples", "Dahl", 4, "Owner", 1},
    {250005, 102, 5, "Budget", "Carlsson", 3, "Owner", 1},
    {250006, 99, 50, "Zebra", "Berg", 2, "Owner", 1},
    {250007, 103, 1, "budget 2", "Owner", 1, "Berg", 2},
    {250008, 101, 30, "Lunch", "Owner", 1, "Dahl", 4},
    {250009, 104, 0, "Hello", "Berg", 5, "Owner", 1},
};

struct Message {
    std::uint32_t number, section, thread;
    const char* threadAlpha;
    const char* from;
    std::uint32_t fromId;
    const char* to;
    std::uint32_t toId;
    std::int32_t date;
};

// A forum: two threads share the subject Printers; message 105 has no section.
const Message kMessages[] = {
    {101, 1, 11, "Printers", "Smith", 2, "Jones", 3, 200},
    {102, 1, 11, "Printers", "Jones", 3, "Smith", 2, 201},
    {103, 2, 12, "Modems", "Smith", 2, "All", 9, 199},
    {104, 1, 13, "Printers", "Brown", 4, "Smith", 2, 205},
    {105, 0, 14, "Misc", "Smith", 2, "Brown", 4, 203},
    {106, 2, 12, "Modems", "Jones", 3, "Smith", 2, 201},
    {107, 1, 11, "Printers", "Smith", 2, "Jones", 3, 202},
};

void addLinks(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& words,
              const std::vector<std::pair<std::uint32_t, std::uint32_t>>& topics,
              const std::vector<std::uint32_t>& found) {
    for (auto [id, word] : words) {
        qv::MasIdx.clear();
        qv::MAS.SYSID = id;
        qv::MAS.WORDID = word;
        ASSERT_TRUE(qv::MasIdx.add()) << qv::MasIdx.errorText();
    }
    for (auto [topic, id] : topics) {
        qv::SIndex.clear();
        qv::SIN.ID = topic;
        qv::SIN.MSGNUMBER = id;
        ASSERT_TRUE(qv::SIndex.add()) << qv::SIndex.errorText();
    }
    for (std::uint32_t id : found) {
        qv::Search.clear();
        qv::SEA.ID = id;
        ASSERT_TRUE(qv::Search.add()) << qv::Search.errorText();
    }
}

class Views : public ::testing::Test {
protected:
    void SetUp() override {
        // Mail, MsgNmbr, SIndex, MasIdx, Search: created on first open.
        qv::OP_CLOSE(qv::kOpen, 13, 3, 9, 29, 32);
        ASSERT_TRUE(recorder.boxes.empty()) << recorder.lastText();
        // Links of word 500 added out of order (a word keeps its messages in ascending order);
        // 999999 and 888888 name no message.
        addLinks({{250005, 500},
                  {250003, 500},
                  {999999, 500},
                  {250007, 500},
                  {250001, 501},
                  {105, 600},
                  {999999, 600},
                  {101, 600}},
                 {{70, 250001}, {70, 250008}, {70, 999998}, {71, 250002}, {80, 103}, {80, 107}},
                 {250002, 250009, 888888, 102, 106});
    }
    void TearDown() override { qv::OP_CLOSE(qv::kClose, 13, 3, 9, 29, 32); }

    static void addMail() {
        for (const Mail& m : kMail) qvtest::addMailRecord(m);
    }
    static void addMessages() {
        for (const Message& m : kMessages) {
            qv::MsgNmbr.clear();
            qv::MSG.MSGNUMBER = m.number;
            qv::MSG.SECSYSID = m.section;
            qv::MSG.THREADNUMBER = m.thread;
            qv::MSG.THREADALPHA = m.threadAlpha;
            qv::MSG.FROMALPHA = m.from;
            qv::MSG.FROMID = m.fromId;
            qv::MSG.TOALPHA = m.to;
            qv::MSG.TOID = m.toId;
            qv::MSG.DATE = m.date;
            ASSERT_TRUE(qv::MsgNmbr.add()) << qv::MsgNmbr.errorText();
        }
    }

    // The rows of the page: the id of each row's message as the fill saw it.
    Ids rows() const {
        Ids ids;
        for (int r = 0; r < engine.rows(); ++r)
            ids.push_back(std::any_cast<std::uint32_t>(engine.row(r).data));
        return ids;
    }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
    qv::BrowseEngine engine;
};

// The views of one browse over the fixture: `ids` is the id field of the browse's file, which
// the row keeps as the fill saw it (in a link view the limit test left the message there).
template <typename ViewSet>
class ViewsOf : public Views {
protected:
    void fillWith(qv::ULongField ids) {
        engine.setPageSize(20);
        engine.setFill([ids](qv::BrowseRow& row) { row.data = ids.get(); });
    }
    Ids show(std::uint8_t view) {
        views.context.ViewCode = view;
        views.prepare();
        views.top();
        return rows();
    }
    ViewSet views{engine};
};

class MailViewsTest : public ViewsOf<qv::MailViews> {
protected:
    void SetUp() override {
        Views::SetUp();
        addMail();
        fillWith(qv::MAI.MAILID);
    }
};

class MsgViewsTest : public ViewsOf<qv::MsgViews> {
protected:
    void SetUp() override {
        Views::SetUp();
        addMessages();
        fillWith(qv::MSG.MSGNUMBER);
    }
};

TEST_F(MailViewsTest, ViewsWithoutALimitShowAllMailInTheirKeyOrder) {
    // Newest first; the same moment orders by the higher id.
    EXPECT_EQ(show(1),
              Ids({250009, 250007, 250005, 250004, 250008, 250003, 250002, 250001, 250006}));
    // Subjects without regard to case, and within one subject the newest first.
    EXPECT_EQ(show(2),
              Ids({250004, 250005, 250003, 250007, 250009, 250008, 250001, 250002, 250006}));
    // With no person chosen the person views show everyone, person by person.
    EXPECT_EQ(show(3),
              Ids({250007, 250002, 250001, 250006, 250009, 250005, 250003, 250004, 250008}));
    EXPECT_EQ(show(4),
              Ids({250002, 250006, 250009, 250005, 250004, 250007, 250008, 250003, 250001}));
    EXPECT_EQ(show(5),
              Ids({250007, 250001, 250003, 250008, 250009, 250005, 250004, 250002, 250006}));
    EXPECT_FALSE(views.isLinkView());
}

TEST_F(MailViewsTest, PersonViewsKeepToTheirPerson) {
    views.context.PartnerName = "Berg";
    views.context.PartnerId = 2;
    EXPECT_EQ(show(3), Ids({250007, 250002, 250001, 250006}));
    views.context.PartnerId = 5;  // the other Berg
    EXPECT_EQ(show(3), Ids({250009}));
    views.context.PartnerName = "Nobody";  // a person without mail
    views.context.PartnerId = 77;
    EXPECT_EQ(show(3), Ids());

    views.context.SenderShort = "Owner";
    views.context.SenderId = 1;
    EXPECT_EQ(show(4), Ids({250007, 250008, 250003, 250001}));
    views.context.SenderShort = "Berg";
    views.context.SenderId = 2;
    EXPECT_EQ(show(4), Ids({250002, 250006}));
    views.context.ReceiverShort = "Owner";
    views.context.ReceiverId = 1;
    EXPECT_EQ(show(5), Ids({250009, 250005, 250004, 250002, 250006}));
    // Each view looks only at its own limit: the sender stays chosen, the date view ignores it.
    EXPECT_EQ(show(1).size(), 9u);
}

TEST_F(MailViewsTest, LinkViewsShowTheMailTheyNameAndSkipWhatIsGone) {
    views.context.WordId = 500;
    EXPECT_EQ(show(6), Ids({250003, 250005, 250007}));  // ascending, 999999 refused
    EXPECT_TRUE(views.isLinkView());
    views.context.TopicId = 70;
    EXPECT_EQ(show(7), Ids({250008, 250001}));  // highest id first, 999998 refused
    EXPECT_EQ(show(8), Ids({250009, 250002}));  // 888888 refused
    // The current row's message is read on demand, also after other reads of Mail.
    views.top();
    qv::MAI.MAILID = 250004;
    ASSERT_TRUE(qv::Mail.get(qv::MAI.IdKey));
    EXPECT_EQ(views.currentId(), 250009u);
    ASSERT_TRUE(views.readCurrent());
    EXPECT_EQ(qv::MAI.MAILID, 250009u);
    EXPECT_EQ(qv::MAI.SUBJECT.view(), "Hello");
}

TEST_F(MailViewsTest, KeyWordAndTopicViewsWithoutTheirIdAreEmpty) {
    views.context.WordId = 0;
    EXPECT_EQ(show(6), Ids());
    EXPECT_TRUE(views.isEmptyView());
    EXPECT_FALSE(views.showMessage(250003));
    EXPECT_EQ(views.countView({.word = 12}), 0u);
    views.context.TopicId = 0;
    EXPECT_EQ(show(7), Ids());
    EXPECT_EQ(views.currentId(), 0u);
    EXPECT_FALSE(views.readCurrent());
    EXPECT_EQ(views.countView({.topic = 4}), 0u);
}

TEST_F(MailViewsTest, CountsOfTheViews) {
    const qv::MailViewCounts counts{
        .partner = 4, .sender = 2, .receiver = 5, .word = 3, .topic = 2};
    views.context.ViewCode = 1;
    EXPECT_EQ(views.countView(counts), 9u);
    EXPECT_EQ(views.context.ViewCount, 9u);
    views.context.ViewCode = 2;
    EXPECT_EQ(views.countView(counts), 9u);
    views.context.ViewCode = 3;  // no partner chosen: all mail
    EXPECT_EQ(views.countView(counts), 9u);
    views.context.PartnerId = 2;
    EXPECT_EQ(views.countView(counts), 4u);
    views.context.ViewCode = 4;
    EXPECT_EQ(views.countView(counts), 9u);
    views.context.SenderId = 2;
    EXPECT_EQ(views.countView(counts), 2u);
    views.context.ViewCode = 5;
    views.context.ReceiverId = 1;
    EXPECT_EQ(views.countView(counts), 5u);
    views.context.ViewCode = 6;
    views.context.WordId = 500;
    EXPECT_EQ(views.countView(counts), 3u);
    views.context.ViewCode = 7;
    views.context.TopicId = 70;
    EXPECT_EQ(views.countView(counts), 2u);
    views.context.ViewCode = 8;  // every record of Search, also the one naming no mail
    EXPECT_EQ(views.countView(counts), 5u);
}

TEST_F(MailViewsTest, ShowingOneMailBuildsThePageAtIt) {
    engine.setPageSize(3);
    views.context.ViewCode = 1;
    views.prepare();
    ASSERT_TRUE(views.showMessage(250004));
    EXPECT_EQ(rows(), Ids({250004, 250008, 250003}));
    EXPECT_EQ(views.currentId(), 250004u);
    // A mail the file does not hold: the start of the view.
    ASSERT_TRUE(views.showMessage(123));
    EXPECT_EQ(views.currentId(), 250009u);

    // In a person view a mail of another person goes to the nearer end of the person's run.
    views.context = {};
    views.context.ViewCode = 4;
    views.context.SenderShort = "Berg";
    views.context.SenderId = 2;
    views.prepare();
    ASSERT_TRUE(views.showMessage(250006));
    EXPECT_EQ(views.currentId(), 250006u);
    ASSERT_TRUE(views.showMessage(250001));  // Owner sorts after Berg
    EXPECT_EQ(rows(), Ids({250002, 250006}));
    EXPECT_EQ(views.currentId(), 250006u);

    // In a link view at the mail's link.
    views.context.ViewCode = 6;
    views.context.WordId = 500;
    views.prepare();
    ASSERT_TRUE(views.showMessage(250007));
    EXPECT_EQ(views.currentId(), 250007u);
    ASSERT_TRUE(views.showMessage(250001));  // linked to another word only
    EXPECT_EQ(views.currentId(), 250003u);
}

TEST_F(MailViewsTest, TheFramesButtonsMoveWithinTheView) {
    engine.setPageSize(2);
    views.context.ReceiverShort = "Owner";
    views.context.ReceiverId = 1;
    views.context.ViewCode = 5;
    views.prepare();
    ASSERT_TRUE(views.navigate(2004));  // the end
    EXPECT_EQ(rows(), Ids({250002, 250006}));
    EXPECT_EQ(views.currentId(), 250006u);
    EXPECT_FALSE(views.navigate(2008));  // nothing below the last
    ASSERT_TRUE(views.navigate(2005));   // the start
    EXPECT_EQ(rows(), Ids({250009, 250005}));
    ASSERT_TRUE(views.navigate(2008));
    ASSERT_TRUE(views.navigate(2008));  // scrolls
    EXPECT_EQ(rows(), Ids({250005, 250004}));
    ASSERT_TRUE(views.navigate(2006));  // a page on
    EXPECT_EQ(views.currentId(), 250006u);
    ASSERT_TRUE(views.navigate(2007));
    ASSERT_TRUE(views.navigate(2009));
    EXPECT_FALSE(views.navigate(2000));  // no move of the list
}

TEST_F(MailViewsTest, DefaultViewComesFromTheSettings) {
    std::int32_t v = 0;
    std::string t;
    ASSERT_TRUE(qv::Konfig(6, 0, v, t));
    for (auto [stored, mail, message] :
         {std::tuple{1, 1, 1}, std::tuple{5, 5, 5}, std::tuple{8, 8, 8}, std::tuple{9, 1, 9},
          std::tuple{0, 1, 1}, std::tuple{-3, 1, 1}}) {
        v = stored;
        qv::Konfig(7, 39, v, t);
        qv::Konfig(7, 38, v, t);
        EXPECT_EQ(qv::DefaultMailView(), mail) << stored;
        EXPECT_EQ(qv::DefaultMsgView(), message) << stored;
    }
}

TEST_F(MsgViewsTest, ViewsWithoutALimitShowAllMessagesInTheirKeyOrder) {
    EXPECT_EQ(show(1), Ids({107, 106, 105, 104, 103, 102, 101}));  // highest number first
    EXPECT_EQ(show(2), Ids({105, 103, 106, 101, 102, 107, 104}));  // by subject, then thread
    EXPECT_EQ(show(4), Ids({104, 106, 102, 107, 105, 103, 101}));  // by name, then id
    EXPECT_EQ(show(5), Ids({103, 105, 107, 101, 106, 104, 102}));
    EXPECT_EQ(show(6), Ids({104, 105, 107, 106, 102, 101, 103}));  // newest first
}

TEST_F(MsgViewsTest, ThreadSectionAndPersonLimits) {
    views.context.ThreadShort = "Printers";
    views.context.ThreadNumber = 11;
    EXPECT_EQ(show(2), Ids({101, 102, 107}));
    views.context.ThreadNumber = 13;  // the other thread of the same subject
    EXPECT_EQ(show(2), Ids({104}));

    views.context.SectionId = 1;
    EXPECT_EQ(show(3), Ids({101, 102, 107, 104}));
    views.context.SectionId = 2;
    EXPECT_EQ(show(3), Ids({103, 106}));
    views.context.SectionId = 0;  // no section chosen: only messages without one
    EXPECT_EQ(show(3), Ids({105}));
    views.context.SectionId = 9;
    EXPECT_EQ(show(3), Ids());

    views.context.SenderShort = "Smith";
    views.context.SenderId = 2;
    EXPECT_EQ(show(4), Ids({107, 105, 103, 101}));
    views.context.ReceiverShort = "Smith";
    views.context.ReceiverId = 2;
    EXPECT_EQ(show(5), Ids({106, 104, 102}));
    views.context.ReceiverShort = "Smyth";  // the id alone does not make the run
    EXPECT_EQ(show(5), Ids());
}

TEST_F(MsgViewsTest, LinkViewsAndCounts) {
    views.context.WordId = 600;
    EXPECT_EQ(show(7), Ids({101, 105}));
    views.context.TopicId = 80;
    EXPECT_EQ(show(8), Ids({107, 103}));
    EXPECT_EQ(show(9), Ids({106, 102}));
    views.context.WordId = 0;
    EXPECT_EQ(show(7), Ids());
    views.context.TopicId = 0;
    EXPECT_EQ(show(8), Ids());

    const qv::MsgViewCounts counts{
        .thread = 3, .section = 4, .sender = 4, .receiver = 3, .word = 2, .topic = 2};
    const std::pair<std::uint8_t, std::uint32_t> expected[] = {
        {1, 7}, {2, 7}, {3, 4}, {4, 7}, {5, 7}, {6, 7}, {7, 0}, {8, 0}, {9, 5}};
    for (auto [view, n] : expected) {
        views.context.ViewCode = view;
        EXPECT_EQ(views.countView(counts), n) << int(view);
    }
    views.context.ThreadNumber = 11;
    views.context.SenderId = 2;
    views.context.ReceiverId = 2;
    views.context.WordId = 600;
    views.context.TopicId = 80;
    const std::pair<std::uint8_t, std::uint32_t> limited[] = {{2, 3}, {3, 4}, {4, 4},
                                                              {5, 3}, {7, 2}, {8, 2}};
    for (auto [view, n] : limited) {
        views.context.ViewCode = view;
        EXPECT_EQ(views.countView(counts), n) << int(view);
    }
}

TEST_F(MsgViewsTest, APageHoldsOnlyWhatTheViewShows) {
    engine.setPageSize(2);
    views.context.SectionId = 1;
    views.context.ViewCode = 3;
    views.prepare();
    ASSERT_TRUE(views.top());
    EXPECT_EQ(rows(), Ids({101, 102}));
    ASSERT_TRUE(views.navigate(2006));
    EXPECT_EQ(rows(), Ids({107, 104}));
    ASSERT_TRUE(views.navigate(2008));
    EXPECT_FALSE(views.navigate(2008));  // the section ends here, though the file goes on
    ASSERT_TRUE(views.showMessage(104));
    EXPECT_EQ(views.currentId(), 104u);
    ASSERT_TRUE(views.readCurrent());
    EXPECT_EQ(qv::MSG.THREADNUMBER, 13u);
}

}  // namespace
