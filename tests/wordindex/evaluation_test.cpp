// The evaluation of a professional search over a small indexed forum, and the phrase filter.
#include "wordindex/evaluation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/installation.h"
#include "dictionary/dictionary.h"
#include "support/recorder.h"
#include "wordindex/phrasefilter.h"
#include "wordindex/wordchars.h"
#include "wordindex/wordlistfile.h"

namespace qv {
namespace {

using Ids = std::vector<std::uint32_t>;
using Words = std::vector<std::string>;

// One search word as a test writes it. Leaving out the second value gives a plain word, so
// {"PAPER", true} means NOT PAPER.
struct Term {
    const char* word;
    bool isNot = false;
};

// The forum's words: ids, and the messages that hold them.
const std::vector<qvtest::IndexWord> kIndex = {
    {1, "PRINTER", {101, 102, 106}},
    {2, "PAPER", {102}},
    {3, "MODEM", {103, 105}},
    {4, "LASER", {101}},
    {5, "TRAY", {102}},
};

// googletest builds a new fixture object for each test, so lists, hits and state start fresh
// there. Within one test they carry over from search to search, which is what lets a second run()
// go on where the first one paused.
class Search : public ::testing::Test {
protected:
    // The files must be open before records are added, and TearDown closes the same numbers. The
    // index is written from kIndex and not worked out from the bodies, so a changed body needs the
    // matching change in kIndex.
    void SetUp() override {
        ResetWordDefinition();
        OP_CLOSE(kOpen, 3, 4, 7, 28, 29);
        const struct {
            std::uint32_t id, thread;
            const char* body;  // nullptr: no text record
        } messages[] = {
            {101, 11, "The laser printer jams."},
            {102, 11, "Try another paper tray, printer."},
            {103, 12, "My modem hangs up."},
            {104, 13, "Nothing to see."},
            {105, 12, nullptr},
            {106, 11, "Printers everywhere, a printer"},
        };
        for (const auto& m : messages) addMessage(m.id, m.thread, m.body);
        // Thread 11 alone gets a record here; the messages of threads 12 and 13 have no heading to
        // look up.
        addThread(11, "Printers and paper");
        qvtest::writeIndex(kIndex);
    }
    void TearDown() override { OP_CLOSE(kClose, 3, 4, 7, 28, 29); }

    // Clears the record buffer before filling it, so no field of an earlier record slips into the
    // new one. The ASSERT inside needs a function that returns void.
    static void addThread(std::uint32_t number, const char* heading) {
        Threads.clear();
        THR.THREADNUMBER = number;
        THR.HEADING = heading;
        ASSERT_TRUE(Threads.add());
    }
    // Writes up to two records for a message: the header unless `header` is false, and the text
    // unless `body` is null. The tests use this to build messages that lack one or the other.
    static void addMessage(std::uint32_t id, std::uint32_t thread, const char* body,
                           bool header = true) {
        if (header) {
            MsgNmbr.clear();
            MSG.MSGNUMBER = id;
            MSG.THREADNUMBER = thread;
            ASSERT_TRUE(MsgNmbr.add());
        }
        if (body == nullptr) return;
        MsgText.clear();
        TXT.MSGNUMBER = id;
        TXT.MsgText = body;
        ASSERT_TRUE(MsgText.add());
    }

    // Builds a term list as the search expects it, with the id and message count of each word
    // taken from kIndex. PRINTER becomes id 1 with count 3; a word that kIndex lacks would keep
    // the default id and count.
    static SearchTermList terms(const std::vector<Term>& list) {
        SearchTermList out;
        for (const Term& t : list) {
            SearchTerm term;
            term.word = t.word;
            term.notMark = t.isNot ? "NOT" : "";
            for (const qvtest::IndexWord& w : kIndex)
                if (term.word == w.word)
                    term.wordId = w.id, term.count = static_cast<std::int32_t>(w.messages.size());
            out.push_back(term);
        }
        return out;
    }

    // Evaluates with the state as it stands. Called directly after a pause it acts as Next Block;
    // getMsgs goes through it after resetting the state.
    void run() {
        Evaluation e{andList_, orList_, hits_, marks_, typed_, state_, 1, pause_};
        GetMessages(e);
    }
    // A new evaluation, as Get Msgs starts one.
    void getMsgs(const std::vector<Term>& andTerms, const std::vector<Term>& orTerms) {
        andList_ = terms(andTerms);
        orList_ = terms(orTerms);
        // This flag and the blanked positions make the search begin at the first posting again.
        // PhraseSearch, typed_ and pause_ are left alone, so a test sets them beforehand.
        state_.NewSearch = 1;
        state_.blankPositions();
        run();
    }
    Ids hitIds() const {
        Ids ids;
        for (const SearchHit& h : hits_) ids.push_back(h.id);
        return ids;
    }
    Words markWords() const {
        Words w;
        for (const auto& m : marks_) w.push_back(m.str());
        return w;
    }

