// The mail browse: the mail of a mailbox database in one of eight views (date, subject,
// partner, sender, receiver, key word, topic, search result), the text of the current mail
// below the list, and a sheet of tabs that chooses the view and holds its limit entry.
//
// The list pages through the view's file by the view's key (browseviews.h), never reading the
// whole file. Each row shows date, time, subject and the sender's and receiver's display
// names, coloured by the hold status of the mail, its partner and the database. The browse
// stores its context after every change of view or current mail, so that the windows on other
// threads see what it shows, and it reports back to them and to the frame by posted events.
//
// The limits of persons, words and topics are named through their lookups (lookups.h, and
// topics.h for topics): a unique start is taken, otherwise their list opens. A key-word or
// topic view without its word or topic is empty and waits for one to be typed; one that is
// not chosen falls back to the date view.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "browse/browsebase.h"

namespace qv {

// The limit entries of the window, copied whole by the bookmark.
struct MailEntries : SharedEntries {
    std::int32_t date = 0;
    FixedString<25> partner, partnerBefore;
    std::uint32_t viewCount = 0;
    std::uint32_t mailCount = 0;
    MailViewCounts counts;
};

class BrowseMail : public BrowseWindowOf<MailViews, MailEntries> {
    Q_OBJECT
public:
    using Entries = MailEntries;

    // What a row keeps beside its cells.
    struct RowData {
        std::string recipType;
        std::uint32_t mailId = 0, senderId = 0, receiverId = 0, partnerId = 0;
        std::uint8_t mailHold = 0, partnerHold = 0, ccr = 0;
    };

    BrowseMail();
    ~BrowseMail() override;

    // Opens the window for the active database, registers it ("BrowseMail", "NotToolsGroup")
    // and fills the list; a second copy closes itself.
    void open();

    static const RowData& dataOf(const BrowseRow& row);

    void acceptEntry(int view, bool forced = false) override;
    // A hold-status entry (1-9) for the current row, or the menu (0).
    void holdStatus(int choice) override;
    // The previous (1362) or next (1363) person of the current view.
    void stepPerson(bool next);

private:
    std::uint32_t rowId(const BrowseRow& row) const override { return dataOf(row).mailId; }
    void refreshTitle() override;
    void storeContextRecord() override;
    void fetchContextRecord() override;
    std::vector<EntryLink> entryLinks() override;
    void takeLimitOfRow(int view) override;
    bool isStepView(int view) const override;
    bool isLocatorView(int view) const override { return view >= 2 && view <= 5; }
    void locate(const std::string& text) override;
    void stepLimit(bool next) override { stepPerson(next); }
    void filterRow() override;
    std::string currentSubject() override;
    bool emptyWaitsForLimit() const override;
    int keyWordView() const override { return 6; }
    const FixedString<40>& keyWordEntry() const override { return entries_.keyWord; }
    void closeFiles() override;
    void forgetCache() override { persons_.clear(); }
    bool ownEvent(int) override { return false; }
    void reload() override;
    void startFind() override;
    bool searchNarrows() const override;
    bool searchKeeps(std::uint32_t id) override;
    void dropLimits() override;

    void fill(BrowseRow& row) const;
    void complete(const std::vector<BrowseRow*>& rows) const;
    const ShownRecord& shownPerson(std::uint32_t id) const;
    void paintRow(BrowseRow& row) const;
    void acceptDate();
    void setPersonLimit(int view, bool found);
    bool findPerson(int view, bool forget, bool forced);

    std::string timePicture_;
    mutable std::unordered_map<std::uint32_t, ShownRecord> persons_;  // of the page being read
};

// Opens the mail browse of the active database (a mailbox) and returns at once.
void StartBrowseMail();

}  // namespace qv
