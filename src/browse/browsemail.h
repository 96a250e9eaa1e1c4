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

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "browse/browseservices.h"
#include "browse/browseviews.h"
#include "runtime/threads.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QToolButton;

namespace qv {

class BrowseView;
class MsgTextPane;
struct BrowseRow;

class BrowseMail : public QWidget {
    Q_OBJECT
public:
    // The limit entries of the window, copied whole by the bookmark.
    struct Entries {
        std::int32_t date = 0;
        FixedString<25> partner, partnerBefore;
        FixedString<25> sender, senderBefore, senderFirst;
        FixedString<25> receiver, receiverBefore, receiverFirst;
        FixedString<40> keyWord, keyWordBefore;
        FixedString<40> topic, topicBefore;
        std::uint32_t viewCount = 0;
        std::uint32_t mailCount = 0;
        MailViewCounts counts;
    };
    // What a row keeps beside its cells.
    struct RowData {
        std::string recipType;
        std::uint32_t mailId = 0, senderId = 0, receiverId = 0, partnerId = 0;
        std::uint8_t mailHold = 0, partnerHold = 0, ccr = 0;
    };

    // What the rows show of a person: the display name and the hold status.
    struct ShownPerson {
        std::string name;
        std::uint8_t hold = 0;
    };

    BrowseMail();
    ~BrowseMail() override;

    // Opens the window for the active database, registers it ("BrowseMail", "NotToolsGroup")
    // and fills the list; a second copy closes itself.
    void open();

    // What tests and the frame read and drive.
    BrowseView* view() const { return view_; }
    MsgTextPane* pane() const { return pane_; }
    QTabWidget* sheet() const { return sheet_; }
    QLineEdit* limitEntry(int view) const;  // views 1, 3-7; nullptr for the others
    QToolButton* lookupButton(int view) const;
    QToolButton* bookmarkButton() const { return bookmark_; }
    QLabel* limitTitle() const { return limitTitle_; }
    const MailBrowseContext& context() const { return views_.context; }
    const Entries& entries() const { return entries_; }
    int viewCode() const { return views_.context.ViewCode; }
    static const RowData& dataOf(const BrowseRow& row);

    // The user's actions.
    void switchView(int view);
    void acceptEntry(int view, bool forced = false);
    void toggleBookmark();
    // A hold-status entry (1-9) for the current row, or the menu (0).
    void holdStatus(int choice);
    // The previous (1362) or next (1363) person of the current view.
    void stepPerson(bool next);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void fill(BrowseRow& row) const;
    const ShownPerson& shownPerson(std::uint32_t id) const;
    void paintRow(BrowseRow& row) const;
    void onUserEvent(int event);
    bool listKey(QKeyEvent* e);
    void locate(const std::string& text);
    void acceptDate();
    void pageChanged();
    void loadText();
    void afterRebuild();
    void storeContext();
    void refreshTitle();
    void recolourTabs();
    void showLimitTitle();
    void setFilterTips();
    void setPersonLimit(int view, bool found);
    void takePersonOfRow(int view);
    bool findPerson(int view, bool forget, bool forced);
    void showEntries();
    void readEntries();
    void fallBackToDateView();
    void reposition(std::uint32_t id);
    void setControlsEnabled(bool enabled);
    void setFrameControls(bool enabled);
    void askDeleteDatabase();
    void closeLoop();
    void saveLayout();

    WindowContext context_;
    QTabWidget* sheet_;
    QSplitter* splitter_;
    BrowseView* view_;
    MailViews views_;
    MsgTextPane* pane_;
    QLabel* limitTitle_;
    QToolButton* bookmark_;
    std::array<QLineEdit*, 8> entry_{};
    std::array<QToolButton*, 8> lookup_{};
    BrowseTools tools_;

    Entries entries_;
    MailBrowseContext bookmarkContext_;
    Entries bookmarkEntries_;
    bool bookmarkSet_ = false;
    std::uint32_t loadedId_ = 0;
    bool loaded_ = false;
    int shownTab_ = 0;
    QColor firstTabColour_, highlight_, keepColour_, deleteColour_;
    std::string datePicture_, timePicture_;
    std::string locator_;
    mutable std::unordered_map<std::uint32_t, ShownPerson> persons_;  // of the page being read
    bool filesOpen_ = false;
    bool registered_ = false;
    bool opened_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool switching_ = false;
};

// Opens the mail browse of the active database (a mailbox) and returns at once.
void StartBrowseMail();

}  // namespace qv
