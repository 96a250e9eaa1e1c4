// The section, thread, word and person lookups and their pick lists (see lookups.h).
#include "browse/lookups.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTreeView>
#include <algorithm>
#include <any>
#include <cstdio>
#include <functional>

#include "browse/holdpopups.h"
#include "core/filelayer.h"
#include "core/lookup.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/bytestring.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr int kSectionsFile = 6, kThreadsFile = 7, kPersonFile = 5, kWordListFile = 28;

// The what text brings its own opening bracket and the closing one is added here. A description of
// Games with " Threads [" and 12 records gives " Games Threads [12]".
std::string titleOf(const char* what, DataFile& file) {
    return " " + std::string(clip(Mem.Description.str())) + what + std::to_string(file.records()) +
           "]";
}

// The number is padded to two digits, so section 7 reads "07" and then its description. SectionLup
// reads the same two digits back when it seeks.
std::string sectionText() {
    char number[8];
    std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(SEC.SECTIONNUMBER.get()));
    return std::string(number) + " " + SEC.DESCRIPTION.str();
}

// The number that the first two characters of a text read as (0 for none).
std::uint32_t leadingNumber(const std::string& text, std::size_t digits) {
    // Reading stops at the first character that is not a digit, at the end of the text or after
    // `digits` characters: "12 News" gives 12 with a limit of 2 or of 10, and "123" gives 12 with
    // a limit of 2.
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < text.size() && i < digits && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + static_cast<std::uint32_t>(text[i] - '0');
    return n;
}

// A negative length counts as 0 and gives an empty text. The text is shortened first and clipped
// afterwards, so clip sees the end that the cut leaves.
std::string cut(std::string_view text, int length) {
    return std::string(clip(text.substr(0, static_cast<std::size_t>(std::max(length, 0)))));
}

// What the section and thread lists differ in.
struct HoldListKind {
    const char* name;
    const char* what;  // " Sections [", " Threads ["
    const char* heading;
    const char* entries[3];  // the menu: normal, keep, delete
    int slot;                // window place and column list
    int firstChoice;         // MsgHoldPopup's entry for "Normal"
    DataFile* file;
    int key;
    // This and the functions after it work on the file's current record buffer, so they are valid
    // only while the wanted record is loaded; locate writes to the buffer instead of reading it.
    std::function<std::string()> display;
    std::function<std::uint32_t()> id;
    std::function<std::uint32_t()> count;
    std::function<std::uint8_t()> hold;
    std::function<void(const std::string&)> locate;
};

// Kept with a row so that the menu and the keys can tell which record it shows without reading the
// file again.
struct HoldRow {
    std::uint32_t id = 0;
    std::uint8_t hold = 0;
};