    // Members are destroyed in reverse order, so the recorder puts the old handlers back while the
    // installation still exists.
    qvtest::Installation install_;
    qvtest::Recorder boxes_;
    SearchTermList andList_, orList_;
    SearchHitQueue hits_;
    SearchWordQueue marks_;
    TypedWordQueue typed_;
    SearchState state_;
    // Far above the six messages of the forum, so no pause question comes up unless a test lowers
    // it.
    std::int32_t pause_ = 10000;
};

// Hits come in order of id and marks in alphabetical order, whatever the order of the terms; NOT
// words are not marked. In "OR with a NOT word" a message needs PRINTER and either no LASER or
// PAPER: 101 has LASER without PAPER and fails, while 102 and 106 pass.
TEST_F(Search, Expressions) {
    const struct {
        const char* what;
        std::vector<Term> andTerms, orTerms;
        Ids hits;
        Words marks;
    } cases[] = {
        {"one word", {{"PRINTER"}}, {}, {101, 102, 106}, {"PRINTER"}},
        {"AND", {{"PRINTER"}, {"PAPER"}}, {}, {102}, {"PAPER", "PRINTER"}},
        {"OR", {}, {{"LASER"}, {"MODEM"}}, {101, 103, 105}, {"LASER", "MODEM"}},
        {"AND with OR",
         {{"PRINTER"}},
         {{"LASER"}, {"TRAY"}},
         {101, 102},
         {"LASER", "PRINTER", "TRAY"}},
        {"AND NOT", {{"PRINTER"}, {"PAPER", true}}, {}, {101, 106}, {"PRINTER"}},
        {"OR with a NOT word",
         {{"PRINTER"}},
         {{"LASER", true}, {"PAPER"}},
         {102, 106},
         {"PAPER", "PRINTER"}},
        {"OR words in one message", {}, {{"PAPER"}, {"TRAY"}}, {102}, {"PAPER", "TRAY"}},
    };
    for (const auto& c : cases) {
        marks_.clear();
        hits_.clear();
        getMsgs(c.andTerms, c.orTerms);
        EXPECT_EQ(hitIds(), c.hits) << c.what;
        EXPECT_EQ(markWords(), c.marks) << c.what;
        EXPECT_EQ(state_.NewSearch, 0) << c.what;
        EXPECT_TRUE(boxes_.boxes.empty()) << c.what << ": " << boxes_.lastText();
    }
}

TEST_F(Search, TheRarerSideDrives) {
    getMsgs({{"PRINTER"}}, {{"LASER"}, {"TRAY"}});
    // PRINTER stands in 3 messages, LASER and TRAY in 1 + 1 = 2, so walking the OR words reads
    // fewer postings.
    EXPECT_EQ(state_.AndDriverCount, 3);
    EXPECT_EQ(state_.OrCountSum, 2);
    EXPECT_EQ(state_.AndDriverIndex, 0);  // the OR list drove
    getMsgs({{"PAPER"}}, {{"PRINTER"}, {"MODEM"}});
    // Now PAPER has 1 posting against 3 + 2 = 5 for the OR words, so the first AND word drives;
    // the index counts from 1, and 0 means no AND driver.
    EXPECT_EQ(state_.AndDriverIndex, 1);
    EXPECT_EQ(hitIds(), Ids{102});
}

TEST_F(Search, OnlyNotWordsScanAllMessagesAfterTheQuestion) {
    // NOT words give no postings to start from, so all messages have to be read. No answer is
    // scripted, so the recorder presses the default button and the search goes on.
    getMsgs({{"PRINTER", true}, {"MODEM", true}}, {});
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.lastCaption(), "Too Many Matches");
    EXPECT_EQ(boxes_.lastText(),
              "The Search you have requested has too many matches.|The 1st 1000 will be found or "
              "try a more restrictive Search.|Would you like to Continue or Cancel the Search?");
    // 105 has no text; 103 holds the second word only.
    EXPECT_EQ(hitIds(), Ids{104});
    EXPECT_EQ(state_.NewSearch, 0);

