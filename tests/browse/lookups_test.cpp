// The section, thread, word and person lookups and their pick lists, driven through their
// windows over small files written by the test: a unique start filled without a window, an
// ambiguous or unknown text opening the list at the nearest record, Cancel, the "(" rule, the
// hold-status menu and keys, the locators and the held person.
#include "browse/lookups.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QTest>

#include "core/guiinstall.h"
#include "core/topics.h"
#include "runtime/listformat.h"
#include "runtime/windows.h"
#include "support/picklists.h"

namespace {

using qvtest::ListShown;

// The number stands with two digits before the description in the list, so 5 and "General" show as
// "05 General". SectionLup hands back the id, not the number: 9005 for that section.
struct Section {
    std::uint8_t number;
    std::uint32_t id;
    const char* description;
    std::uint32_t count;
};
const Section kSections[] = {{5, 9005, "General", 40}, {12, 9012, "Printers", 7}};

// A thread's title is stored in two parts, and the lookup matches and returns them joined:
// "Printers a" and "nd scanners" are found by "printers and", which neither part holds alone.
struct Thread {
    std::uint32_t number;
    const char* alpha;
    const char* beta;
    std::uint32_t count;
};
const Thread kThreads[] = {
    {701, "Printers", "", 4}, {702, "Printers a", "nd scanners", 2}, {703, "Modems", "", 5}};

struct Word {
    std::int32_t id;
    const char* word;
    std::int32_t count;
};
const Word kWords[] = {{1, "PRINTER", 3}, {2, "PRINTERS", 8}, {3, "MODEM", 2}};

struct Pers {
    std::uint32_t id;
    const char* last;
    const char* first;
    const char* address;
    std::uint32_t sent, received;
};
// "Smi" fits one last name and "Jo" fits two, of which Johnson sorts ahead of Jones. The fourth
// person has an address but no name, and is still counted in the list title, which ends in [4].
const Pers kPersons[] = {
    {42, "Smith", "Anna", "anna@example.org", 3, 4},
    {43, "Jones", "Bob", "bob@example.org", 1, 2},
    {44, "Johnson", "Carl", "carl@example.org", 5, 6},
    {45, "", "", "anonymous@example.org", 0, 1},
};

class LookupsTest : public ::testing::Test {
protected:
    LookupsTest() {
        qv::Mem.Description = "Computing";
        qv::Mem.ForumType = 1;
        qv::OP_CLOSE(qv::kOpen, 5, 6, 7, 28);
        for (const Section& s : kSections) {
            qv::Sections.clear();
            qv::SEC.SECTIONNUMBER = s.number;
            qv::SEC.SECSYSID = s.id;
            qv::SEC.DESCRIPTION = s.description;
            qv::SEC.MSGCOUNT = s.count;
            EXPECT_TRUE(qv::Sections.add());
        }
        for (const Thread& t : kThreads) {
            qv::Threads.clear();
            qv::THR.THREADNUMBER = t.number;
            qv::THR.ALPHA = t.alpha;
            qv::THR.BETA = t.beta;
            qv::THR.MSGCOUNT = t.count;
            EXPECT_TRUE(qv::Threads.add());
        }
        for (const Word& w : kWords) {
            qv::WordList.clear();
            qv::WOR.WORDID = w.id;
            qv::WOR.THEWORD = w.word;
            qv::WOR.WORDCOUNT = w.count;
            EXPECT_TRUE(qv::WordList.add());
        }
        for (const Pers& p : kPersons) {
            qv::Person.clear();
            qv::PER.PERSONID = p.id;
            qv::PER.LASTNAME = p.last;
            qv::PER.FIRSTNAME = p.first;
            qv::PER.ADDRESS = p.address;
            qv::PER.FROMCOUNT = p.sent;
            qv::PER.TOCOUNT = p.received;
            qv::PER.PERSONSTRING = std::to_string(p.id);
            EXPECT_TRUE(qv::Person.add());
        }
        qv::OP_CLOSE(qv::kClose, 5, 6, 7, 28);
    }

    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
};

// One lookup call: what was typed, the list flag, and what is expected of it.
struct Case {
    const char* typed;
    std::uint8_t list;
    bool opens;
    // Counts when the list opens: true takes the current row and the lookup returns 1, false
    // leaves the list and it returns 0.
    bool choose;
    std::uint8_t result;
    const char* text;
    std::uint32_t id, count;
    const char* current;  // the list's current row when it opens
};

using Lookup =
    std::function<std::uint8_t(std::uint32_t&, std::string&, std::uint32_t&, std::uint8_t)>;

void runCases(const char* listName, const Lookup& lookup, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.list ? " listed" : ""));
        std::string text = c.typed;
        // No test record has id 55 or count 66, so a case that expects them back shows that the
        // lookup left both arguments alone, as with "(none)"; 0 and 0 mean that it cleared them.
        std::uint32_t id = 55, count = 66;
        ListShown shown;
        // The answer must be set up before the lookup and stay alive in a named variable during
        // it, since the list opens and closes inside the call that follows.
        auto answer = qvtest::answerList(listName, shown, c.choose);
        EXPECT_EQ(lookup(id, text, count, c.list), c.result);
        EXPECT_EQ(shown.opened, c.opens);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(count, c.count);
        if (c.opens) {
            EXPECT_EQ(shown.currentText(), c.current);
        }
    }
}

