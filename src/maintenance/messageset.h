// GROUPPROC: the message-set window, which exports, prints or classifies a whole set of messages
// of the active database, the set chosen relative to the current message of the open browse
// (message, sender, receiver, thread or mail partner, section, database, key word, topic,
// search result), optionally only the messages inside a date range.
//
// It gathers the choices only: CopyMsg, PrintMsg and TOPICMSG do the work on its turn, each
// with its progress window, and the window stays open for the next action. It opens in one of
// three modes taken from GlobalRequest (10 export "ExportProc", 11 print "PrintProc", 12
// classify "ClassifyProc", each name once, group "FindGroup"), follows the browse's context on
// event 1397 and tells the browse when it closes (1398). Each action fetches the context anew.
// A search-result set is built only while the search result is the active database's.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "core/browsecontext.h"
#include "runtime/threads.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace qv {

class MessageSetWindow : public QWidget {
    Q_OBJECT
public:
    MessageSetWindow();
    ~MessageSetWindow() override;

    // Opens the files and the window and registers under the mode's name.
    void open();

    // The set code of the action and the set choice (the table of the copy, print and classify
    // services): print 1-9, copy and classify 2-19.
    static int SetCode(int action, int setChoice);

    int mode() const { return mode_; }
    int action() const { return action_; }
    int setChoice() const;
    std::uint32_t topicId() const { return topicId_; }
    int exportFormat() const { return format_; }

    // Starts the action as "Start" does; false when a check refused it.
    bool startAction();
    // Runs the action now (event 1332).
    void runAction();
    // The topic lookup (event 1288); `always` opens the pick list whatever the text.
    void lookupTopic(bool always);
    // Applies format `name` as choosing it in the list does.
    void chooseFormat(const std::string& name);
    // Follows the browse's context (event 1397); `adjustView` sets the view-dependent choices.
    void refreshLabels(bool adjustView);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool checkFrom();
    bool checkTo();
    void filterSwitched(bool on);
    void nameAccepted(QLineEdit* entry);
    void showNames();
    void setChoiceEnabled(int position, bool on);

    WindowContext context_;
    int mode_ = 10;
    int type_ = 1;
    int action_ = 1;
    int copyChoice_ = 1, classifyChoice_ = 4;
    int format_ = 1;
    std::uint32_t topicId_ = 0;
    std::string savedTopic_;
    std::string datePicture_;
    std::string lastContext_;
    bool haveContext_ = false;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
    bool busy_ = false;
    bool lookupAlways_ = false;

    QTabWidget* pages_;
    QComboBox* formats_;
    QLabel* inboxPrompt_;
    QLabel* outboxPrompt_;
    QLineEdit* inbox_;
    QLineEdit* outbox_;
    QCheckBox* hardCrs_;
    QSpinBox* wrap_;
    QLabel* wrapText_;
    QLabel* wrapColumn_;
    QLineEdit* topic_;
    QPushButton* topicLookup_;
    QGroupBox* setBox_;
    QButtonGroup* sets_;
    std::array<QRadioButton*, 9> setButtons_{};
    std::array<QLineEdit*, 9> setLabels_{};
    QCheckBox* filter_;
    QLabel* fromPrompt_;
    QLabel* toPrompt_;
    QLineEdit* from_;
    QLineEdit* to_;
    QPushButton* start_;
};

// Starts the window in the mode of GlobalRequest (10, 11 or 12) and returns at once.
void GROUPPROC();

}  // namespace qv