// The section or thread pick list, with its hold-status menu and keys.
class HoldList : public PickList {
public:
    // The kind is held by reference and must outlive the list; sectionKind() and threadKind()
    // return statics for this. The id, text and count are the caller's own variables, which
    // chosen() fills.
    HoldList(const HoldListKind& kind, const std::string& helpTopic, std::uint32_t& id,
             std::string& text, std::uint32_t& count)
        : PickList(*kind.file, kind.key, setupFor(kind, helpTopic)),
          kind_(kind),
          id_(id),
          text_(text),
          count_(count) {}

private:
    // Static because it runs while the base class is being built, before kind_ and the other
    // members exist. The record count in the title is the one at that moment.
    static Setup setupFor(const HoldListKind& kind, const std::string& helpTopic) {
        Setup s;
        s.name = kind.name;
        s.title = titleOf(kind.what, *kind.file);
        s.helpTopic = helpTopic;
        s.listFormat = std::string(kind.heading);
        s.placeSlot = kind.slot;
        s.columnList = kind.slot;
        s.columns = 2;
        return s;
    }
    // Runs with the row's record in the buffer. The hold status goes both to the row's painting
    // and into its data, so a refill after setHold() brings the two up to date together.
    void fillRow(BrowseRow& row) override {
        const auto& c = view()->engine()->columns();
        row.cells = {{formatCell(c[0], std::string(clip(kind_.display())))},
                     {formatCell(c[1], static_cast<std::int64_t>(kind_.count()))}};
        const std::uint8_t hold = kind_.hold();
        paintHold(row, hold);
        row.data = HoldRow{kind_.id(), hold};
    }
    void chosen(const BrowseRow&) override {
        text_ = clip(kind_.display());
        id_ = kind_.id();
        count_ = kind_.count();
    }
    void locate(const std::string& text) override { kind_.locate(text); }
    bool extraKey(QKeyEvent* e) override {
        // Shift must be the only modifier; the keypad flag is masked out first because it says
        // where a key is and not what is held down. Shift+N, Shift+K and Shift+D set 0, 1 and 2.
        if ((e->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier) return false;
        const int row = view()->engine()->currentRow();
        switch (e->key()) {
            case Qt::Key_N:
                setHold(row, 0);
                return true;
            case Qt::Key_K:
                setHold(row, 1);
                return true;
            case Qt::Key_D:
                setHold(row, 2);
                return true;
            default:
                return false;
        }
    }
    void menu(int row, const QPoint& at) override {
        view()->engine()->setCurrentRow(row);
        QMenu popup(this);
        popup.setObjectName(QString(kind_.name) + "Popup");
        QAction* actions[3];
        for (int i = 0; i < 3; ++i) actions[i] = popup.addAction(toDisplay(kind_.entries[i]));
        // The record's id is taken before the menu opens, since afterwards the same row number may
        // show another record.
        const std::uint32_t id = std::any_cast<const HoldRow&>(view()->engine()->row(row).data).id;
        QPointer<HoldList> self(this);
        QAction* picked = popup.exec(at);
        if (self.isNull() || picked == nullptr) return;
        // The page may have been read again meanwhile: the row goes by its record.
        for (int r = 0; r < view()->engine()->rows(); ++r) {
            // If the record is no longer on the page, no row matches and nothing is changed.
            if (std::any_cast<const HoldRow&>(view()->engine()->row(r).data).id != id) continue;
            for (int i = 0; i < 3; ++i)
                if (picked == actions[i]) setHold(r, static_cast<std::uint8_t>(i));
        }
    }
    // The hold status of the row's section or thread through the message browse's popup; a
    // record that cannot be held or written keeps its row (the popup has told why).
    void setHold(int row, std::uint8_t hold) {
        // With no current row the number is negative, and a hold key then does nothing.
        if (row < 0) return;
        const std::uint32_t id = std::any_cast<const HoldRow&>(view()->engine()->row(row).data).id;
        const bool section = kind_.file == &Sections;
        std::uint8_t status = 0;
        // firstChoice plus the status is the popup's entry number: deleting a section is 7 + 2 =
        // 9, keeping a thread is 4 + 1 = 5. The sum is never 0, so the popup shows no menu of its
        // own. The message number is unused for these entries and stays 0.
        if (MsgHoldPopup(kind_.firstChoice + hold, 0, section ? 0 : id, section ? id : 0, status) ==
            0)
            return;
        // Reached only after a successful write, so the row is drawn again from the changed
        // record.
        view()->engine()->refillRow(row);
    }

    const HoldListKind& kind_;
    std::uint32_t& id_;
    std::string& text_;
    std::uint32_t& count_;
};

const HoldListKind& sectionKind() {
    // Built once and shared by the pick list and the lookup, so both use the same file, key and
    // display text. The lambdas capture nothing and read the section buffer at the time of the
    // call.
    static const HoldListKind k{
        "GP_SECTION",
        " Sections [",
        "150L(2)|M~Section~L(2)@s35@40R(2)|M~Messages~C(0)@n_6@",
        {"Normal Section", "Keep Section", "Delete Section"},
        16,
        7,
        &Sections,
        SEC.SectionKey,
        sectionText,
        [] { return SEC.SECSYSID.get(); },
        [] { return SEC.MSGCOUNT.get(); },
        [] { return SEC.DUMMY.get(); },
        [](const std::string& text) {
            // The limit keeps the number within the one-byte field: 300 becomes 255, whereas
            // narrowing alone would give 44.
            SEC.SECTIONNUMBER = static_cast<std::uint8_t>(std::min(leadingNumber(text, 10), 255u));
        },
    };
    return k;
}

const HoldListKind& threadKind() {
    // The first choice is 4 because thread entries follow the three message entries in
    // MsgHoldPopup. The list runs by THR.AlphaKey while the rows show THR.HEADING, so locate fills
    // THR.ALPHA and not the heading.
    static const HoldListKind k{
        "GP_THREAD",
        " Threads [",
        "200L(2)|M~Thread~L(2)@s50@40R(2)|M~Messages~C(0)@n_6@",
        {"Normal Thread", "Keep Thread", "Delete Thread"},
        15,
        4,
        &Threads,
        THR.AlphaKey,
        [] { return THR.HEADING.str(); },
        [] { return THR.THREADNUMBER.get(); },
        [] { return THR.MSGCOUNT.get(); },
        [] { return THR.DUMMY.get(); },
        [](const std::string& text) { THR.ALPHA = text; },
    };
    return k;
}

// The section or thread lookup: the contract over the kind's file, its pick list, and the
// "(" rule.
std::uint8_t holdLookup(const HoldListKind& kind, int fileNumber,
                        const std::function<void(const std::string&)>& seek,
                        const std::function<std::uint8_t()>& pick, std::uint32_t& id,
                        std::string& text, int length, std::uint32_t& count, std::uint8_t list) {
    // The file is opened here and closed after RunLookup, so the seek, the fill and the pick list
    // all run while it is open.
    OP_CLOSE(kOpen, fileNumber);
    // A text that begins with a bracket is not looked up as a name; it is emptied in the caller's
    // own variable and goes on as blank.
    if (!text.empty() && text[0] == '(') text.clear();
    LookupSource source;
    source.file = kind.file;
    source.key = kind.key;
    source.seek = seek;
    source.display = kind.display;
    // Captures the caller's variables and the parameters by reference, which holds because source
    // does not outlive this call. The text is cut to the length the caller asked for.
    source.fill = [&] {
        text = cut(kind.display(), length);
        id = kind.id();
        count = kind.count();
    };
    source.pickList = pick;
    source.listFlag = list != 0;
    const std::uint8_t result = RunLookup(text, source);
    OP_CLOSE(kClose, fileNumber);
    return result;
}

class WordPickList : public PickList {
public:
    WordPickList(std::uint32_t& id, std::string& word, std::uint32_t& count)
        : PickList(WordList, WOR.by_theWord, setup()), id_(id), word_(word), count_(count) {
        view()->list()->setStatusTip(toDisplay(" List of Indexed Words"));
    }

private:
    // The locator length matches the 40 characters of the word column and the 40 to which
    // WordListLup shortens a typed word.
    static Setup setup() {
        Setup s;
        s.name = "GP_WORDLIST";
        s.title = titleOf(" Indexed Words [", WordList);
        s.helpTopic = "~Word_Indexing";
        s.listFormat = "160L(2)|M~Word~L(2)@s40@40R(2)|M~Indexes~C(0)@n_6@";
        s.placeSlot = 9;
        s.columnList = 9;
        s.columns = 2;
        s.locatorLength = 40;
        return s;
    }
    void fillRow(BrowseRow& row) override {
        const auto& c = view()->engine()->columns();
        row.cells = {{formatCell(c[0], std::string(clip(WOR.THEWORD.str())))},
                     {formatCell(c[1], static_cast<std::int64_t>(WOR.WORDCOUNT.get()))}};
    }
    void chosen(const BrowseRow&) override {
        word_ = clip(WOR.THEWORD.str());
        id_ = static_cast<std::uint32_t>(WOR.WORDID.get());
        count_ = static_cast<std::uint32_t>(WOR.WORDCOUNT.get());
    }
    void locate(const std::string& text) override { WOR.THEWORD = text; }

