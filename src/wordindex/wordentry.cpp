// The search word entry (see wordentry.h).
#include "wordindex/wordentry.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "core/filelayer.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/windows.h"
#include "wordindex/wordmatch.h"

namespace qv {

namespace {

// Asks for search words, cuts the typed text with the index's own cutting rule and runs one lookup
// per accepted word, gathering the results in the caller's list. SINGLE_UI shows the dialog and
// returns the outcome in GlobalResponse, which the lookups also use for theirs. The checkbox rules
// keep the options consistent while the user types, and lookUp reads the boxes when OK is pressed.
// The stop list stays open for as long as the window object lives.
constexpr int kStopListFile = 30;
// The same length as the FixedString<40> that holds each typed word, so even one unbroken word
// fits.
constexpr int kMaxTyped = 40;

}  // namespace

// Builds the controls, connects the rules, then refreshes the database information. If the refresh
// fails, it returns before ready_ is set, and SINGLE_UI leaves without showing the window.
WordEntryWindow::WordEntryWindow(std::vector<std::uint32_t>& found, const DataFile& wordList,
                                 const DatFieldQueue& fields, SearchState& state,
                                 TypedWordQueue& typed, DatFileInfo& info, QWidget* parent)
    : QDialog(parent),
      found_(found),
      fields_(fields),
      state_(state),
      typed_(typed),
      info_(info),
      entry_(new QLineEdit(this)),
      whole_(new QCheckBox(toDisplay("  Whole Word Only?"), this)),
      soundex_(new QCheckBox(toDisplay(" Soundex?"), this)),
      starts_(new QCheckBox(toDisplay(" Starts With...?"), this)),
      approx_(new QCheckBox(toDisplay(" Approximate Match?"), this)),
      phrase_(new QCheckBox(toDisplay(" Phrase Search"), this)),
      memos_(new QCheckBox(toDisplay("Search Memos?"), this)),
      degreePrompt_(new QLabel(toDisplay("Degree of Mismatch:"), this)),
      degree_(new QSpinBox(this)),
      ok_(new QPushButton(toDisplay("OK"), this)),
      next_(new QPushButton(toDisplay("Next"), this)) {
    setObjectName("SINGLE_UI");
    setWindowTitle(toDisplay("Find one or more Indexed Words"));
    OP_CLOSE(kOpen, kStopListFile);
    entry_->setObjectName("Entry");
    entry_->setMaxLength(kMaxTyped);
    entry_->setMinimumWidth(entry_->fontMetrics().horizontalAdvance(QString(kMaxTyped, 'N')));
    // Starts at 1, so an approximate request never carries the degree 0 that the other modes pass.
    degree_->setRange(1, 5);
    degree_->setValue(1);
    memos_->setChecked(true);
    starts_->setChecked(true);
    phrase_->setChecked(state_.PhraseSearch != 0);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(toDisplay(" Indexed Words(s) Separated by a Space: "), this), 0, 0,
                    1, 3);
    grid->addWidget(entry_, 1, 0, 1, 3);
    grid->addWidget(whole_, 2, 0);
    grid->addWidget(soundex_, 2, 1);
    grid->addWidget(starts_, 3, 0);
    grid->addWidget(approx_, 3, 1);
    auto* degreeRow = new QHBoxLayout;
    degreeRow->addWidget(degreePrompt_);
    degreeRow->addWidget(degree_);
    degreeRow->addStretch();
    grid->addLayout(degreeRow, 4, 1);
    grid->addWidget(phrase_, 4, 0);
    grid->addWidget(memos_, 5, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(next_);
    grid->addLayout(buttons, 6, 0, 1, 3);
    ok_->setDefault(true);

    // clicked is not sent by setChecked, so the rules can change each other's boxes without
    // setting off a chain; code that changes a box must call its rule itself. textChanged is
    // different: setText sends it too.
    connect(soundex_, &QCheckBox::clicked, this, [this] { soundexRule(); });
    connect(approx_, &QCheckBox::clicked, this, [this] { approximateRule(); });
    connect(phrase_, &QCheckBox::clicked, this, [this] { phraseRule(); });
    connect(entry_, &QLineEdit::textChanged, this, [this] { asteriskRule(); });
    connect(ok_, &QPushButton::clicked, this, [this] { lookUp(); });
    // Next completes without a lookup of its own and leaves found_ and typed_ as they are.
    connect(next_, &QPushButton::clicked, this, [this] { finish(true); });

    // The database may have changed since the layout was read: its name and count.
    DatFieldQueue unused = fields_;
    // The refresh gets a copy of the fields, so the layout in fields_ stays as the caller read it.
    if (!RefreshDatInfo(wordList, unused, info_)) {
        showMessage("Search Initialization Failed!", "Search Failure");
        return;
    }
    ready_ = true;
    memos_->setEnabled(info_.hasMemo);
    if (state_.PhraseSearch != 0 && state_.resumable()) {
        phrase_->setChecked(true);
        entry_->setText(toDisplay(state_.PhraseText.str()));
    }
    // The phrase rule must come second: with Approximate off, the first rule enables starts_,
    // which a phrase has to keep locked.
    approximateRule();
    phraseRule();
    makeDialogWindow(this);
}

// Also runs when the constructor returned early, so the stop list is closed on that path too.
WordEntryWindow::~WordEntryWindow() {
    OP_CLOSE(kClose, kStopListFile);
}

void WordEntryWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // lookUp hides and shows the window around each lookup, which brings further show events; only
    // the first may set the focus.
    if (shownOnce_) return;
    shownOnce_ = true;
    if (next_->isVisible())
        next_->setFocus();
    else
        entry_->setFocus();
}

