// The search word entry "Find one or more Indexed Words": step 1 of the professional search.
// The user types words and chooses how they are matched (whole word, starts with, sound-alike,
// approximate, or a phrase of exact words); each word is looked up by a raw scan of the
// word-list file, and the record numbers of every indexed word that matches are collected for
// the search window.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <vector>

#include "wordindex/rawscan.h"
#include "wordindex/searchargs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qv {

class DataFile;

class WordEntryWindow : public QDialog {
    Q_OBJECT
public:
    // Refreshes the word-list file's information first; when that fails, `ready()` is false
    // (after "Search Initialization Failed!") and the window is not to be shown.
    WordEntryWindow(std::vector<std::uint32_t>& found, const DataFile& wordList,
                    const DatFieldQueue& fields, SearchState& state, TypedWordQueue& typed,
                    DatFileInfo& info, QWidget* parent = nullptr);
    ~WordEntryWindow() override;

    bool ready() const { return ready_; }
    bool completed() const { return completed_; }
    // Whether a pass closed the window (a lookup ran, or "Next").
    bool ended() const { return ended_; }

    QLineEdit* entry() const { return entry_; }
    QCheckBox* wholeWord() const { return whole_; }
    QCheckBox* soundex() const { return soundex_; }
    QCheckBox* startsWith() const { return starts_; }
    QCheckBox* approximate() const { return approx_; }
    QCheckBox* phrase() const { return phrase_; }
    QCheckBox* searchMemos() const { return memos_; }
    QSpinBox* degree() const { return degree_; }
    QLabel* degreePrompt() const { return degreePrompt_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* nextButton() const { return next_; }

    // The lookup of the words typed ("OK").
    void lookUp();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void soundexRule();
    void approximateRule();
    void phraseRule();
    void asteriskRule();
    bool isStopWord(const FixedString<40>& word);
    void finish(bool completed);

    std::vector<std::uint32_t>& found_;
    const DatFieldQueue& fields_;
    SearchState& state_;
    TypedWordQueue& typed_;
    DatFileInfo& info_;
    bool ready_ = false;
    bool completed_ = false;
    bool ended_ = false;
    bool shownOnce_ = false;
    bool asteriskShown_ = false;
    std::array<bool, 5> beforeAsterisk_{};  // what the asterisk disabled, as it stood

    QLineEdit* entry_;
    QCheckBox *whole_, *soundex_, *starts_, *approx_, *phrase_, *memos_;
    QLabel* degreePrompt_;
    QSpinBox* degree_;
    QPushButton *ok_, *next_;
};

// Runs the word entry modally over `parent`: the record numbers found are appended to `found`
// (which the caller empties), `typed` holds the words typed. GlobalResponse: 1 completed, 2
// cancelled. The stop-list file is open while it runs.
void SINGLE_UI(std::vector<std::uint32_t>& found, const DataFile& wordList,
               const DatFieldQueue& fields, SearchState& state, TypedWordQueue& typed,
               DatFileInfo& info, QWidget* parent = nullptr);

}  // namespace qv