// When no display text begins with what was typed, the nearest section with a lower number is
// filled in. "9" gives section 5 and "13" gives section 12, while "5" has no lower number and
// gives "00" with id and count 0. A text that starts with "(" empties the field and leaves id and
// count as they were.
TEST_F(LookupsTest, SectionLookup) {
    runCases("GP_SECTION",
             [](std::uint32_t& id, std::string& text, std::uint32_t& count, std::uint8_t list) {
                 return qv::SectionLup(id, text, 35, count, list);
             },
             {
                 {"05", 0, false, false, 1, "05 General", 9005, 40, ""},
                 {"12", 0, false, false, 1, "12 Printers", 9012, 7, ""},
                 {"12 print", 0, false, false, 1, "12 Printers", 9012, 7, ""},
                 // The display text begins with the leading zero: no match, none before.
                 {"5", 0, true, false, 0, "00", 0, 0, "05 General"},
                 {"9", 0, true, true, 1, "05 General", 9005, 40, "05 General"},
                 {"12", 1, true, false, 0, "12 Printers", 9012, 7, "12 Printers"},
                 {"(All sections)", 0, false, false, 1, "", 55, 66, ""},
                 {"(All sections)", 1, true, false, 0, "", 55, 66, "05 General"},
                 {"13", 0, true, false, 0, "12 Printers", 9012, 7, "12 Printers"},
             });
}

// The threads sort as Modems, Printers, Printers and scanners. "Prin" fits two, so the list opens
// at the first of them; "Networks" fits none and falls between Modems and Printers, so the one
// before it is filled in, thread 703.
TEST_F(LookupsTest, ThreadLookup) {
    runCases("GP_THREAD",
             [](std::uint32_t& id, std::string& text, std::uint32_t& count, std::uint8_t list) {
                 return qv::ThreadLup(id, text, 50, count, list);
             },
             {
                 {"Prin", 0, true, false, 0, "Printers", 701, 4, "Printers"},
                 {"printers and", 0, false, false, 1, "Printers and scanners", 702, 2, ""},
                 {"Mod", 0, false, false, 1, "Modems", 703, 5, ""},
                 {"Mod", 1, true, true, 1, "Modems", 703, 5, "Modems"},
                 {"Networks", 0, true, false, 0, "Modems", 703, 5, "Modems"},
                 {"(none)", 0, false, false, 1, "", 55, 66, ""},
             });
}

// The words sort as MODEM, PRINTER, PRINTERS. "Zebra" lies past the end and gets the last word;
// "(" lies before the first and gets nothing, so id and count become 0. An empty text with the
// list flag opens the list and leaves both at 55 and 66.
TEST_F(LookupsTest, WordLookup) {
    runCases("GP_WORDLIST",
             [](std::uint32_t& id, std::string& text, std::uint32_t& count, std::uint8_t list) {
                 return qv::WordListLup(id, text, 40, count, list);
             },
             {
                 {"print", 0, true, false, 0, "PRINTER", 1, 3, "PRINTER"},
                 {"printers", 0, false, false, 1, "PRINTERS", 2, 8, ""},
                 {"mod", 0, false, false, 1, "MODEM", 3, 2, ""},
                 {"mod", 1, true, false, 0, "MODEM", 3, 2, "MODEM"},
                 {"Zebra", 0, true, true, 1, "PRINTERS", 2, 8, "PRINTERS"},
                 {"(", 0, true, false, 0, "", 0, 0, "MODEM"},  // no "(" rule for words
                 {"", 1, true, false, 0, "", 55, 66, "MODEM"},
             });
}

