// The professional search window " Professional Search " (BUILDSEARCH): the user builds a search
// expression in three steps and gets back the ids of the messages that satisfy it.
//   STEP 1  Insert runs the word entry (wordentry.h); the indexed words found are listed with
//           their message counts;
//   STEP 2  found words go into the OR list ("Must Contain One or More of These:") and the AND
//           list ("Must Contain ALL of These:"), by the buttons or by dragging; Not marks them;
//   STEP 3  Get Msgs evaluates (evaluation.h) and closes; Next Block goes on after a pause;
//           Cancel closes without a result.
// A phrase search skips steps 2 and 3. Everything that lives between calls is the caller's:
// the browse keeps the eight arguments for as long as its window lives.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <vector>

#include "wordindex/evaluation.h"
#include "wordindex/rawscan.h"
#include "wordindex/searchargs.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace qv {

class SearchList;

// The eight arguments of BUILDSEARCH, as a browse keeps them.
struct SearchArguments {
    SearchHitQueue hits;
    SearchWordQueue words;
    SearchTermList savedOr, savedAnd;
    TypedWordQueue typed;
    std::int32_t kind = 1;  // 1 forum or newsgroup, 2 mail
    FoundWordList found;
    SearchState state;
};

class ProSearchWindow : public QDialog, public EvaluationWindow {
    Q_OBJECT
public:
    ProSearchWindow(SearchArguments& args, QWidget* parent = nullptr);
    ~ProSearchWindow() override;

    bool completed() const { return completed_; }
    const SearchTermList& orList() const { return orList_; }
    const SearchTermList& andList() const { return andList_; }
    QTreeWidget* foundList() const;
    QTreeWidget* orListView() const;
    QTreeWidget* andListView() const;
    QPushButton* button(const char* name) const;
    QLabel* progressText() const { return progressText_; }

    // The buttons, as a click does them.
    void insert();
    void moveFound(bool toAnd, bool keepMarks = false);
    void selectAllFound();
    void deleteFound();
    void deleteTerms();
    void deleteAllTerms();
    void notTerms();
    void getMsgs();
    void nextBlock();
    // Makes the OR list (or the AND list) the list clicked last.
    void clickList(bool andList);

    // EvaluationWindow
    void openProgress() override;
    void showCount(std::int32_t hits) override;
    void showPhraseMatching() override;
    void closeProgress() override;
    void setGetMsgsText(const char* text) override;
    void setButtons() override;

    void done(int result) override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    enum class Clicked { None, Or, And };

    void evaluate();
    void setFoundButtons();
    void showFound();
    void showTerms();
    void takeMarks();
    void expressionChanged(QTreeWidget* focus);
    SearchTermList* clickedList();

    SearchArguments& args_;
    SearchTermList orList_, andList_;
    Clicked clicked_ = Clicked::None;
    std::int32_t pauseCount_ = 10000;
    bool completed_ = false;
    bool closed_ = false;
    bool shownOnce_ = false;
    bool infoCopied_ = false;
    DatFileInfo info_;
    DatFieldQueue fields_;
    std::vector<std::uint32_t> records_;  // the word entry's finds

    SearchList *found_, *or_, *and_;
    QPointer<QDialog> progress_;
    QLabel *progressText_ = nullptr, *progressCount_ = nullptr;
};

// Runs the window modally on the caller's thread. GlobalResponse: 1 when it closed through Get
// Msgs, Next Block or a phrase search, else 2; after a cancel `args.hits` and `args.words`
// are empty. MsgText, MasIdx and WordList are open while it runs.
void BUILDSEARCH(SearchArguments& args, QWidget* parent = nullptr);

}  // namespace qv
