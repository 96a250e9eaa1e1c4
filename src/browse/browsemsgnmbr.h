// The message browse of a forum or newsgroup database: its messages in one of nine views
// (number, thread, section, sender, receiver, date, key word, topic, search result), the
// current message's date, number and reference number above its text, and the sheet of tabs
// that chooses the view and holds its limit entry. A newsgroup database has no sections: its
// Section tab and column are left out.
//
// It works like the mail browse (browsebase.h) over MsgNmbr; the thread and section limits
// are named through their lookups, and the thread tree it starts follows every store of its
// context.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "browse/browsebase.h"

class QLineEdit;

namespace qv {

// The limit entries of the window, copied whole by the bookmark.
struct MsgEntries : SharedEntries {
    std::int32_t date = 0;
    FixedString<35> section, sectionBefore;
    FixedString<50> thread, threadBefore;
    FixedString<7> msgNumber;
    FixedString<7> shownNumber, shownRef;
    std::int32_t shownDate = 0;
    std::uint32_t spare = 0;
    std::uint32_t viewCount = 0;
    MsgViewCounts counts;
};

class BrowseMsgNmbr : public BrowseWindowOf<MsgViews, MsgEntries> {
    Q_OBJECT
public:
    using Entries = MsgEntries;

    // What a row keeps beside its cells.
    struct RowData {
        std::int32_t date = 0;
        std::uint32_t senderId = 0, receiverId = 0, sectionId = 0, threadNumber = 0;
        std::uint32_t msgNumber = 0, refNumber = 0;
        std::uint8_t msgHold = 0, threadHold = 0, sectionHold = 0;
    };

    BrowseMsgNmbr();
    ~BrowseMsgNmbr() override;

    // Opens the window for the active database, registers it ("BrowseMsgNmbr",
    // "NotToolsGroup") and fills the list; a second copy closes itself.
    void open();

    bool isNewsgroup() const { return newsgroup_; }
    static const RowData& dataOf(const BrowseRow& row);
    // The read-only line: date, number, reference number.
    QLineEdit* shownField(int i) const { return shown_[static_cast<std::size_t>(i)]; }

    void acceptEntry(int view, bool forced = false) override;
    // A hold-status entry (1-12) for the current row, or the menu (0).
    void holdStatus(int choice) override;
    // The previous (1362) or next (1363) thread or person of the current view.
    void stepLimit(bool next) override;

private:
    std::uint32_t rowId(const BrowseRow& row) const override { return dataOf(row).msgNumber; }
    void refreshTitle() override;
    void storeContextRecord() override;
    void fetchContextRecord() override;
    std::vector<EntryLink> entryLinks() override;
    void takeLimitOfRow(int view) override;
    bool isStepView(int view) const override { return view >= 2 && view <= 5; }
    bool isLocatorView(int view) const override;
    void locate(const std::string& text) override;
    void filterRow() override;
    std::string currentSubject() override;
    bool emptyWaitsForLimit() const override;
    int keyWordView() const override { return 7; }
    const FixedString<40>& keyWordEntry() const override { return entries_.keyWord; }
    void closeFiles() override;
    void forgetCache() override;
    void currentChanged() override;
    void repositioned() override;
    bool ownEvent(int event) override;
    void reload() override;
    void startFind() override;
    bool searchNarrows() const override;
    bool searchKeeps(std::uint32_t id) override;
    void dropLimits() override;

    void fill(BrowseRow& row) const;
    const ShownRecord& shownThread(std::uint32_t number) const;
    const ShownRecord& shownSection(std::uint32_t id) const;
    const ShownRecord& shownPerson(std::uint32_t id) const;
    void paintRow(BrowseRow& row) const;
    void acceptNumberOrDate(int view);
    void setThreadLimit(bool found);
    void setSectionLimit(bool found);
    void acceptThread(bool forced);
    void acceptSection(bool forced);
    void setPersonLimit(int view, bool found);
    void findPerson(int view, bool forget, bool forced);
    bool neighbourThread(bool next, std::uint32_t number, std::uint32_t section, bool inSection);
    void stay();  // beeps, the list stays as it is
    void stepThread(bool next);
    void stepThreadInSection(bool next);
    void stepPerson(bool next);
    void rebuildAtBuffer();

    bool newsgroup_ = false;
    std::array<QLineEdit*, 3> shown_{};
    mutable std::unordered_map<std::uint32_t, ShownRecord> threads_, sections_, persons_;
};

// Opens the message browse of the active database (a forum or a newsgroup) and returns at
// once.
void StartBrowseMsgNmbr();

}  // namespace qv
