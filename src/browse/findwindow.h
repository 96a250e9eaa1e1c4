// The two Standard Search windows, MailFind for the mail browse and FindText for the forum and
// newsgroup browse, which differ only in the kind of database: a search text, Next, and the
// options (subject and body or subject only, newest or oldest first, case and whole
// words, a date range). Each press of Next walks the browse's view (standardsearch.h) one batch
// per timer tick and tells the browse when it starts (1300), finds a hit in a subject (1301) or
// a body (1302), and when the range ends or the window closes (1303). At the end of the range
// the browse stays where it was and the window says so.
//
// Each registers under its name ("MailFind", "FindText") in "FindGroup" and reaches its browse
// ("BrowseMail", "BrowseMsgNmbr") only by posted events and the stored browse context. It is a
// small window over the frame, so that it stays in sight while the browse comes to the front at
// each hit; both windows keep their place in slot 14 of the first window-place set.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "browse/standardsearch.h"
#include "runtime/threads.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace qv {

class FindWindow : public QDialog {
    Q_OBJECT
public:
    // `mail`: MailFind; otherwise FindText.
    explicit FindWindow(bool mail);
    ~FindWindow() override;

    // Opens the files and the window and registers it; a second copy closes itself.
    void open();

    // What tests drive.
    QLineEdit* entry() const { return entry_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* optionsButton() const { return options_; }
    QTabWidget* optionSheet() const { return sheet_; }
    QRadioButton* searchChoice(int value) const { return search_[value - 1]; }
    QRadioButton* startChoice(int value) const { return start_[value - 1]; }
    QCheckBox* caseBox() const { return case_; }
    QCheckBox* wordBox() const { return word_; }
    QLineEdit* fromEntry() const { return fromEntry_; }
    QLineEdit* toEntry() const { return toEntry_; }
    QProgressBar* progress() const { return progress_; }
    bool searching() const { return find_.searching(); }

    void pressNext();
    void showOptions();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void readOptions();
    void resetRange();
    void tick();
    void endOfRange();
    void postToBrowse(int event);
    const char* name() const;
    int stopwatchSlot() const;
    void setSearchingControls(bool searching);
    void colourTabs(int front);

    bool mail_;
    WindowContext context_;
    StandardSearch find_;
    QLineEdit* entry_;
    QPushButton* next_;
    QPushButton* options_;
    QTabWidget* sheet_;
    std::array<QRadioButton*, 2> search_{};
    std::array<QRadioButton*, 2> start_{};
    QCheckBox* case_;
    QCheckBox* word_;
    QLineEdit* fromEntry_;
    QLineEdit* toEntry_;
    QProgressBar* progress_;
    QTimer* timer_;
    std::string datePicture_;
    std::int32_t firstFrom_ = 0, firstTo_ = 0;
    int batch_ = 100;
    std::int32_t showTime_ = 0;  // settings item 32, read at opening
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
};

// Open the Standard Search of the mail browse, or of the forum and newsgroup browse, and
// return at once; a running one comes to the front.
void StartMailFind();
void StartFindText();

}  // namespace qv