    std::uint32_t& id_;
    std::string& word_;
    std::uint32_t& count_;
};

class PersonList : public PickList {
public:
    PersonList(std::uint32_t& id, std::string& lastName, std::string& firstName,
               std::uint32_t& sent, std::uint32_t& received)
        : PickList(Person, PER.NameKey, setup()),
          id_(id),
          last_(lastName),
          first_(firstName),
          sent_(sent),
          received_(received) {
        // Tab 0 is the name and tab 1 the address. The tab titles in setup(), keyOfTab() and
        // locate() depend on the same numbering and must change together.
        tabs()->setTabToolTip(0, toDisplay("Sort by LastName"));
        tabs()->setTabToolTip(1, toDisplay("Sort by Address"));
    }

private:
    static Setup setup() {
        static const char* const kWhat[] = {" Forum Members [", " Mail Partners [",
                                            " Newsgroup Participants ["};
        static const char* const kHelp[] = {"Forum_Members", "Mail_Partners",
                                            "Newsgroup_Participants"};
        // Types 1 to 3 become indexes 0 to 2, so type 2 takes the mail partner wording; any other
        // type falls back to the forum wording rather than reading past the arrays.
        const int t = Mem.ForumType >= 1 && Mem.ForumType <= 3 ? Mem.ForumType - 1 : 0;
        Setup s;
        s.name = "GP_ANS";
        s.title = titleOf(kWhat[t], Person);
        s.helpTopic = kHelp[t];
        s.listFormat =
            "140L(2)|M~Name~L(2)@s35@200L(2)|M~Address~L(2)@s60@"
            "40R(2)|M~Msg Sent~C(0)@n_6@40R(2)|M~Msg Rec.~C(0)@n_6@";
        s.placeSlot = 8;
        s.columnList = 8;
        s.columns = 4;
        s.tabs = {"By Last&Name", "By &Address"};
        return s;
    }
    int keyOfTab(int t) const override { return t == 1 ? PER.AddressKey : PER.NameKey; }
    void fillRow(BrowseRow& row) override {
        const auto& c = view()->engine()->columns();
        const std::string last(clip(PER.LASTNAME.str()));
        // A record without a last name shows an empty name even if it has a first name; its
        // address column still identifies it.
        const std::string name =
            last.empty() ? "" : last + " " + std::string(clip(PER.FIRSTNAME.str()));
        row.cells = {{formatCell(c[0], name)},
                     {formatCell(c[1], std::string(clip(PER.ADDRESS.str())))},
                     {formatCell(c[2], static_cast<std::int64_t>(PER.FROMCOUNT.get()))},
                     {formatCell(c[3], static_cast<std::int64_t>(PER.TOCOUNT.get()))}};
    }
    void chosen(const BrowseRow&) override;
    void locate(const std::string& text) override {
        // The typed text must go into the field of the key the current tab sorts by, or the list
        // would be positioned by a field that is not its order.
        if (tab() == 1)
            PER.ADDRESS = text;
        else
            PER.LASTNAME = text;
    }