bool WordEntryWindow::event(QEvent* e) {
    if (windowKeyEvent(this, e, "~Professional_Search")) return true;
    return QDialog::event(e);
}

void WordEntryWindow::soundexRule() {
    const bool on = soundex_->isChecked();
    whole_->setEnabled(!on);
    starts_->setEnabled(!on);
    approx_->setEnabled(!on);
    if (on) {
        approx_->setChecked(false);
        approximateRule();
    }
}

void WordEntryWindow::approximateRule() {
    const bool on = approx_->isChecked();
    starts_->setEnabled(!on);
    degreePrompt_->setVisible(on);
    degree_->setVisible(on);
    degree_->setEnabled(on);
}

// A phrase is looked up as whole words from their start, so both boxes are forced on. That is also
// the combination for which lookUp tests the stop list, and the stop word marks of a phrase depend
// on it.
void WordEntryWindow::phraseRule() {
    const bool on = phrase_->isChecked();
    if (on) {
        whole_->setChecked(true);
        starts_->setChecked(true);
        soundex_->setChecked(false);
        approx_->setChecked(false);
        degreePrompt_->hide();
        degree_->hide();
        degree_->setEnabled(false);
    }
    for (QCheckBox* b : {whole_, starts_, soundex_, approx_}) b->setEnabled(!on);
    next_->setVisible(on && state_.resumable());
    // The loop has just enabled starts_; this locks it again if Approximate is still ticked.
    if (!on) approximateRule();
}

// While an asterisk stands in the entry, only the plain pattern lookups are open.
void WordEntryWindow::asteriskRule() {
    const bool asterisk = entry_->text().contains('*');
    // Acts only when the first asterisk appears or the last one goes. Typing "ab*c" changes the
    // text again after the asterisk; without this test the "c" would save the already disabled
    // states, and removing the asterisk would leave the controls disabled.
    if (asterisk == asteriskShown_) return;
    asteriskShown_ = asterisk;
    // The position in this list is the index into beforeAsterisk_, so the two must keep the same
    // length.
    QWidget* const controls[] = {soundex_, starts_, approx_, phrase_, degree_};
    for (std::size_t i = 0; i < beforeAsterisk_.size(); ++i) {
        if (asterisk) {
            beforeAsterisk_[i] = controls[i]->isEnabled();
            controls[i]->setEnabled(false);
        } else {
            controls[i]->setEnabled(beforeAsterisk_[i]);
        }
    }
}

// Overwrites the shared STO record. A read that fails for whatever reason counts as not a stop
// word, so the word is then looked up.
bool WordEntryWindow::isStopWord(const FixedString<40>& word) {
    STO.file.clear();
    STO.THEWORD = word.raw();
    return STO.file.get(STO.BY_THEWORD);
}

// Stores the outcome before the dialog closes, because SINGLE_UI reads it once exec returns.
void WordEntryWindow::finish(bool completed) {
    completed_ = completed;
    ended_ = true;
    if (completed)
        accept();
    else
        reject();
}

