// The browse-list engine: a page of rows over one data file in one key order, and its view.
//
// BrowseEngine pages through one DataFile by one key, optionally within a fixed key range (the
// leading components of the key held at fixed values: the walk starts at the first record of
// the range and ends at its last). Every record it reads goes to the browse's accept callback,
// which may refuse it (the record then shows no row), and otherwise to the fill callback, which
// builds the row's cells and keeps whatever the browse needs of the record; the rows of one read
// then go to the complete callback together. Each row keeps the record's position string, so
// that it can be read again.
//
// It holds one page of rows, the rows that the view shows, never the whole file: each move
// reads only the records that come into the page, seeking from the position of the row at the
// page's edge, so a browse of a million records moves as fast as one of ten. Rows of records
// changed or removed meanwhile stay until the page is rebuilt (refresh()).
//
// Rebuilds: around the key values in the file's record buffer (rebuildAroundBuffer), at one
// record by its position (rebuildAt), from the top or the bottom of the range, and at the
// current top row (refresh). A rebuild at a record shows that record as the current row, at the
// top of the page unless the range ends too soon after it to fill the page.
//
// The record buffer is the file's, shared by everyone who reads the file: while the engine
// reads, it holds each record in turn; every engine call ends by reading the current row's
// record into it again (when there is one). fetch() reads a row's record on demand. The
// callbacks may read other records of the file with get() or getPosition(), but must not walk
// it (set, next, previous, reset).
//
// The scroll position is the current record's place in the key order between the first and
// the last record of the range, estimated from the key values: nothing is counted.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QWidget>
#include <any>
#include <functional>
#include <string>
#include <vector>

#include "runtime/listformat.h"

class QKeyEvent;
class QScrollBar;
class QTreeView;

namespace qv {

class DataFile;

// One cell of a row; an invalid colour is the list's default.
struct BrowseCell {
    QString text;
    QColor foreground{};
    QColor background{};
    QColor selectedForeground{};
    QColor selectedBackground{};
};

struct BrowseRow {
    std::vector<BrowseCell> cells;
    std::any data;         // the browse's own fields of the row (ids, hold statuses)
    std::string position;  // the record's position in the key (the engine's)
};

// Item roles beyond Qt's for the colours of a selected cell and a column's indent in pixels.
enum BrowseRole {
    kSelectedForegroundRole = Qt::UserRole + 1,
    kSelectedBackgroundRole,
    kIndentRole,
};

// Sets the components of `file`'s key `key` from `fromPart` on, in `record`, to the values that
// sort first (or, with `last`, last) in the key's order: a walk set from the record then starts
// at the first (or last) record with the components before them.
void fillKeyExtremes(const DataFile& file, int key, std::uint8_t* record, int fromPart, bool last);

class BrowseEngine : public QAbstractTableModel {
    Q_OBJECT
public:
    // Called with the record read in the file's buffer: false refuses it.
    using AcceptFn = std::function<bool()>;
    // Called for an accepted record: fills the row's cells and data (the position is set).
    using FillFn = std::function<void(BrowseRow& row)>;
    // Called once with the rows a read filled, in the order read: the browse completes them
    // from other files with one read of each file for them all (DataFile::prefetch).
    using CompleteFn = std::function<void(const std::vector<BrowseRow*>& rows)>;

    explicit BrowseEngine(QObject* parent = nullptr);
    ~BrowseEngine() override;

    // The file (open; not owned) and the key to page by (0-based, as DataFile::set takes it;
    // -1 for the file's own order, which has no range). Empties the page and the range.
    void setFile(DataFile* file, int key);
    DataFile* file() const { return file_; }
    int key() const { return key_; }
    // Limits the walk to the records whose first `fixedParts` key components equal those in
    // the file's record buffer now; 0 lifts the limit. Takes effect at the next rebuild.
    void setRange(int fixedParts);
    int rangeParts() const { return rangeParts_; }
    void setAccept(AcceptFn accept) { accept_ = std::move(accept); }
    void setFill(FillFn fill) { fill_ = std::move(fill); }
    void setComplete(CompleteFn complete) { complete_ = std::move(complete); }
    // The list's columns: headings, alignments and indents (the cells come from the fill).
    // Without them the model has as many columns as the widest row has cells.
    void setColumns(std::vector<ListColumn> columns);
    const std::vector<ListColumn>& columns() const { return columns_; }
    // Rows on a page (the rows the view shows, at least 1); a change rebuilds at the top row.
    void setPageSize(int rows);
    int pageSize() const { return pageSize_; }

    // Rebuilds; each returns false when the page came out empty (see fileError()).
    bool rebuildFromTop();
    bool rebuildFromBottom();
    // At the first record at or after the key values in the buffer (within the range: values
    // before it start at its top, values beyond it at its bottom).
    bool rebuildAroundBuffer();
    // At the record of `position` (DataFile::position with this key), or the one after its
    // place when it has gone.
    bool rebuildAt(const std::string& position);
    // At the record the file read last (one the browse positioned itself).
    bool rebuildAtLastRead();
    // At the current top row, keeping the current record when it is still on the page.
    bool refresh();
    // Empties the page.
    void clear();