    std::uint32_t& id_;
    std::string& last_;
    std::string& first_;
    std::uint32_t& sent_;
    std::uint32_t& received_;
};

// The person in the buffer to the caller's fields.
void fillPerson(std::uint32_t& id, std::string& last, int lastLength, std::string& first,
                int firstLength, std::uint32_t& sent, std::uint32_t& received) {
    last = cut(PER.LASTNAME.str(), lastLength);
    first = cut(PER.FIRSTNAME.str(), firstLength);
    id = PER.PERSONID;
    sent = PER.FROMCOUNT;
    received = PER.TOCOUNT;
}

constexpr int kNameWidth = 25;

// The pick list is not told the caller's field lengths, so it uses kNameWidth for both names.
void PersonList::chosen(const BrowseRow&) {
    fillPerson(id_, last_, kNameWidth, first_, kNameWidth, sent_, received_);
}

// Case and whatever clip removes are ignored, so retyping a name in other capitals does not count
// as changing it.
bool sameName(const std::string& typed, const std::string& stored) {
    return upper(clip(typed)) == upper(clip(stored));
}

}  // namespace

std::uint8_t GP_SECTION(std::uint32_t& id, std::string& text, std::uint32_t& count) {
    HoldList list(sectionKind(), "~Browsing_CompuServe_Forum_messages", id, text, count);
    return list.run();
}

std::uint8_t GP_THREAD(std::uint32_t& number, std::string& text, std::uint32_t& count) {
    // The newsgroup help goes with forum type 3, the type that PersonList also words as a
    // newsgroup; all other types get the forum help.
    const char* help = Mem.ForumType == 3 ? "~Browsing_Usenet_Newsgroup_Messages"
                                          : "~Browsing_CompuServe_Forum_Messages";
    HoldList list(threadKind(), help, number, text, count);
    return list.run();
}

std::uint8_t GP_WORDLIST(std::uint32_t& id, std::string& word, std::uint32_t& count) {
    WordPickList list(id, word, count);
    return list.run();
}

std::uint8_t GP_ANS(std::uint32_t& id, std::string& lastName, std::string& firstName,
                    std::uint32_t& sent, std::uint32_t& received) {
    // Loads the caller's person into the buffer before the list is built. With id 0 the buffer is
    // left alone, and PersonLup relies on that to open the list at a typed name. An id that is not
    // found leaves a cleared buffer.
    if (id != 0) {
        Person.clear();
        PER.PERSONID = id;
        if (!Person.get(PER.PersonKey)) Person.clear();
    }
    PersonList list(id, lastName, firstName, sent, received);
    return list.run();
}