// Checks the entry, cuts it into words and looks them up in turn. A refused word is skipped and
// the rest go on, while a cancelled lookup or a phrase word without results stops the loop.
void WordEntryWindow::lookUp() {
    const std::string text = fromDisplay(entry_->text());
    const bool phrase = phrase_->isChecked();
    const bool soundex = soundex_->isChecked();
    if ((phrase || soundex || approx_->isChecked()) && text.find('?') != std::string::npos) {
        showMessage("Wildcards can not be used in|phrases, soundex or approximate searches.",
                    "Search Problem");
        return;
    }
    // Cleared only after the wildcard check, so an entry refused there leaves the previous words
    // and search state intact.
    typed_.clear();
    state_.PhraseSearch = phrase ? 1 : 0;
    state_.PhraseText = text;
    state_.blankPositions();
    std::string upper = text;
    // Folds the text one byte at a time; the Soundex test for A to Z below depends on it.
    // PhraseText keeps the case as typed.
    for (char& c : upper) c = static_cast<char>(UpperCaseMap()[static_cast<unsigned char>(c)]);
    std::vector<std::string> words;
    WordCutter cutter(upper, WordChars::Wildcards);
    while (cutter.next()) {
        words.emplace_back(cutter.word());
        // Every cut word gets an entry, in step with words, so typed_[w] always belongs to
        // words[w]. Of three words with a stop word first, typed_[0] is marked and the other two
        // keep 0.
        typed_.push_back({FixedString<40>(cutter.word()), 0});
    }
    if (words.empty()) {
        showMessage("No searchwords!|Please type a what you want to find or press cancel.",
                    "Blank Search");
        entry_->setFocus();
        return;
    }

    bool ranLookup = false, allDropped = true, completed = false;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w];
        const FixedString<40> stored(word);
        const bool approx = approx_->isChecked();
        if (whole_->isChecked() && starts_->isChecked() && !soundex_->isChecked() && !approx) {
            // A phrase keeps a dropped word as a marked entry, so the places of the others do not
            // shift; otherwise the user is told. Other kinds of lookup skip this test, as a part
            // of a word or a pattern need not be an indexed word itself.
            if (word.size() < 2 || word.size() > 40 || isStopWord(stored)) {
                if (phrase)
                    typed_[w].stopWord = 1;
                else
                    showMessage("The word: " + word +
                                    " is a Non-Indexed Word.|It has been removed from the search.",
                                "Non-Indexed Word");
                continue;
            }
        }
        // Set before the Soundex and approximate checks, so a word refused by those does not count
        // as being on the stop list.
        allDropped = false;
        LookupRequest request;
        if (soundex_->isChecked()) {
            if (word.size() < 2) {
                showMessage("To use Soundex you must type at least 2 letters.", "Too Few Letters");
                continue;
            }
            starts_->setChecked(false);
            if (word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
                showMessage(
                    "Soundex Search Requests May Only Contain Letters and Must be a Single Word.",
                    "Only Letters Please");
                continue;
            }
            request.pattern = SoundexCode(word);
            if (request.pattern.empty()) {
                showMessage(
                    "There is no Soundex equivalent for that word.  Please choose a different "
                    "search word.",
                    "Soundex Error");
                continue;
            }
            request.mode = LookupMode::SoundAlike;
            request.degree = 0;
        } else if (approx) {
            if (word.size() < 2) {
                showMessage("To use Approximate Matching you must type at least 2 letters.",
                            "Too Few Letters");
                continue;
            }
            request = {LookupMode::Approximate, word, degree_->value(), whole_->isChecked(),
                       starts_->isChecked()};
        } else {
            const bool fromStart = starts_->isChecked();
            request = {fromStart ? LookupMode::PatternFromStart : LookupMode::Pattern, word, 0,
                       whole_->isChecked(), fromStart};
        }
        ranLookup = true;
        // Each word of a phrase must add at least one result; an unchanged size afterwards means
        // that this word was not found.
        const std::size_t before = found_.size();
        // The lookup's own window is the one the user sees meanwhile.
        const bool visible = isVisible();
        hide();
        const bool ran = SINGLE_ONEFLD(found_, request, info_, fields_);
        if (visible) show();
        // A failed or cancelled lookup gives up the whole search, including what earlier words had
        // found.
        if (!ran || GlobalResponse != 1) {
            found_.clear();
            completed = false;
            break;
        }
        completed = true;
        if (phrase && found_.size() == before) {
            showMessage(
                "One of the words in the phrase was not found in any document.|Word: " + word,
                "No matches");
            phrase_->setChecked(false);
            state_.PhraseSearch = 0;
            phraseRule();
            completed = false;
            break;
        }
    }
    // Only phrases need this message; in other searches each dropped word has already had its own.
    if (allDropped && phrase_->isChecked()) {
        completed = false;
        showMessage(
            "All of the words are on the stoplist (non-indexed).|Please type valid words or "
            "cancel!",
            "No valid searchwords");
        entry_->setFocus();
    }
    // Hiding a QDialog ends its exec loop, so once a lookup has run the window must finish,
    // completed or not. It stays open for another try only when no word got as far as a lookup.
    if (ranLookup) finish(completed);
}

void SINGLE_UI(std::vector<std::uint32_t>& found, const DataFile& wordList,
               const DatFieldQueue& fields, SearchState& state, TypedWordQueue& typed,
               DatFileInfo& info, QWidget* parent) {
    // Set first, so that the early return below reports a search that was not completed.
    GlobalResponse = 2;
    WordEntryWindow window(found, wordList, fields, state, typed, info, parent);
    if (!window.ready()) return;
    window.exec();
    // Replaces what the last lookup left there: a phrase word without results can leave 1 from a
    // lookup that ran well, yet the search as a whole must return 2.
    GlobalResponse = window.completed() ? 1 : 2;
}

}  // namespace qv