// Key words and topics share Codes, the topics after the key words: a text past the last key
// word fills in the last key word, not nothing, and the list opens at it.
TEST_F(LookupsTest, KeyWordAndTopicLookupPastTheLastOne) {
    // Both types must be in the file: past PRINTER, the last of type 1, comes Alpha of type 2, and
    // "zebra" must give id 82 and not run on to 91.
    const struct {
        std::uint8_t type;
        const char* text;
        std::uint32_t id, count;
    } codes[] = {
        {1, "MODEM", 81, 4}, {1, "PRINTER", 82, 6}, {2, "Alpha", 91, 1}, {2, "Zulu", 92, 2}};
    qv::OP_CLOSE(qv::kOpen, 1);
    for (const auto& c : codes) {
        qv::Codes.clear();
        qv::COD.TYPE = c.type;
        qv::COD.INDEX = c.text;
        qv::COD.ID = c.id;
        qv::COD.COUNT = c.count;
        ASSERT_TRUE(qv::Codes.add()) << qv::Codes.errorText();
    }
    qv::OP_CLOSE(qv::kClose, 1);
    // The returned lambda keeps its own copy of the type, because the parameter is gone by the
    // time runCases calls it.
    const auto codeLookup = [](std::uint8_t type) {
        return [type](std::uint32_t& id, std::string& text, std::uint32_t& count,
                      std::uint8_t list) { return qv::Lkup1(id, 0, type, text, list, count); };
    };
    // "nothing" sorts between the two key words and gets the one before it, MODEM with id 81.
    runCases("GP_CODES", codeLookup(1),
             {
                 {"zebra", 0, true, false, 0, "PRINTER", 82, 6, "PRINTER"},
                 {"zebra", 0, true, true, 1, "PRINTER", 82, 6, "PRINTER"},
                 {"print", 0, false, false, 1, "PRINTER", 82, 6, ""},
                 {"nothing", 0, true, false, 0, "MODEM", 81, 4, "MODEM"},
             });
    runCases("GP_CODES", codeLookup(2),
             {
                 {"zz", 0, true, false, 0, "Zulu", 92, 2, "Zulu"},
                 {"a", 0, false, false, 1, "Alpha", 91, 1, ""},
             });
}

TEST_F(LookupsTest, PersonLookup) {
    // An id other than 0 is a person already held, whose stored names are compared with the typed
    // ones; id 0 starts from the names alone. In both, an empty last name without the list flag
    // ends with id 0 and empty names.
    struct PersonCase {
        std::uint32_t id;
        const char* last;
        const char* first;
        std::uint8_t list;
        bool opens;
        std::uint8_t result;
        std::uint32_t idAfter;
        const char* lastAfter;
        const char* firstAfter;
        std::uint32_t sent, received;
        const char* current;
    } cases[] = {
        // The held person with the names typed: taken at once, the counts read again.
        {42, "smith", "ANNA", 0, false, 1, 42, "Smith", "Anna", 3, 4, ""},
        {42, "Smith", "Anna", 1, true, 0, 42, "Smith", "Anna", 3, 4, "Smith Anna"},
        // The held person's name cleared: no person any more.
        {42, "", "Anna", 0, false, 1, 0, "", "", 9, 9, ""},
        // Another name typed for the held person: the list, at the held person.
        {42, "Jo", "", 0, true, 0, 42, "Jo", "", 9, 9, "Smith Anna"},
        // A person that has gone: none, the list at the typed name.
        {77, "Jon", "", 0, true, 0, 0, "Jon", "", 9, 9, "Jones Bob"},
        {77, "", "", 0, false, 1, 0, "", "", 9, 9, ""},
        // No person held: a unique start is taken even with the list flag.
        {0, "Smi", "", 1, false, 1, 42, "Smith", "Anna", 3, 4, ""},
        {0, "Jo", "", 0, true, 0, 44, "Johnson", "Carl", 5, 6, "Johnson Carl"},
        {0, "", "", 0, false, 1, 0, "", "", 9, 9, ""},
    };
    for (const PersonCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.last + (c.list ? " listed" : ""));
        // The counts start at 9, which no person has, so a case that expects 9 and 9 shows that
        // they were not filled in. For id 42 with "Jo" typed they stay 9; with "smith" and "ANNA"
        // they become 3 and 4.
        std::uint32_t id = c.id, sent = 9, received = 9;
        std::string last = c.last, first = c.first;
        ListShown shown;
        auto answer = qvtest::answerList("GP_ANS", shown, false);
        EXPECT_EQ(qv::PersonLup(id, last, 25, first, 25, sent, received, c.list), c.result);
        EXPECT_EQ(shown.opened, c.opens);
        EXPECT_EQ(id, c.idAfter);
        EXPECT_EQ(last, c.lastAfter);
        EXPECT_EQ(first, c.firstAfter);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(received, c.received);
        if (c.opens) {
            EXPECT_EQ(shown.currentText(), c.current);
            EXPECT_EQ(shown.title, " Computing Forum Members [4]");
        }
        // The file must be closed again on each way out, whether the list opened or not; a count
        // left above 0 would carry over into the next case.
        EXPECT_EQ(qv::fileEntry(5)->useCount, 0);
    }
}