    boxes_.answers = {kButtonCancel};
    getMsgs({{"PRINTER", true}, {"MODEM", true}}, {});
    // Cancel leaves no hits, not even 104 from the search before, and NewSearch stays 1 because
    // nothing was begun that could be resumed.
    EXPECT_TRUE(hitIds().empty());
    EXPECT_EQ(state_.NewSearch, 1);
    EXPECT_EQ(boxes_.boxes.size(), 2u);  // no "No Matches" after it
}

TEST_F(Search, APauseAsksAndNextBlockGoesOnAfterIt) {
    pause_ = 2;
    // This answer is used up by the first question. Recorder::clear() does not touch the answers,
    // but the queue is empty by the last search, which therefore gets the default button.
    boxes_.answers = {kButtonCancel};
    getMsgs({{"PRINTER"}}, {});
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.lastCaption(), "Search More?");
    EXPECT_EQ(boxes_.lastText(),
              "2 search hits found!|But there are more records to search.|Would you like to "
              "search more records now?");
    EXPECT_EQ(hitIds(), (Ids{101, 102}));
    EXPECT_EQ(state_.NewSearch, 0);
    EXPECT_TRUE(state_.resumable());

    run();  // Next Block: as it stands
    // The next block replaces the earlier hits instead of adding to them. With 106 the postings of
    // PRINTER are used up, so nothing is left to resume.
    EXPECT_EQ(hitIds(), Ids{106});
    EXPECT_FALSE(state_.resumable());
    EXPECT_EQ(state_.AndListIdle, 1);
    EXPECT_EQ(boxes_.boxes.size(), 1u);

