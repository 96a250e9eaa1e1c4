// What the mail browse and the forum and newsgroup browse share: the sheet of view tabs with
// its limit entries, the list over the splitter and the text pane, the bookmark, the tab and
// limit titles, the frame's buttons, the common keys and events, the reposition to a find hit
// and the close that waits for the find windows. Each browse gives its own tables, rows,
// limits and files through the virtual functions.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "browse/browseservices.h"
#include "browse/browseviews.h"
#include "runtime/threads.h"
#include "wordindex/prosearch.h"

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

// The display name of the person in the Person buffer: the clipped address alone without a
// last name, the last name and the address without a first name, else last name, comma,
// first name and address.
std::string PersonDisplayName();

// A date typed in a date entry; a two-digit year takes the latest century that does not put
// the day after today.
std::int32_t TypedDate(const std::string& text, const std::string& picture);

// The entries both browses have: sender, receiver, key word and topic, each with the copy of
// what was last looked up.
struct SharedEntries {
    FixedString<25> sender, senderBefore, senderFirst;
    FixedString<25> receiver, receiverBefore, receiverFirst;
    FixedString<40> keyWord, keyWordBefore;
    FixedString<40> topic, topicBefore;
};

// A limit entry's field of a view, as the entry shows it and takes what was typed.
struct EntryLink {
    int view;
    std::function<std::string_view()> text;
    std::function<void(std::string_view)> set;
};
template <std::size_t N>
EntryLink LinkEntry(int view, FixedString<N>& field) {
    return {view, [&field] { return field.raw(); }, [&field](std::string_view t) { field = t; }};
}

// Whether a professional search's hit `id` stays in a view: in a link view (1 key word,
// 2 topic, 3 the search result) when its link file holds it, in any other view when `direct`.
bool SearchHitInView(int link, std::uint32_t id, std::uint32_t wordId, std::uint32_t topicId,
                     bool direct);

// What the rows show of a person, a thread or a section, and its hold status.
struct ShownRecord {
    std::string text;
    std::uint8_t hold = 0;
};

class BrowseWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxViews = 9;

    // A limit entry of a view: its length (0: none), tip and look-up button tip (none when
    // empty).
    struct EntryDef {
        int length;
        const char* tip;
        const char* buttonTip;
    };
    // The fixed texts and places of one browse.
    struct Design {
        const char* name;  // thread-manager name
        int views;
        const char* const* tabs;
        const char* const* tabTips;
        const EntryDef* entries;
        const char* const* limitTitles;
        const char* const* switchTitles;       // after a switch of view
        const char* const (*filterTips)[3];    // per stepping view, from `firstStepView`
        const char* const (*filterStatus)[3];  // their status texts; null: the tips
        int firstStepView;
        int placeSlot, smallScreenSlot, columnList, columns;
        int splitList;        // the ListCol list that keeps the pane split
        int copyPrintKind;    // the browse's kind for the copy and print services
        bool saveWhenClosed;  // the place is saved once no find window is left, not at the ask
    };

    // The sender's and receiver's limit entries, the same in both browses.
    static constexpr EntryDef kSenderEntry = {25, "Limit view to chosen sender", "Look up sender"};
    static constexpr EntryDef kReceiverEntry = {25, "Limit view to chosen receiver",
                                                "Look up receiver"};

    ~BrowseWindow() override;

    BrowseView* view() const { return view_; }
    MsgTextPane* pane() const { return pane_; }
    QTabWidget* sheet() const { return sheet_; }
    QLineEdit* limitEntry(int view) const;
    QToolButton* lookupButton(int view) const;
    QToolButton* bookmarkButton() const { return bookmark_; }
    QLabel* limitTitle() const { return limitTitle_; }
    virtual int viewCode() const = 0;

    void switchView(int view);
    virtual void acceptEntry(int view, bool forced = false) = 0;
    void toggleBookmark();
    virtual void holdStatus(int choice) = 0;

