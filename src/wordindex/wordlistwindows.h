// The two list windows with which the user looks after the word index by hand, and the stop-word
// form of the second.
//
// BROWSEWORDLIST lists the indexed words of the active database (WordList) with the number of
// messages that hold each, by count or by word, and lets the user mark words for deletion. The
// marks are kept in the pending-deletion file PUR from the window's closing until the next
// indexing run moves the words to the stop list and takes them out of the index; opening the
// window again shows them marked, and taking a mark away before the run keeps the word.
//
// BROWSESTOPLIST lists the stop list STO, shared by all databases: words never indexed. Its
// Insert, Change and Delete go through the form UPDATESTOPLIST. Stop words are stored upper
// case, the form the indexer compares them in, whatever case the user typed.
//
// Both windows open their files shared: the indexer holds them exclusively while it runs, and
// the frame closes these windows before it starts one.
#pragma once

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/threads.h"

class QKeyEvent;
class QLayout;
class QPushButton;
class QRadioButton;

namespace qv {

class BrowseView;
struct BrowseRow;

// What both list windows share: a list over one file, registered by name in "NotToolsGroup"
// (one of each runs at a time), its files open while it is open, Esc and the close box closing
// it on its own turn, and typed characters moving the list's locator.
class IndexListWindow : public QWidget {
    Q_OBJECT
public:
    ~IndexListWindow() override;

    BrowseView* view() const { return view_; }

protected:
    // `files` are opened, and closed again, in the order given.
    IndexListWindow(const char* name, int placeSlot, std::vector<int> files,
                    std::size_t locatorLength);
    // Registers the window and opens its files; false when one runs already (this one is then
    // on its way out).
    bool start();
    // Shows the list over `buttons` at the window's stored place.
    void showWindow(QLayout* buttons);
    bool closed() const { return closed_; }
    // Puts the locator text into the key fields of the file's cleared buffer.
    virtual void locate(const std::string& typed) = 0;
    // What the window keeps as it closes, before its files close.
    virtual void closing() {}

    // Around a form that runs on the window's turn: the window does not close under it, and
    // a close asked for meanwhile comes once it has ended.
    void beginForm() { inForm_ = true; }
    void endForm();
    bool inForm() const { return inForm_; }

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool listKey(QKeyEvent* e);
    void requestClose();
    void closeDown();

    WindowContext context_;
    BrowseView* view_;
    const char* name_;
    int placeSlot_;
    std::vector<int> files_;
    std::size_t locatorLength_;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
    bool inForm_ = false;
    bool closePending_ = false;
};

// The word list, registered as "WordList". It keeps WordList, STO, MasIdx, Forums and PUR open.
class WordListWindow : public IndexListWindow {
    Q_OBJECT
public:
    WordListWindow();

    // Opens the files, rebuilds the count key when the database asks for it, loads the marks
    // and shows the list by count.
    void open();

    QRadioButton* byCount() const { return byCount_; }
    QRadioButton* byWord() const { return byWord_; }
    QPushButton* deleteButton() const { return delete_; }
    // The word ids marked for deletion, ascending.
    const std::vector<std::int32_t>& marks() const { return marks_; }

    // The Delete button: toggles the mark of the highlighted word (a blank row has none).
    void toggleMark();
    // 1 by count, 2 by word.
    void sortBy(int choice);

protected:
    void locate(const std::string& typed) override;
    void closing() override;

private:
    void fill(BrowseRow& row) const;
    bool marked(std::int32_t id) const;
    void rebuildCountKey();
    void loadMarks();
    void paintOptions();

    QRadioButton* byCount_;
    QRadioButton* byWord_;
    QPushButton* delete_;
    std::vector<std::int32_t> marks_;
    int sort_ = 1;
    bool changed_ = false;
};

// The stop list, registered as "StopList". It keeps STO open; its title counts the stop words.
class StopListWindow : public IndexListWindow {
    Q_OBJECT
public:
    StopListWindow();

    void open();

    QPushButton* insertButton() const { return insert_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* deleteButton() const { return delete_; }
    std::int64_t count() const { return count_; }

    // The buttons: UPDATESTOPLIST with request 1, 2 or 3 (the last two for the current row).
    void insertWord();
    void changeWord();
    void deleteWord();

protected:
    void locate(const std::string& typed) override;

private:
    bool runForm(int request);
    void retitle();

    QPushButton* insert_;
    QPushButton* change_;
    QPushButton* delete_;
    std::int64_t count_ = 0;
};

// Open the word list and the stop list and return at once.
void BROWSEWORDLIST();
void BROWSESTOPLIST();

// The stop-word form, modal on its caller's turn, for the record in the STO buffer (read by the
// caller for a change or deletion; cleared for an insert), STO open. The request comes in
// GlobalRequest (1 insert, 2 change, 3 delete) and is cleared; GlobalResponse answers 1 done,
// 2 cancelled. A blank word beeps and keeps the form open, and so does a write that failed
// (told by the record services: a word already in the list, a record another user changed).
void UPDATESTOPLIST();

}  // namespace qv
