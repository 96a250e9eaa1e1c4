// The database selection window: every database of the list with its type, folder, message
// count and flags, in name or folder order. Choosing a row makes that database the current one;
// the keys and the popup set a database's hold status and its import flag, and rename a
// database that the list rebuild could only call "Unknown:F" + its folder number (newdbname.h).
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <string>

#include "runtime/threads.h"

class QKeyEvent;
class QTabWidget;

namespace qv {

class BrowseView;
struct BrowseRow;

// The window; one runs at a time, registered as "ChangeForum" in "NotToolsGroup". It keeps the
// Forums file open while it is open. Closing it (with or without a choice) posts 1298 to the
// frame and leaves GlobalResponse 1 when a database was chosen, else 2.
class ChangeForum : public QWidget {
    Q_OBJECT
public:
    ChangeForum();
    ~ChangeForum() override;

    // Opens the window at its stored place, fills the list in name order and registers it; a
    // second copy closes itself.
    void open();

    BrowseView* view() const { return view_; }
    QTabWidget* sheet() const { return sheet_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // What a row keeps of its record besides its cells.
    struct RowData {
        std::uint32_t id = 0;
        std::uint32_t dirNumber = 0;
        std::uint8_t noImport = 0;
        std::uint8_t hold = 0;
        std::string name;  // FOR.DESCRIPTION, clipped
    };

    void fill(BrowseRow& row) const;
    void paintHold(BrowseRow& row, std::uint8_t hold) const;
    static const RowData& dataOf(const BrowseRow& row);
    bool listKey(QKeyEvent* e);
    void locate(const std::string& text);
    void orderBy(int tab);
    void choose(int row);
    void setHold(int row, std::uint8_t hold);
    void setImport(int row, std::uint8_t noImport);
    void rename(int row);
    void popup(int row, const QPoint& globalPos);
    void layOut();
    void closeDown();
    void releaseFile();

    WindowContext context_;
    QTabWidget* sheet_;
    BrowseView* view_;
    int tab_ = 0;
    QColor tabColour_, keepColour_, deleteColour_;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool chosen_ = false;
    bool closingDown_ = false;  // 1298 posted, the close-down queued
    bool closed_ = false;       // the close-down has run: the next close goes through
};

// Opens the database selection window and returns at once.
void StartChangeForum();

}  // namespace qv