    // Moves; each returns false when there was nothing to move to.
    bool lineDown();  // the current row one down, scrolling at the page's bottom
    bool lineUp();
    bool pageDown();  // a page on, the current row keeping its place; at the end, the last row
    bool pageUp();
    bool home() { return rebuildFromTop(); }
    bool end() { return rebuildFromBottom(); }
    bool scrollBy(int lines);  // the page moves, the current row keeping its place (the wheel)
    // To the place `fraction` (0 to 1) of the way through the range in key order.
    bool seekFraction(double fraction);

    int rows() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    const BrowseRow& row(int r) const { return rows_[static_cast<std::size_t>(r)].row; }
    int currentRow() const { return current_; }  // -1 while the page is empty
    void setCurrentRow(int r);
    // Reads row r's record into the file's buffer; false when it is gone (the file's error).
    bool fetch(int r);
    bool fetchCurrent() { return current_ >= 0 && fetch(current_); }
    // Changes row r in place (its cells, its data) and shows the change.
    void updateRow(int r, const std::function<void(BrowseRow&)>& change);
    // Reads row r's record again and fills the row anew; false when it is gone or refused.
    bool refillRow(int r);
    // Where the current record stands in the range, 0 (first) to 1 (last).
    double scrollFraction() const;
    // The error that ended the last read, when it was not the end of the file (0 otherwise).
    int fileError() const { return fileError_; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // After every rebuild, move and change of the current row.
    void pageChanged();
    // When the current row moved, or another record came into its place.
    void currentRowChanged(int row);

private:
    struct Entry {
        BrowseRow row;
        std::string image;  // the key image, for the scroll position
    };
    enum class Start { First, Last, Buffer, At, After };
    struct Page {
        std::vector<Entry> rows;
        int anchor = -1;  // the row of the record the page was built at
    };

    bool ready() const;
    std::string prefixOf(const std::uint8_t* record, int parts) const;
    bool inRange() const;
    void fillExtremes(std::uint8_t* record, int fromPart, bool last) const;
    void decodeImage(const std::string& image, std::uint8_t* record) const;
    bool start(Start from, const std::string& at);
    bool readOne(bool forward, bool accept, const std::string* skip, Entry* out,
                 std::string* edge = nullptr);
    std::vector<Entry> read(Start from, const std::string& at, bool forward, int count);
    Page collect(Start from, const std::string& at);
    bool commit(Page page, int current);
    bool rebuildKeeping(const std::string& topPosition, const std::string& keep, int keepRow);
    void readEdges();
    void replaceRows(std::vector<Entry> rows, int current);
    void dropBlankRows();
    void finish(const std::string& oldPosition, int oldRow);
    std::string currentPosition() const;

    DataFile* file_ = nullptr;
    int key_ = -1;
    int rangeParts_ = 0;
    std::vector<std::uint8_t> rangeRecord_;  // the buffer when the range was set
    std::string rangePrefix_;
    AcceptFn accept_;
    FillFn fill_;
    CompleteFn complete_;
    std::vector<ListColumn> columns_;
    int pageSize_ = 20;
    std::vector<Entry> rows_;
    int shown_ = 0;  // rows the view knows of: the page's, and blank ones after setFile
    int current_ = -1;
    std::string firstImage_, lastImage_;  // the range's ends, taken at rebuilds
    // The ends that the rebuild's own reads from an end met, which readEdges need not read
    // again in the same read batch.
    std::string seenFirst_, seenLast_;
    int fileError_ = 0;
    int cellColumns_ = 1;     // columns without a format: the most cells a row had
    bool replacing_ = false;  // the model is changing rows: selection echoes are ignored
};

// A list over a BrowseEngine of its own: a tree view without branches and a vertical scroll
// bar of the engine's, which shows the place in the key order. The arrow, page, Home and End
// keys and the wheel move the engine; the page holds as many rows as the view shows.
class BrowseView : public QWidget {
    Q_OBJECT
public:
    explicit BrowseView(QWidget* parent = nullptr);
    ~BrowseView() override;

    BrowseEngine* engine() const { return engine_; }
    QTreeView* list() const { return list_; }
    QScrollBar* scrollBar() const { return bar_; }
    // Columns from a list format: the engine's headings and the header's widths, each at least
    // as wide as its heading and its widest values need in the list's font (set the font
    // first): those of its picture, and those that `widest` gives column by column (the kinds
    // a text column shows, its longest codes).
    bool setListFormat(std::string_view format,
                       const std::vector<std::vector<QString>>& widest = {});
    // That least width of column `c` in pixels (0 before a format is set).
    int fitWidth(int c) const;
    // Rows that fit in the list as it is now.
    int visibleRows() const;

    // Called first for every key pressed on the list; true when it handled the key.
    std::function<bool(QKeyEvent*)> onKey;

    static constexpr int kScrollSteps = 1000;

signals:
    // Enter or a double click on a row.
    void activated(int row);
    // The right mouse button on a row (-1 below the rows), at a global position.
    void menuRequested(int row, const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void syncFromEngine();
    void scrollAction(int action);
    void fitPage();

    BrowseEngine* engine_;
    QTreeView* list_;
    QScrollBar* bar_;
    std::vector<int> fitWidths_;
    bool syncing_ = false;
};

}  // namespace qv
