// SEARCHWZ, the word index set-up wizard: six pages that collect the options of the word index
// and of the professional search (the word-search settings: index numbers, footers, the
// automatic stop list, the search pause) and the rules for forming words (the word-character
// tables Start, Inside and End).
//
// Rules change what a word is, so indexes built under the old rules are useless: "Save &&
// Reindex" makes the rules shown the word definition, stores it at once, and then deletes the
// word index of every database (WordList, MasIdx and PUR), so that each is indexed again in
// full under the new rules. The options of the other pages are stored only by Finish; Cancel
// leaves them as they were.
//
// Named rule sets may lie in the WD file of the active database's word-index folder; the wizard
// only reads them, and offers "Current Selection" (the tables as they stand) besides.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "runtime/threads.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace qv {

// The Start, Inside and End flags of one character: 0 allowed, non-zero not.
using RuleFlags = std::array<std::uint8_t, 3>;
enum RulePosition { kRuleStart = 0, kRuleInside = 1, kRuleEnd = 2 };

// Toggles one flag as a click on the rules list does: a character that cannot stand inside a
// word cannot end one either, so Inside set to "not" sets End too, and End cannot become
// "allowed" while Inside is "not".
void ToggleRule(RuleFlags& flags, int position);

// The wizard, a dialog over the frame; one runs at a time, registered as "SearchWz" in
// "NotToolsGroup". Closed by the user it posts 1331 to the frame, which makes the active
// database current again.
class SearchWizard : public QDialog {
    Q_OBJECT
public:
    SearchWizard();
    ~SearchWizard() override;

    // Reads the options ("Unable to read configuration file." and no window when it cannot),
    // opens Forums and WD, counts the databases with a word index and shows the first page.
    void open();

    QTabWidget* sheet() const { return sheet_; }
    QTableWidget* rules() const { return rules_; }
    QListWidget* savedSets() const { return savedSets_; }
    QLineEdit* pause() const { return pause_; }
    int indexedDatabases() const { return indexed_; }
    // The set shown in the rules list, and its flags as shown.
    const std::string& setName() const { return setName_; }
    const RuleFlags& rule(int code) const { return rows_[static_cast<std::size_t>(code)]; }

    // Fills the rules list with set `name` (the current tables when WD has no such set of 256
    // characters) and the saved-sets list with the names in WD, `name` selected.
    void fillRules(const std::string& name);
    void saveAndReindex();
    void finish();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QWidget* welcomePage();
    QWidget* numbersPage();
    QWidget* footersPage();
    QWidget* rulesPage();
    QWidget* stopListPage();
    QWidget* pausePage();
    QWidget* page(QLayout* controls, int number, bool last = false);
    void fitInstructions();
    void showPage(int page);
    void showRow(int code);
    void cellClicked(int row, int column);
    bool rulesDiffer() const;
    void saveRules();
    void pauseLeft();
    void closeDown();

    WindowContext context_;
    QTabWidget* sheet_;
    QGroupBox* instructions_;
    QPlainTextEdit* instructionText_;
    QLabel* indexedCount_ = nullptr;
    QCheckBox* indexNumbers_ = nullptr;
    QCheckBox* forumFooters_ = nullptr;
    QCheckBox* newsFooters_ = nullptr;
    QCheckBox* forumStop_ = nullptr;
    QCheckBox* newsStop_ = nullptr;
    QCheckBox* mailStop_ = nullptr;
    QLineEdit* pause_ = nullptr;
    QTableWidget* rules_ = nullptr;
    QListWidget* savedSets_ = nullptr;
    std::array<RuleFlags, 256> rows_{};
    std::string setName_;
    std::int32_t pauseValue_ = 0;  // the last accepted pause
    int indexed_ = 0;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closing_ = false;
    bool saving_ = false;
    bool closePending_ = false;
    bool byUser_ = true;
};

// Opens the wizard and returns at once.
void SEARCHWZ();

}  // namespace qv
