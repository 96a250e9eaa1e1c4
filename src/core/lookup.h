// The lookups and their pick lists: what every form that names a record by typing its start
// (a section, a thread, a word, a person, a topic, a database) has in common.
//
// The lookup contract (RunLookup): the typed text is completed from one file by one key.
// Exactly one record whose display text starts with it (ignoring case) fills the caller's
// fields without a window; otherwise the pick list opens at the nearest record (the first
// match when several match, the record before the typed text when none does, an empty one
// when there is none before it), whose fields the caller's already hold. A blank text is accepted
// as it stands unless the list is asked for. The result is 1 (chosen or accepted) or 0 (cancelled).
//
// PickList is the modal list window behind every lookup: a list over one file, opened at the
// record in the file's buffer, Enter or a double click chooses, Esc cancels, typed characters
// go to the locator, and its place and column widths are kept in the settings.
#pragma once

#include <QColor>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/windowplace.h"

class QKeyEvent;
class QPushButton;
class QTabBar;

namespace qv {

class BrowseView;
class DataFile;
struct BrowseRow;

// One file's part in a lookup.
struct LookupSource {
    DataFile* file = nullptr;  // open
    int key = 0;
    // Puts the typed text into the key's fields of the cleared buffer.
    std::function<void(const std::string& typed)> seek;
    // The display text of the record in the buffer, matched against the typed text.
    std::function<std::string()> display;
    // Whether the record in the buffer takes part (a type filter); empty: every record does.
    std::function<bool()> belongs;
    // Copies the record in the buffer to the caller's fields.
    std::function<void()> fill;
    // Opens the pick list at the record in the buffer (cleared when there is none); its result.
    std::function<std::uint8_t()> pickList;
    // The records that take part lie together in the key (its first fields): the walk ends at
    // the first one that does not, instead of skipping it.
    bool together = false;
    bool listFlag = false;  // the list even for a single match
    // A single match is taken without the list even when the list flag is set (persons).
    bool uniqueTakesAll = false;
};

// Runs the contract on `typed` (the caller's text; trailing blanks do not count).
std::uint8_t RunLookup(const std::string& typed, const LookupSource& source);

// Whether `text` starts with the clipped `typed`, ignoring case.
bool StartsWithTyped(const std::string& text, const std::string& typed);

// The pick list. Subclasses give the file, the key, the columns and the row; the base runs
// the window. The caller sets it up and calls run().
class PickList : public QDialog {
    Q_OBJECT
public:
    struct Setup {
        std::string name;   // object name (the window's label)
        std::string title;  // as the system shows it
        std::string helpTopic;
        std::string listFormat;
        PlaceStore placeStore = PlaceStore::First;
        int placeSlot = 0;
        int columnList = 0;  // ListCol list
        int columns = 0;     // columns kept there
        std::size_t locatorLength = 10;
        std::vector<std::string> tabs;  // tab texts; none: no tabs
        std::string insertText;         // the insert button's text; empty: no button
        QSize minimumUnits;             // minimum size in dialog units
        int rangeParts = 0;             // key fields that rangeValues() fixes
    };
    PickList(DataFile& file, int key, Setup setup);
    ~PickList() override;

    // Shows the list at the record in the file's buffer and waits: 1 chosen, 0 cancelled.
    // Closing stores the place and column widths and clears the file's buffer.
    std::uint8_t run();

    BrowseView* view() const { return view_; }
    QTabBar* tabs() const { return tabs_; }
    QPushButton* insertButton() const { return insert_; }
    int tab() const { return tab_; }

protected:
    // The row of the record in the buffer: its cells and data.
    virtual void fillRow(BrowseRow& row) = 0;
    // The row `row` chosen, its record read into the buffer: copy it to the caller.
    virtual void chosen(const BrowseRow& row) = 0;
    // Positions the buffer's key fields from the locator text (the list then moves there).
    virtual void locate(const std::string& text) = 0;
    // Whether the record in the buffer has a row (a type filter).
    virtual bool accepts();
    // Puts the fixed values of the list's range into the buffer's key fields.
    virtual void rangeValues();
    // Keys before the locator (hold keys); true when handled.
    virtual bool extraKey(QKeyEvent* e);
    // The right mouse button on a row.
    virtual void menu(int row, const QPoint& globalPos);
    // The insert button: true when the list has to show a new record.
    virtual bool insert();
    // The key that tab `t` sorts by.
    virtual int keyOfTab(int t) const;
    // The list's text colours for a hold status (1 keep, 2 delete; Konfig items 24, 25).
    void paintHold(BrowseRow& row, std::uint8_t hold) const;
    // Sets the window title again.
    void retitle(const std::string& title);

    void resizeEvent(QResizeEvent* e) override;

    DataFile& file_;

private:
    void choose(int row);
    bool listKey(QKeyEvent* e);
    void orderBy(int t);
    void layOut();
    void store();

    Setup setup_;
    int key_;
    BrowseView* view_;
    QTabBar* tabs_ = nullptr;
    QPushButton* insert_ = nullptr;
    QColor tabColour_, keepColour_, deleteColour_;
    int tab_ = 0;
    std::uint8_t result_ = 0;
    bool stored_ = false;
};

}  // namespace qv