// With no last name the person's row in the first tab is blank and sorts to the top, so there is
// no name to type for it. The second tab goes by address, where "ano" finds it.
TEST_F(LookupsTest, APersonWithoutALastNameIsFoundByAddress) {
    std::uint32_t id = 0, sent = 0, received = 0;
    std::string last, first;
    std::vector<std::string> byName;
    std::string current;
    qvtest::Answer answer("GP_ANS", [&](QDialog* d) {
        auto* list = static_cast<qv::PickList*>(d);
        byName = qvtest::readList(d).rows;
        list->tabs()->setCurrentIndex(1);
        QTest::keyClicks(list->view()->list(), "ano");
        const auto& e = *list->view()->engine();
        current = e.row(e.currentRow()).cells[1].text.toStdString();
        QTest::keyClick(list->view()->list(), Qt::Key_Return);
    });
    EXPECT_EQ(qv::PersonLup(id, last, 25, first, 25, sent, received, 1), 1);
    EXPECT_EQ(byName, (std::vector<std::string>{"", "Johnson Carl", "Jones Bob", "Smith Anna"}));
    EXPECT_EQ(current, "anonymous@example.org");
    EXPECT_EQ(id, 45u);
    EXPECT_EQ(received, 1u);
}

// The hold status of `section` on disk.
std::uint8_t sectionHold(std::uint32_t id) {
    qv::OP_CLOSE(qv::kOpen, 6);
    qv::Sections.clear();
    qv::SEC.SECSYSID = id;
    // 99 stands for a section that was not found, so a failed read cannot pass for status 1 or 2.
    // The value is kept in a variable since the file is closed before the return.
    const std::uint8_t hold = qv::Sections.get(qv::SEC.SysIdKey) ? qv::SEC.DUMMY.get() : 99;
    qv::OP_CLOSE(qv::kClose, 6);
    return hold;
}

// One section is marked through the menu and the other by key, and the list is then left with
// Escape. The lookup returns 0, yet both marks are on disk: a hold status is stored when it is set
// and does not wait for a row to be chosen.
TEST_F(LookupsTest, TheSectionListSetsHoldStatusAndItsLocatorTakesDigits) {
    std::int32_t keep = 0x0000FF00, remove = 0x000000FF;
    std::string text;
    qv::Konfig(7, 24, keep, text);
    qv::Konfig(7, 25, remove, text);
    std::uint32_t id = 0, count = 0;
    std::string field = "9";
    QColor kept, deleted;
    std::string located;
    qvtest::Answer answer("GP_SECTION", [&](QDialog* d) {
        auto* list = static_cast<qv::PickList*>(d);
        const qv::BrowseEngine& e = *list->view()->engine();
        // The timer is started before the menu is requested because its handler must run while the
        // menu is open. It picks the entry by position, index 1 being the second.
        QTimer::singleShot(50, [] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(popup, nullptr);
            popup->setActiveAction(popup->actions().at(1));  // "Keep Section"
            QTest::keyClick(popup, Qt::Key_Return);
        });
        emit list->view()->menuRequested(e.currentRow(), QPoint(0, 0));
        kept = e.row(e.currentRow()).cells[0].foreground;
        // The locator goes on with the text of a list typed in less than its pause ago.
        QTest::qWait(1600);
        QTest::keyClicks(list->view()->list(), "12");
        located = e.row(e.currentRow()).cells[0].text.toStdString();
        QTest::keyClick(list->view()->list(), Qt::Key_D, Qt::ShiftModifier);
        deleted = e.row(e.currentRow()).cells[0].foreground;
        QTest::keyClick(list->view()->list(), Qt::Key_Escape);
    });
    EXPECT_EQ(qv::SectionLup(id, field, 35, count, 0), 0);
    EXPECT_EQ(kept, QColor::fromRgb(qv::colourToRgb(keep)));
    EXPECT_EQ(located, "12 Printers");
    EXPECT_EQ(deleted, QColor::fromRgb(qv::colourToRgb(remove)));
    EXPECT_EQ(sectionHold(9005), 1);
    EXPECT_EQ(sectionHold(9012), 2);
}