std::uint8_t SectionLup(std::uint32_t& id, std::string& text, int length, std::uint32_t& count,
                        std::uint8_t list) {
    return holdLookup(
        sectionKind(), kSectionsFile,
        [](const std::string& typed) {
            // Two digits make at most 99, so no limit is needed here for the one-byte field,
            // unlike in the list's locate, which reads up to ten.
            SEC.SECTIONNUMBER = static_cast<std::uint8_t>(leadingNumber(typed, 2));
        },
        [&] { return GP_SECTION(id, text, count); }, id, text, length, count, list);
}

std::uint8_t ThreadLup(std::uint32_t& number, std::string& text, int length, std::uint32_t& count,
                       std::uint8_t list) {
    return holdLookup(
        threadKind(), kThreadsFile,
        [](const std::string& typed) { THR.ALPHA = typed.substr(0, 10); },
        [&] { return GP_THREAD(number, text, count); }, number, text, length, count, list);
}

std::uint8_t WordListLup(std::uint32_t& id, std::string& word, int length, std::uint32_t& count,
                         std::uint8_t list) {
    OP_CLOSE(kOpen, kWordListFile);
    LookupSource source;
    source.file = &WordList;
    source.key = WOR.by_theWord;
    source.seek = [](const std::string& typed) { WOR.THEWORD = typed; };
    source.display = [] { return WOR.THEWORD.str(); };
    source.fill = [&] {
        word = cut(WOR.THEWORD.str(), length);
        id = static_cast<std::uint32_t>(WOR.WORDID.get());
        count = static_cast<std::uint32_t>(WOR.WORDCOUNT.get());
    };
    source.pickList = [&] { return GP_WORDLIST(id, word, count); };
    source.listFlag = list != 0;
    // The search text is limited to 40 characters, but the word handed back is cut to the caller's
    // length by the fill above.
    const std::uint8_t result = RunLookup(word.substr(0, 40), source);
    OP_CLOSE(kClose, kWordListFile);
    return result;
}

// Three cases: an id whose person exists, an id whose person is gone, and no id at all. Only the
// last goes through RunLookup; the others compare or position here and call the pick list
// themselves. The result stays 1 when a case is settled without either.
std::uint8_t PersonLup(std::uint32_t& id, std::string& lastName, int lastLength,
                       std::string& firstName, int firstLength, std::uint32_t& sent,
                       std::uint32_t& received, std::uint8_t list) {
    OP_CLOSE(kOpen, kPersonFile);
    auto pick = [&] { return GP_ANS(id, lastName, firstName, sent, received); };
    std::uint8_t result = 1;
    // Taken before the branches, because they may overwrite the name.
    const bool blank = clip(lastName).empty();
    bool held = false;
    if (id != 0) {
        Person.clear();
        PER.PERSONID = id;
        held = Person.get(PER.PersonKey);
    }
    if (held) {
        // Both names still match the stored person, so the caller's fields are refreshed from the
        // record, counts included, and the list opens only if it was asked for.
        if (sameName(lastName, PER.LASTNAME.str()) && sameName(firstName, PER.FIRSTNAME.str())) {
            fillPerson(id, lastName, lastLength, firstName, firstLength, sent, received);
            if (list != 0) result = pick();
        } else if (blank && list == 0) {
            // An emptied last name with no list wanted means that the user removed the person, so
            // the id goes as well.
            id = 0;
            lastName.clear();
            firstName.clear();
        } else {
            // The name no longer fits the id, or it is blank and a list was asked for. The id is
            // still set, so GP_ANS starts from the person held so far.
            result = pick();
        }
    } else if (id != 0) {
        // A person that has gone counts as none; the list opens at the typed name.
        id = 0;
        Person.clear();
        PER.LASTNAME = lastName;
        // Moves to the first person in name order from the typed name on; when none follows, the
        // buffer is cleared.
        Person.setFrom(PER.NameKey);
        if (!Person.next()) Person.clear();
        // With a blank name and no list wanted the call ends here with id 0 and no list shown.
        if (list != 0 || !blank) result = pick();
    } else {
        LookupSource source;
        source.file = &Person;
        source.key = PER.NameKey;
        source.seek = [](const std::string& typed) { PER.LASTNAME = typed; };
        source.display = [] { return PER.LASTNAME.str(); };
        source.fill = [&] {
            fillPerson(id, lastName, lastLength, firstName, firstLength, sent, received);
        };
        source.pickList = pick;
        source.listFlag = list != 0;
        // Set for persons only; the section, thread and word lookups leave it at its default.
        source.uniqueTakesAll = true;
        result = RunLookup(lastName, source);
    }
    OP_CLOSE(kClose, kPersonFile);
    return result;
}

}  // namespace qv
