// The message text pane of the two message browses: the current message's text in a text box,
// cut into pages by MsgTextPages, with the hits of a search marked, and the step bar with
// "Previous hit", "Next hit", "Previous page", "Next page" and the number of hits.
//
// Hits come from one of four builders, chosen at every load (see PaneHits): the Standard
// Search's text scan while a find hit waits to be shown, the key-word view's word, the
// professional search's phrase or its words in the search-result view. Hits are kept as
// positions of the whole text (1-based, inclusive, ascending); the pane shows the page that
// holds a hit before it marks it, and always marks the part that lies on that page. Stepping
// works from the text box's selection, so a click in the text moves where the next step starts.
// The mark stays visible while the focus is elsewhere, and the focus goes back to the browse's
// list after every step.
//
// Text is single-byte inside the system; the pane converts each page for Qt as the display
// rule says (UTF-8 when the whole text is valid UTF-8 with multi-byte sequences, else
// Windows-1252) and maps positions between the two.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/textpages.h"
#include "wordindex/phrase.h"
#include "wordindex/wordchars.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace qv {

// What the browse shows when it loads a text, for choosing the hit builder.
struct PaneHits {
    bool keyWordView = false;   // mail view 6, message view 7
    FixedString<40> keyWord;    // the key-word entry
    bool searchView = false;    // mail view 8, message view 9
    bool phraseSearch = false;  // the phrase flag of the professional search's settings
    const SearchWordQueue* words = nullptr;  // the words the professional search filled
    const TypedWordQueue* phrase = nullptr;  // the phrase queue kept for the browse
};

class MsgTextPane : public QWidget {
    Q_OBJECT
public:
    explicit MsgTextPane(QWidget* parent = nullptr);
    ~MsgTextPane() override;

    QPlainTextEdit* textBox() const { return textBox_; }
    // The buttons and the hit count, in the pane below the text until a window places it in a
    // layout of its own.
    QWidget* stepBar() const { return stepBar_; }
    QToolButton* previousHitButton() const { return previousHit_; }
    QToolButton* nextHitButton() const { return nextHit_; }
    QToolButton* previousPageButton() const { return previousPage_; }
    QToolButton* nextPageButton() const { return nextPage_; }
    QLabel* hitCountLabel() const { return hitCount_; }
    // Where the focus goes after each step (the browse's list).
    void setFocusTarget(QWidget* target) { focusTarget_ = target; }

    // Set when the browse moves to a message that a find window reported; the next load marks
    // the Standard Search's hits and clears it.
    void setFindHitWaiting(bool waiting) { findHitWaiting_ = waiting; }
    bool findHitWaiting() const { return findHitWaiting_; }

    // Loads the current message (MsgText open): with hits wanted (a find hit waiting, the
    // key-word view with a word, the search-result view) the subject line goes in front of
    // the body and the hits are built and the first one is marked; page 1 shows.
    void load(std::uint32_t id, std::string_view subject, const PaneHits& hits);
    // An empty list: no text, no hits, and the body's buffer cleared.
    void clear();

    void nextHit();
    void previousHit();
    void nextPage();
    void previousPage();

    // The state a window or a test reads.
    const TextHitQueue& hits() const { return hits_; }
    const std::string& text() const { return pages_.text(); }  // the whole text loaded
    int pageCount() const { return pages_.pageCount(); }
    int currentPage() const { return currentPage_; }  // 0 for a text on one page
    const TextPage& shownPage() const { return page_; }
    // The selection in positions of the whole text (first, last; last = first - 1 when
    // nothing is selected).
    std::pair<std::int32_t, std::int32_t> selection() const;
    // The hit that the selection marks exactly, -1 for none.
    int markedHit() const;

private:
    void showNothing();
    void buildHits(const PaneHits& hits);
    void showPage(int n);
    void display(const TextPage& page);
    void goTo(int hit);
    void markFirstHit();
    int nextTarget() const;
    int previousTarget() const;
    std::int32_t selectionStart() const;
    void selectPane(std::int32_t first, std::int32_t last);
    void updateHitButtons();
    void updatePageButtons();
    void showHitControls(bool shown);
    void backToList();
    std::int32_t paneToDocument(std::int32_t panePos) const;  // 1-based pane position
    std::pair<std::int32_t, std::int32_t> paneSelection() const;

    QPlainTextEdit* textBox_;
    QWidget* stepBar_;
    QToolButton* previousHit_;
    QToolButton* nextHit_;
    QToolButton* previousPage_;
    QToolButton* nextPage_;
    QLabel* hitCount_;
    QWidget* focusTarget_ = nullptr;

    MsgTextPages pages_;
    TextPage page_;
    int currentPage_ = 0;
    bool utf8_ = false;
    std::vector<std::int32_t> map_;  // pane byte i (0-based) -> document position; one more
    TextHitQueue hits_;
    bool findHitWaiting_ = false;
    struct Mark {
        int hit = -1;
        int page = 0;
        std::int32_t first = 0, last = -1;  // pane positions
    } mark_;
};

}  // namespace qv