protected:
    BrowseWindow(const Design& design, const char* icon, bool messageBrowse,
                 std::function<bool(ToolWindow)> startTool);

    // Builds the sheet, the list and pane and the bottom line; `abovePane` (may be null)
    // stands between the splitter bar and the text box.
    void buildControls(QWidget* abovePane);
    // The common part of opening: fonts, colours, list format, place and split, the first
    // view. Returns after the first page is shown.
    void openCommon(const char* listFormat);
    BrowseEngine& listEngine() const;
    // What a browse does at registration: false when a copy runs already.
    bool registerWindow();

    // The browse's own parts.
    virtual ViewLayer& layer() = 0;
    virtual void setViewCode(int view) = 0;
    virtual std::uint32_t& currentIdField() = 0;
    virtual std::uint32_t rowId(const BrowseRow& row) const = 0;
    virtual void prepareView() = 0;
    virtual void refreshTitle() = 0;
    virtual void storeContextRecord() = 0;
    virtual void fetchContextRecord() = 0;
    virtual void saveBookmark() = 0;
    virtual void restoreBookmark() = 0;
    // The entry fields behind the limit entries.
    virtual std::vector<EntryLink> entryLinks() = 0;
    void showEntries();
    void readEntries();
    virtual void takeLimitOfRow(int view) = 0;
    virtual bool isStepView(int view) const = 0;
    virtual bool isLocatorView(int view) const = 0;
    virtual void locate(const std::string& text) = 0;
    virtual void stepLimit(bool next) = 0;
    virtual void filterRow() = 0;
    virtual std::string currentSubject() = 0;
    virtual bool emptyWaitsForLimit() const = 0;  // an empty word or topic view
    virtual int keyWordView() const = 0;
    virtual const FixedString<40>& keyWordEntry() const = 0;
    virtual void closeFiles() = 0;
    virtual void forgetCache() {}
    virtual void currentChanged() {}
    // After the list was moved to a find hit, a stored context or the bookmark.
    virtual void repositioned() {}
    // The events only one browse has; false when not handled.
    virtual bool ownEvent(int event) = 0;
    virtual void reload() = 0;
    virtual void startFind() = 0;
    // The professional search's side (browseprosearch.cpp): whether the current view narrows a
    // search result, whether it keeps message `id`, and the drop of every limit of the context
    // and the entries.
    virtual bool searchNarrows() const = 0;
    virtual bool searchKeeps(std::uint32_t id) = 0;
    virtual void dropLimits() = 0;
    void professionalSearch();
    void searchResultEmpty(bool tell);
    void showSearchView(int view);

    void pageChanged();
    void loadText();
    void afterRebuild();
    void storeContext();
    void recolourTabs();
    void showLimitTitle(bool afterSwitch = false);
    void setFrameControls(bool enabled);
    void setFilterTips();
    void fallBackToFirstView();
    void setBookmark();
    // An empty key-word or topic view asks for its word or topic, once the present event is
    // done.
    void askForLimit();
    void reposition(std::uint32_t id);
    void setControlsEnabled(bool enabled);
    void askDeleteDatabase();
    void showTab(int view);
    // Shows the entries and the view from its top, and stores the context.
    void rebuildFromTop();
    // The word (or topic) typed in `typed` through its lookup, its list when `forced`; a
    // word or topic not chosen leaves its view for view 1 (false).
    bool lookUpWordOrTopic(bool word, FixedString<40>& typed, FixedString<40>& before,
                           std::uint32_t& id, std::uint32_t& count, bool forced);

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    const Design& design_;
    const char* helpTopic_ = "";  // before the children, whose adding reaches event()
    WindowContext context_;
    QTabWidget* sheet_;
    QSplitter* splitter_;
    BrowseView* view_;
    MsgTextPane* pane_;
    QLabel* limitTitle_;
    QToolButton* bookmark_;
    std::array<QLineEdit*, kMaxViews> entry_{};
    std::array<QToolButton*, kMaxViews> lookup_{};
    BrowseTools tools_;
    SearchArguments search_;  // the professional search's, kept while the window lives

    bool bookmarkSet_ = false;
    std::uint32_t loadedId_ = 0;
    bool loaded_ = false;
    int shownTab_ = 0;
    QColor firstTabColour_, highlight_, keepColour_, deleteColour_;
    std::string datePicture_;
    std::string locator_;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool opened_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool switching_ = false;
    bool limitAsked_ = false;

private:
    void onUserEvent(int event);
    bool listKey(QKeyEvent* e);
    void closeLoop();
    void saveLayout();
};

// A browse over `Views` (MailViews, MsgViews) with its entry fields `Entries`: the context,
// the view's layer and the bookmark, which copies both whole.
template <class Views, class Entries>
class BrowseWindowOf : public BrowseWindow {
public:
    using Context = decltype(Views::context);

    const Context& context() const { return views_.context; }
    const Entries& entries() const { return entries_; }
    int viewCode() const override { return views_.context.ViewCode; }

protected:
    BrowseWindowOf(const Design& design, const char* icon, bool messageBrowse,
                   std::function<bool(ToolWindow)> startTool)
        : BrowseWindow(design, icon, messageBrowse, std::move(startTool)), views_(listEngine()) {}

    ViewLayer& layer() override { return views_; }
    void setViewCode(int view) override {
        views_.context.ViewCode = static_cast<std::uint8_t>(view);
    }
    std::uint32_t& currentIdField() override { return views_.context.CurrentId; }
    void prepareView() override { views_.prepare(); }
    void saveBookmark() override {
        readEntries();
        bookmarked_ = {views_.context, entries_};
    }
    void restoreBookmark() override { std::tie(views_.context, entries_) = bookmarked_; }

    Views views_;
    Entries entries_;
    std::pair<Context, Entries> bookmarked_;
};

}  // namespace qv