TEST_F(LookupsTest, TheListTitlesNameTheDatabaseAndCountTheRecords) {
    // Each case wraps its lookup in a function with its own throwaway id, count and text. The flag
    // 1 opens the list although the text is empty. The number in brackets is that of the fixture's
    // records: 2, 3 and 3.
    struct TitleCase {
        const char* list;
        std::function<void()> open;
        const char* title;
    } cases[] = {
        {"GP_SECTION",
         [] {
             std::uint32_t i = 0, n = 0;
             std::string t;
             qv::SectionLup(i, t, 35, n, 1);
         },
         " Computing Sections [2]"},
        {"GP_THREAD",
         [] {
             std::uint32_t i = 0, n = 0;
             std::string t;
             qv::ThreadLup(i, t, 50, n, 1);
         },
         " Computing Threads [3]"},
        {"GP_WORDLIST",
         [] {
             std::uint32_t i = 0, n = 0;
             std::string t;
             qv::WordListLup(i, t, 40, n, 1);
         },
         " Computing Indexed Words [3]"},
    };
    for (const TitleCase& c : cases) {
        ListShown shown;
        auto answer = qvtest::answerList(c.list, shown, false);
        c.open();
        EXPECT_EQ(shown.title, c.title) << c.list;
    }
}

}  // namespace

namespace {

// The word list's column widths are stored in the slot of the key-word list, whose first column
// is narrower: a long word still shows whole, not cut to its first letters.
TEST_F(LookupsTest, TheWordColumnShowsALongWordWhole) {
    const char* kLong = "ELECTROENCEPHALOGRAPHICALLY";
    qv::OP_CLOSE(qv::kOpen, 28);
    qv::WordList.clear();
    qv::WOR.WORDID = 4;
    qv::WOR.THEWORD = kLong;
    qv::WOR.WORDCOUNT = 1;
    ASSERT_TRUE(qv::WordList.add());
    qv::OP_CLOSE(qv::kClose, 28);
    int needed = 0, width = 0;
    bool shown = false;
    qvtest::Answer answer("GP_WORDLIST", [&](QDialog* d) {
        QTreeView* list = static_cast<qv::PickList*>(d)->view()->list();
        const qv::BrowseEngine* e = static_cast<qv::PickList*>(d)->view()->engine();
        for (int r = 0; r < e->rows(); ++r)
            shown = shown || e->row(r).cells[0].text == QString(kLong);
        // The text as the cell lays it out: the style's margin on both sides, the indent.
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list);
        // The needed width is the text, a margin plus one pixel on both sides, and two list units
        // for the indent. With a style margin of 2 the sides come to 2 * (2 + 1) = 6 pixels.
        needed = QFontMetrics(list->font()).horizontalAdvance(QString(kLong)) + 2 * (margin + 1) +
                 qv::listUnitsToPixels(2, list->header()->font());
        width = list->header()->sectionSize(0);
        d->reject();
    });
    std::uint32_t id = 0, count = 0;
    // This start fits the new word alone, which without the flag would be filled in with no
    // window. The list flag 1 makes the list open all the same, as it does for "mod" in
    // WordLookup.
    std::string word = "ELECTRO";
    qv::WordListLup(id, word, 40, count, 1);
    EXPECT_TRUE(shown);
    EXPECT_GE(width, needed);
}

}  // namespace