    boxes_.clear();
    getMsgs({{"PRINTER"}}, {});  // Yes: the blocks come back together
    EXPECT_EQ(hitIds(), (Ids{101, 102, 106}));
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

// PRINTER has exactly 3 postings, so the pause count is reached with nothing left to read, and a
// question would be pointless.
TEST_F(Search, APauseOnTheLastPostingAsksNothing) {
    pause_ = 3;
    getMsgs({{"PRINTER"}}, {});
    EXPECT_EQ(hitIds(), (Ids{101, 102, 106}));
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_FALSE(state_.resumable());
}

TEST_F(Search, AnOrListPausesWithinItsWords) {
    pause_ = 2;
    boxes_.answers = {kButtonCancel};
    getMsgs({}, {{"MODEM"}, {"PRINTER"}});
    // MODEM ends at the pause, so PRINTER's first posting comes before the question.
    EXPECT_EQ(hitIds(), (Ids{101, 103, 105}));
    EXPECT_EQ(boxes_.lastText().substr(0, 2), "3 ");
    run();
    // Two hits reach the pause count again, but they are the last postings of the last word, so no
    // second question follows.
    EXPECT_EQ(hitIds(), (Ids{102, 106}));
    EXPECT_EQ(state_.OrListDone, 1);
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(Search, NothingFoundAndNothingToSearch) {
    // PAPER is in 102 and MODEM in 103 and 105, so no message has both. Empty lists, below, get a
    // different box.
    getMsgs({{"PAPER"}, {"MODEM"}}, {});
    EXPECT_TRUE(hits_.empty());
    EXPECT_EQ(boxes_.lastCaption(), "No Matches");
    EXPECT_EQ(boxes_.lastText(), "No Messages Match your Search Criteria. Sorry!");
    EXPECT_EQ(state_.NewSearch, 1);

    getMsgs({}, {});
    EXPECT_EQ(boxes_.lastCaption(), "No Search");
    EXPECT_EQ(boxes_.lastText(), "Nothing (More) to Search for!");
    EXPECT_EQ(state_.NewSearch, 1);
}

// Lists the window never builds: the message, no hits, and the program goes on.
TEST_F(Search, InternalErrorsAreMessagesNotTheEnd) {
    const struct {
        const char* what;
        void (*set)(SearchState&, SearchTermList&, SearchTermList&);
        const char* text;
    } cases[] = {
        {"driving AND word gone",
         [](SearchState& s, SearchTermList&, SearchTermList&) {
             // A scan position that is already set, with a driver index of 5 for a list of one
             // word.
             s.AndScanPosition = "00";
             s.AndDriverIndex = 5;
             s.AndDriverCount = 1;
         },
         "Error Reading AndQ"},
        {"NOT word while the OR list drives",
         [](SearchState& s, SearchTermList&, SearchTermList& orList) {
             orList[0].notMark = "NOT";
             s.OrScanPosition = "00";
             s.OrCountSum = 3;
             s.OrIndex = 1;
         },
         "Logic Error - should not have NOTS on OR list here!"},
    };
    for (const auto& c : cases) {
        andList_ = terms({{"PRINTER"}});
        orList_ = terms({{"PAPER"}});
        state_ = {};
        // Zero makes run() take the state below as a search in progress. The damage has to come
        // after the lists and state are rebuilt, or the rebuilding would wipe it out.
        state_.NewSearch = 0;
        c.set(state_, andList_, orList_);
        boxes_.clear();
        run();
        // The recorder lets halt() return, so a halt would go unnoticed without this check.
        EXPECT_TRUE(boxes_.halts.empty()) << c.what;
        ASSERT_EQ(boxes_.boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes_.lastCaption(), "Internal Error") << c.what;
        EXPECT_EQ(boxes_.lastText(), c.text) << c.what;
        EXPECT_TRUE(hits_.empty()) << c.what;
        EXPECT_EQ(state_.NewSearch, 1) << c.what;
        EXPECT_FALSE(state_.resumable()) << c.what;
    }
}

// Makes the typed words of a phrase, in order. They are given in capitals, yet match text in mixed
// case such as "Spring break".
TypedWordQueue phrase(std::initializer_list<const char*> words) {
    TypedWordQueue q;
    for (const char* w : words) q.push_back({FixedString<40>(w), 0});
    return q;
}

TEST_F(Search, APhraseSearchKeepsTheMessagesWithThePhrase) {
    typed_ = phrase({"LASER", "PRINTER"});
    state_.PhraseSearch = 1;
    getMsgs({{"LASER"}, {"PRINTER"}}, {});
    EXPECT_EQ(hitIds(), Ids{101});

    // The same two words reversed: the index still finds 101, but the filter drops it because the
    // order in the text differs. That gives two boxes, first the filter's and then the one for an
    // empty result.
    typed_ = phrase({"PRINTER", "LASER"});
    getMsgs({{"LASER"}, {"PRINTER"}}, {});
    EXPECT_TRUE(hits_.empty());
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Try again");
    EXPECT_EQ(boxes_.boxes[0].text, "No documents contain the phrase. Sorry!");
    EXPECT_EQ(boxes_.lastCaption(), "No Matches");
}

// 201 stays for its thread's heading and 202 for its second "spring" followed by "break". 203 has
// the wrong order, 204 a word in between, and 205 no text and an unsuitable heading. 206 stays
// although its text lacks the phrase, since it has no header; 207 matches by its text although
// thread 99 has no record.
TEST_F(Search, PhraseFilterOfForumMessages) {
    addThread(21, "Spring break plans");
    addThread(22, "Other things");
    addMessage(201, 21, "nothing here");
    addMessage(202, 22, "We had spring spring break");
    addMessage(203, 22, "break spring");
    addMessage(204, 22, "spring, then break");
    addMessage(205, 22, nullptr);
    addMessage(206, 22, "no header for this one", false);
    addMessage(207, 99, "Spring Break without a thread");
    SearchHitQueue hits;
    for (std::uint32_t id : {201u, 202u, 203u, 204u, 205u, 206u, 207u}) hits.push_back({id, ' '});
    PhraseFilter(phrase({"SPRING", "BREAK"}), hits, 1);
    Ids kept;
    for (const SearchHit& h : hits) kept.push_back(h.id);
    EXPECT_EQ(kept, (Ids{201, 202, 206, 207}));
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Search, PhraseFilterOfMail) {
    // SetUp does not open this file, so the test opens and closes it itself.
    OP_CLOSE(kOpen, 13);
    const struct {
        std::uint32_t id;
        const char* subject;
        const char* body;
    } mails[] = {{301, "Spring break", "x"}, {302, "News", "a spring break"}, {303, "News", "y"}};
    for (const auto& m : mails) {
        Mail.clear();
        MAI.MAILID = m.id;
        MAI.SUBJECT = m.subject;
        ASSERT_TRUE(Mail.add());
        // Mail has its own record, so just the text is added here and the thread number goes
        // unused.
        addMessage(m.id, 0, m.body, false);
    }
    SearchHitQueue hits = {{301, ' '}, {302, ' '}, {303, ' '}};
    // 301 matches by its subject, 302 by its body and 303 by neither.
    PhraseFilter(phrase({"SPRING", "BREAK"}), hits, 2);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 301u);
    EXPECT_EQ(hits[1].id, 302u);
    hits = {{301, ' '}};
    PhraseFilter(phrase({"SPRING", "BREAK"}), hits, 5);  // no kind of message
    EXPECT_TRUE(hits.empty());
    OP_CLOSE(kClose, 13);
}

}  // namespace
}  // namespace qv
