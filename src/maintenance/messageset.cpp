// The message-set window (messageset.h).
#include "maintenance/messageset.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "browse/browseservices.h"
#include "core/busywindows.h"
#include "core/copymsg.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/printmsg.h"
#include "core/searchresult.h"
#include "core/settings.h"
#include "core/topics.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "maintenance/exportchoice.h"
#include "maintenance/setclassify.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Copies, prints or classifies a set of messages chosen relative to the browse's current one: the
// message itself, its sender, thread, topic and so on. GlobalRequest picks the mode as the window
// is built, and open() fills it and registers it with the thread manager. Start checks topic and
// dates, then posts an event whose handler, runAction(), fetches the browse context anew, packs
// action and set into one code and calls the copy, print or topic service. Notices from outside
// make refreshLabels() bring the set labels in line with the browse. Opened files and the busy
// count are given back on close.
constexpr int kPlaceSlot = 23;
constexpr int kRunAction = 1332;
constexpr int kTopicLookup = 1288;
constexpr int kSetNotice = 1397;
constexpr int kSetClosed = 1398;
constexpr const char* kHelpTopic = "~Export_Messages";

// The print scope (1-9) of each set choice, in list order.
constexpr int kScopeOfChoice[9] = {1, 3, 4, 2, 5, 6, 7, 8, 9};
// Positions in the set list, which are also the button ids and the indexes of setButtons_ and
// setLabels_. A reordering must change kScopeOfChoice and the texts in the constructor as well.
constexpr int kKeyWordChoice = 6, kTopicChoice = 7, kSearchChoice = 8;

// One row per mode: the request number that selects it, the name it registers under, its titles
// and the tab shown first.
struct ModeLook {
    int request;
    const char* name;
    const char* title;
    const char* caption;
    int page;
};
constexpr ModeLook kModes[] = {
    {10, "ExportProc", "Export messages", " Export all messages related to the current:", 0},
    {11, "PrintProc", "Print Messages", " Print all messages related to the current:", 1},
    {12, "ClassifyProc", "Classify Messages", " Classify all messages related to the current:", 2},
};

// Falls back to the export row for an unknown mode. open() and closeEvent() both take the
// registered name from here, so registering and unregistering agree as long as mode_ stays the
// same.
const ModeLook& lookOf(int mode) {
    for (const ModeLook& m : kModes)
        if (m.request == mode) return m;
    return kModes[0];
}

// Overwrites the shared PER buffer. Id 0 or an unknown person gives an empty string, and a person
// without a first name gives the last name alone, with no leading blank.
std::string personName(std::uint32_t id) {
    PER.file.clear();
    PER.PERSONID = id;
    if (id == 0 || !Person.get(PER.PersonKey)) return {};
    const std::string first = PER.FIRSTNAME.str();
    return first.empty() ? PER.LASTNAME.str() : first + " " + PER.LASTNAME.str();
}

// The lists are static because an initializer_list does not own its elements: returning a local
// one would leave the caller with a dangling array. Opening and closing must both pass the same
// type, or the two lists would differ.
std::initializer_list<int> filesOf(int type) {
    static const std::initializer_list<int> forum = {3, 4, 32, 9, 29, 28, 1, 6, 7, 5};
    static const std::initializer_list<int> mailbox = {13, 4, 32, 9, 29, 28, 1, 5};
    static const std::initializer_list<int> news = {3, 4, 32, 9, 29, 28, 1, 7, 5};
    return type == 2 ? mailbox : type == 3 ? news : forum;
}

QRadioButton* radio(const char* text, QWidget* parent) {
    return new QRadioButton(toDisplay(text), parent);
}

}  // namespace

MessageSetWindow::MessageSetWindow() : context_(this) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("GROUPPROC");
    setWindowTitle(toDisplay(" Export Messages"));
    setWindowIcon(themedIcon("document-export", QStyle::SP_DialogSaveButton));
    // Takes the request once and clears it, so that a window opened later does not inherit it. A
    // value outside 10 to 12 becomes an export.
    mode_ = static_cast<int>(GlobalRequest);
    if (mode_ < 10 || mode_ > 12) mode_ = 10;
    GlobalRequest = 0;
    GlobalResponse = 0;
    // Types other than mailbox and newsgroup are handled as a forum.
    type_ = Mem.ForumType == 2 ? 2 : Mem.ForumType == 3 ? 3 : 1;
    format_ = ChosenExportFormat(type_);

    pages_ = new QTabWidget(this);
    // Copy page.
    auto* copyPage = new QWidget(pages_);
    auto* copyChoice = new QButtonGroup(copyPage);
    auto* copyNew = radio(" Copy messages to new file ", copyPage);
    auto* copyAppend = radio(" Append messages to existing file ", copyPage);
    copyNew->setObjectName("CopyNew");
    copyAppend->setObjectName("CopyAppend");
    // The button ids are the action numbers that SetCode() and runAction() test: 1 new file, 2
    // append, 4 attach, 5 remove. Printing is 3 and has no button.
    copyChoice->addButton(copyNew, 1);
    copyChoice->addButton(copyAppend, 2);
    copyNew->setChecked(true);
    auto* formatBox = new QGroupBox(toDisplay(" Output message format"), copyPage);
    formats_ = new QComboBox(formatBox);
    formats_->setObjectName("Formats");
    for (const ExportChoice& c : ExportFormatsOf(type_)) formats_->addItem(toDisplay(c.name));
    (new QVBoxLayout(formatBox))->addWidget(formats_);
    auto* nameBox = new QGroupBox(toDisplay(" Name of file in \\TEMP directory "), copyPage);
    auto* names = new QGridLayout(nameBox);
    inboxPrompt_ = new QLabel(toDisplay("Inbox:"), nameBox);
    outboxPrompt_ = new QLabel(toDisplay("Outbox:"), nameBox);
    inbox_ = new QLineEdit(nameBox);
    outbox_ = new QLineEdit(nameBox);
    inbox_->setObjectName("Inbox");
    outbox_->setObjectName("Outbox");
    for (QLineEdit* e : {inbox_, outbox_}) e->setMaxLength(40);
    names->addWidget(inboxPrompt_, 0, 0);
    names->addWidget(inbox_, 0, 1);
    names->addWidget(outboxPrompt_, 1, 0);
    names->addWidget(outbox_, 1, 1);
    auto* dosBox = new QGroupBox(toDisplay(" DOS output mode "), copyPage);
    auto* dos = new QGridLayout(dosBox);
    hardCrs_ = new QCheckBox(toDisplay("Use hard CRs"), dosBox);
    hardCrs_->setObjectName("HardCRs");
    hardCrs_->setToolTip(toDisplay("Copy text lines with hard carriage returns"));
    wrap_ = new QSpinBox(dosBox);
    wrap_->setObjectName("Wrap");
    wrap_->setRange(0, 99);
    wrap_->setToolTip(toDisplay("Copy text lines to specified text length"));
    wrapText_ = new QLabel(toDisplay("Text wrap "), dosBox);
    wrapColumn_ = new QLabel(toDisplay("column"), dosBox);
    dos->addWidget(hardCrs_, 0, 0, 1, 3);
    dos->addWidget(wrapText_, 1, 0);
    dos->addWidget(wrap_, 1, 1);
    dos->addWidget(wrapColumn_, 1, 2);
    dos->setColumnStretch(3, 1);
    auto* copyLayout = new QVBoxLayout(copyPage);
    copyLayout->addWidget(copyNew);
    copyLayout->addWidget(copyAppend);
    copyLayout->addWidget(formatBox);
    copyLayout->addWidget(nameBox);
    copyLayout->addWidget(dosBox);
    copyLayout->addStretch(1);
    pages_->addTab(copyPage, toDisplay("Copy "));
    // Print page: nothing to choose.
    pages_->addTab(new QWidget(pages_), toDisplay("Print "));
    // Classify page.
    auto* classifyPage = new QWidget(pages_);
    auto* classifyChoice = new QButtonGroup(classifyPage);
    auto* attach = radio(" Attach topic ", classifyPage);
    auto* remove = radio(" Remove topic ", classifyPage);
    attach->setObjectName("Attach");
    remove->setObjectName("Remove");
    classifyChoice->addButton(attach, 4);
    classifyChoice->addButton(remove, 5);
    attach->setChecked(true);
    auto* topicBox = new QGroupBox(toDisplay(" Topic "), classifyPage);
    topic_ = new QLineEdit(topicBox);
    topic_->setObjectName("Topic");
    topic_->setMaxLength(40);
    // The filter notes the text as the entry gains focus, which is how a later change is
    // recognised.
    topic_->installEventFilter(this);
    topicLookup_ = new QPushButton(topicBox);
    topicLookup_->setObjectName("TopicLookup");
    topicLookup_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    topicLookup_->setToolTip(toDisplay("Select a topic"));
    auto* topicRow = new QHBoxLayout(topicBox);
    topicRow->addWidget(topic_, 1);
    topicRow->addWidget(topicLookup_);
    auto* classifyLayout = new QVBoxLayout(classifyPage);
    classifyLayout->addWidget(attach);
    classifyLayout->addWidget(remove);
    classifyLayout->addWidget(topicBox);
    classifyLayout->addStretch(1);
    pages_->addTab(classifyPage, toDisplay("Classify "));

    // The set choice, with the label of each set beside it.
    setBox_ = new QGroupBox(this);
    sets_ = new QButtonGroup(setBox_);
    auto* setGrid = new QGridLayout(setBox_);
    const char* database = type_ == 2 ? " MailBox" : type_ == 3 ? " NewsGroup" : " Forum";
    // The order must match kScopeOfChoice; position 3 holds the mail partner in a mailbox and the
    // thread elsewhere.
    const char* texts[9] = {
        " Message",      " Sender", " Receiver", type_ == 2 ? " MailPartner" : " Thread",
        " Section",      database,  " KeyWord",  " Topic",
        " Search result"};
    int row = 0;
    for (int i = 0; i < 9; ++i) {
        setButtons_[static_cast<std::size_t>(i)] = radio(texts[i], setBox_);
        sets_->addButton(setButtons_[static_cast<std::size_t>(i)], i);
        setButtons_[static_cast<std::size_t>(i)]->setObjectName(QString("Set%1").arg(i));
        QLineEdit* label = nullptr;
        // The single message and the search result have no label, so setLabels_ holds null at 0
        // and 8 and loops over it must test for that.
        if (i != 0 && i != kSearchChoice) {
            label = new QLineEdit(setBox_);
            label->setReadOnly(true);
            label->setFocusPolicy(Qt::NoFocus);
            label->setObjectName(QString("Label%1").arg(i));
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString(34, 'x')));
        }
        setLabels_[static_cast<std::size_t>(i)] = label;
        // A mailbox and a newsgroup have no sections: the choices below move up.
        if (i == 4 && type_ != 1) {
            // Hidden, not left out: the button keeps its place and id, so the later choices have
            // the same numbers for every type. The loop continues before the row count rises,
            // which closes the gap.
            setButtons_[4]->hide();
            label->hide();
            continue;
        }
        setGrid->addWidget(setButtons_[static_cast<std::size_t>(i)], row, 0);
        if (label != nullptr) setGrid->addWidget(label, row, 1);
        ++row;
    }
    setGrid->setColumnStretch(1, 1);
    setButtons_[0]->setChecked(true);

    auto* dateBox = new QGroupBox(toDisplay(" Date range filter "), this);
    auto* dates = new QGridLayout(dateBox);
    filter_ = new QCheckBox(toDisplay(" Skip messages outside specified date range"), dateBox);
    filter_->setObjectName("Filter");
    fromPrompt_ = new QLabel(toDisplay("From: "), dateBox);
    toPrompt_ = new QLabel(toDisplay("To: "), dateBox);
    from_ = new QLineEdit(dateBox);
    to_ = new QLineEdit(dateBox);
    from_->setObjectName("From");
    to_->setObjectName("To");
    dates->addWidget(filter_, 0, 0, 1, 4);
    dates->addWidget(fromPrompt_, 1, 0);
    dates->addWidget(from_, 1, 1);
    dates->addWidget(toPrompt_, 1, 2);
    dates->addWidget(to_, 1, 3);

    start_ = new QPushButton(toDisplay("Start"), this);
    start_->setObjectName("Start");
    start_->setDefault(true);

    auto* right = new QVBoxLayout;
    right->addWidget(setBox_);
    right->addWidget(dateBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    right->addLayout(buttons);
    right->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addWidget(pages_);
    top->addLayout(right, 1);

    // idClicked comes from a user's click and not from setChecked(), so setting buttons in code
    // leaves action_ alone. copyChoice_ keeps the copy variant for open().
    connect(copyChoice, &QButtonGroup::idClicked, this, [this](int id) {
        copyChoice_ = id;
        action_ = id;
    });
    connect(classifyChoice, &QButtonGroup::idClicked, this, [this](int id) {
        classifyChoice_ = id;
        action_ = id;
    });
    connect(formats_, &QComboBox::textActivated, this,
            [this](const QString& text) { chooseFormat(fromDisplay(text)); });
    connect(inbox_, &QLineEdit::editingFinished, this, [this] { nameAccepted(inbox_); });
    connect(outbox_, &QLineEdit::editingFinished, this, [this] { nameAccepted(outbox_); });
    // Stored as soon as it is switched, without waiting for Start. The wrap controls follow the
    // box.
    connect(hardCrs_, &QCheckBox::toggled, this, [this](bool on) {
        std::int32_t v = on ? 1 : 0;
        std::string t;
        Konfig(7, 60, v, t);
        for (QWidget* w : std::initializer_list<QWidget*>{wrap_, wrapText_, wrapColumn_})
            w->setEnabled(on);
    });
    connect(wrap_, &QSpinBox::valueChanged, this, [](int value) {
        std::int32_t v = value;
        std::string t;
        Konfig(7, 58, v, t);
    });
    // editingFinished also comes when the entry merely loses focus; comparing with the noted text
    // avoids a lookup when nothing was typed.
    connect(topic_, &QLineEdit::editingFinished, this, [this] {
        if (fromDisplay(topic_->text()) != savedTopic_) post(context_.id(), kTopicLookup);
    });
    connect(topicLookup_, &QPushButton::clicked, this, [this] {
        // The posted event carries only a number, so this flag tells its handler that the button
        // asked for the lookup.
        lookupAlways_ = true;
        post(context_.id(), kTopicLookup);
    });
    connect(filter_, &QCheckBox::toggled, this, [this](bool on) { filterSwitched(on); });
    connect(from_, &QLineEdit::editingFinished, this, [this] {
        // Only user typing marks the entry as modified. The mark is cleared before the check,
        // because an error box takes the focus and can make the entry signal editingFinished
        // again, which would show a second box.
        if (!from_->isModified()) return;
        from_->setModified(false);
        if (checkFrom() && filter_->isChecked()) to_->setFocus();
    });
    connect(to_, &QLineEdit::editingFinished, this, [this] {
        if (!to_->isModified()) return;
        to_->setModified(false);
        checkTo();
    });
    connect(start_, &QPushButton::clicked, this, [this] { startAction(); });
    context_.onUserEvent = [this](int e) {
        if (e == kSetNotice) refreshLabels(true);
        if (e == kRunAction) runAction();
        if (e == kTopicLookup) {
            const bool always = lookupAlways_;
            // Cleared before the lookup, so a later request from the entry itself is not taken for
            // one from the button.
            lookupAlways_ = false;
            lookupTopic(always);
        }
    };
}

MessageSetWindow::~MessageSetWindow() {
    // For a window destroyed without a close event; closeEvent() clears filesOpen_, so the files
    // are not closed twice.
    if (filesOpen_) OP_CLOSE(kClose, filesOf(type_));
}

void MessageSetWindow::open() {
    BusyWindowOpened();
    // Remembered so that closeEvent() lowers the busy count exactly when it was raised here.
    busy_ = true;
    const ModeLook& look = lookOf(mode_);
    const bool hard = KonfigValue(60) != 0;
    std::int32_t wrap = KonfigValue(58);
    // A stored 0 stands for no setting and shows as 78.
    if (wrap == 0) wrap = 78;
    setWindowTitle(toDisplay(look.title));
    setBox_->setTitle(toDisplay(look.caption));
    pages_->setCurrentIndex(look.page);
    // Matches the action to the opening page: the copy button's number, 3 for printing, or the
    // classify button's number.
    action_ = mode_ == 10 ? copyChoice_ : mode_ == 11 ? 3 : classifyChoice_;
    {
        // Without the blockers, showing the stored values would run the handlers and write them
        // straight back to Konfig.
        const QSignalBlocker quiet1(hardCrs_), quiet2(wrap_);
        hardCrs_->setChecked(hard);
        wrap_->setValue(wrap);
    }
    // The toggle handler was blocked above, so the enabled state is set here. Outside export mode
    // the wrap controls start enabled whatever the check box shows.
    for (QWidget* w : std::initializer_list<QWidget*>{wrap_, wrapText_, wrapColumn_})
        w->setEnabled(hard || mode_ != 10);
    OP_CLOSE(kOpen, filesOf(type_));
    filesOpen_ = true;
    // Goes by way of the name so that the same path as a user's choice fills the file names and
    // shows the right entries.
    chooseFormat(ExportFormatName(format_));
    const QFont entryFont = KonfigFont(35);
    QPalette window = palette();
    if (const QColor colour = KonfigColour(23); colour.isValid())
        window.setColor(QPalette::Base, colour);
    for (QLineEdit* label : setLabels_) {
        if (label == nullptr) continue;
        label->setFont(entryFont);
        label->setPalette(window);
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{inbox_, outbox_, formats_, filter_, from_, to_})
        w->setFont(entryFont);
    std::string name;
    // Only datePicture_ is used afterwards; the date checks parse and format with it, so it must
    // be set before a date can be entered.
    SetDate(name, datePicture_);
    filterSwitched(false);
    refreshLabels(false);
    topic_->clear();
    savedTopic_.clear();
    // On refusal close() runs closeEvent(), which gives back the busy count and the files but,
    // with registered_ still false, saves no place and tells the browse nothing.
    if (TmCreate(&context_, look.name, kFindGroup) == 0) {
        close();
        return;
    }
    registered_ = true;
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    restoreCursor();
}

// Packs action and set into the one number the services take. Printing passes the scope itself;
// the others pass twice the scope, plus 1 for append or remove. Choice 3 has scope 2: printing
// gives 2, new file or attach gives 4, append or remove gives 5. The last choice, scope 9, gives
// 18 or 19.
int MessageSetWindow::SetCode(int action, int setChoice) {
    if (setChoice < 0 || setChoice > 8) setChoice = 0;
    const int scope = kScopeOfChoice[setChoice];
    if (action == 3) return scope;
    return 2 * scope + (action == 2 || action == 5 ? 1 : 0);
}

int MessageSetWindow::setChoice() const {
    const int id = sets_->checkedId();
    // The group answers -1 when no button is checked; the single message is then taken.
    return id < 0 ? 0 : id;
}

void MessageSetWindow::chooseFormat(const std::string& name) {
    const int code = ExportFormatCode(name);
    // A format that the type does not offer changes nothing, neither the names nor the remembered
    // choice.
    if (!ExportFormatOffered(type_, code)) return;
    format_ = code;
    // Both names are replaced on every choice of format, so names typed earlier are lost; a format
    // with one file leaves out empty.
    std::string in, out;
    switch (code) {
        case 1:
            in = type_ == 2 ? "SaveMail.Txt" : "SaveMsg.Txt";
            break;
        case 2:
            in = "InBox.MBX", out = "OutBox.MBX";
            break;
        case 3:
            if (type_ == 2)
                in = "InBox.MBX", out = "OutBox.MBX";
            else
                in = "SaveMsg.TXT";
            break;
        case 4:
            if (type_ == 2) {
                in = "CISMAIL.IN", out = "CISMAIL.OUT";
            } else {
                in = Mem.Description.str().substr(0, 8);
                // Trailing blanks go before the extension is added: "Cooking tips" is cut to
                // "Cooking ", then trimmed, and gives "Cooking.SAV". For an all-blank name the
                // search finds nothing, npos + 1 wraps to 0, and the whole text is erased, leaving
                // ".SAV".
                in.erase(in.find_last_not_of(' ') + 1);
                in += ".SAV";
            }
            break;
    }
    inbox_->setText(toDisplay(in));
    outbox_->setText(toDisplay(out));
    // A newsgroup's choice is not passed on to the shared store; it holds for this window only.
    if (type_ != 3) ChooseExportFormat(type_, code);
    // Changing the index in code does not send textActivated, so this does not call back into
    // chooseFormat().
    formats_->setCurrentIndex(formats_->findText(toDisplay(ExportFormatName(code))));
    showNames();
}

// Two entries for a mailbox in a format with an in and an out file, one otherwise.
void MessageSetWindow::showNames() {
    // A hidden outbox entry keeps its text, and runAction() reads it all the same.
    const bool two = type_ == 2 && format_ != 1;
    for (QWidget* w : std::initializer_list<QWidget*>{inboxPrompt_, outboxPrompt_, outbox_})
        w->setVisible(two);
}

void MessageSetWindow::nameAccepted(QLineEdit* entry) {
    if (!NameHoldsPath(fromDisplay(entry->text()))) return;
    TellNameHoldsPath();
    entry->clear();
    entry->setFocus();
}

void MessageSetWindow::filterSwitched(bool on) {
    // Switching the filter off discards the dates; switching it on again starts with empty
    // entries.
    if (!on) {
        from_->clear();
        to_->clear();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{fromPrompt_, toPrompt_, from_, to_})
        w->setEnabled(on);
}

// The dates of the filter lie strictly between 1 January 1965 and 1 January 2099.
bool MessageSetWindow::checkFrom() {
    if (!filter_->isChecked()) return true;
    const std::int32_t from = parseDate(fromDisplay(from_->text()), datePicture_);
    if (from > makeDate(1, 1, 1965) && from < makeDate(1, 1, 2099)) {
        // Written back in the window's date picture, so the user sees how the input was
        // understood.
        from_->setText(toDisplay(formatDate(from, datePicture_)));
        return true;
    }
    showMessage("A valid From-date must be entered to apply a date range filter.",
                "Date range filter error");
    from_->setFocus();
    return false;
}

bool MessageSetWindow::checkTo() {
    if (!filter_->isChecked()) return true;
    const std::int32_t to = parseDate(fromDisplay(to_->text()), datePicture_);
    if (!(to > makeDate(1, 1, 1965) && to < makeDate(1, 1, 2099))) {
        showMessage("A valid To-date must be entered to apply a date range filter.",
                    "Date range filter error");
        to_->setFocus();
        return false;
    }
    to_->setText(toDisplay(formatDate(to, datePicture_)));
    const std::int32_t from = parseDate(fromDisplay(from_->text()), datePicture_);
    // Equal dates pass, giving a range of one day. The From date is only compared here; its limits
    // are checked by checkFrom(), which startAction() calls first.
    if (to < from) {
        showMessage("A negative date range cannot be allowed.", "Date range filter error");
        to_->setFocus();
        return false;
    }
    return true;
}

bool MessageSetWindow::startAction() {
    // topicId_ is set only by a successful lookup, so text typed but not yet looked up does not
    // count as a topic.
    if ((action_ == 4 || action_ == 5) && topicId_ == 0) {
        showMessage("No topic selected!", "Selection error");
        return false;
    }
    if (filter_->isChecked() && (!checkFrom() || !checkTo())) return false;
    // True means that the run was posted, not that it has finished or succeeded.
    post(context_.id(), kRunAction);
    return true;
}

void MessageSetWindow::runAction() {
    // The services know two kinds: 2 for a mailbox, 1 for forum and newsgroup alike.
    const int kind = type_ == 2 ? 2 : 1;
    MsgBrowseContext msgContext;
    std::uint32_t current = 0;
    if (kind == 2) {
        current = FetchMailBrowseContext().CurrentId;
    } else {
        msgContext = FetchMsgBrowseContext();
        current = msgContext.CurrentId;
    }
    const int choice = setChoice();
    // Tested at the run because the choice may have been made while another search result was
    // active.
    if (choice == kSearchChoice && !SearchResultIsActive()) {
        showMessage(
            "The search result was made in another database.|Search this database first to "
            "use its result.",
            "Selection error");
        return;
    }
    // Repeats the test of nameAccepted() at the last moment before the names are used, and only
    // for the two copy actions.
    if ((action_ == 1 || action_ == 2) && (NameHoldsPath(fromDisplay(inbox_->text())) ||
                                           NameHoldsPath(fromDisplay(outbox_->text())))) {
        TellNameHoldsPath();
        return;
    }
    const int code = SetCode(action_, choice);
    const bool filter = filter_->isChecked();
    // Without the filter both dates go out as 0, together with a filter flag of 0.
    const std::int32_t from = filter ? parseDate(fromDisplay(from_->text()), datePicture_) : 0;
    const std::int32_t to = filter ? parseDate(fromDisplay(to_->text()), datePicture_) : 0;
    // The argument orders differ: TOPICMSG is handed the To date before the From date and the flag
    // last, while CopyMsg and PrintMsg get flag, From, To.
    if (action_ == 1 || action_ == 2)
        CopyMsg(code, current, kind, fromDisplay(inbox_->text()), fromDisplay(outbox_->text()),
                filter ? 1 : 0, from, to);
    else if (action_ == 3)
        PrintMsg(code, current, kind, filter ? 1 : 0, from, to);
    else
        TOPICMSG(code, current, kind, topicId_, to, from, filter ? 1 : 0);
    // Puts back the message context as it was fetched at the start of the run. The mailbox branch
    // stores nothing.
    if (kind == 1) StoreMsgBrowseContext(msgContext);
}

void MessageSetWindow::lookupTopic(bool always) {
    std::string text = fromDisplay(topic_->text());
    // Changed text no longer belongs to the old id, so the lookup starts without one.
    if (text != savedTopic_) topicId_ = 0;
    std::uint32_t id = topicId_, count = 0;
    if (Lkup1(id, 0, 2, text, always ? 1 : 0, count) == 1) {
        topicId_ = id;
    } else {
        // A lookup that finds or selects nothing empties entry and id together, so startAction()
        // cannot run with a stale topic.
        text.clear();
        topicId_ = 0;
    }
    // Noted as the accepted text, so leaving the entry afterwards does not start another lookup.
    savedTopic_ = text;
    topic_->setText(toDisplay(text));
    // The browse takes the focus back once this turn is over.
    QTimer::singleShot(0, this, [] { PostToBrowse(kBrowseToFront); });
}

void MessageSetWindow::setChoiceEnabled(int position, bool on) {
    const auto i = static_cast<std::size_t>(position);
    setButtons_[i]->setEnabled(on);
    if (setLabels_[i] != nullptr) setLabels_[i]->setEnabled(on);
    // A disabled set must not stay selected, or Start would still run it; the choice falls back to
    // the single message.
    if (!on && setButtons_[i]->isChecked()) setButtons_[0]->setChecked(true);
}

// Reads the browse context and looks up the names to show. With adjustView it also enables the key
// word, topic and search choices by the browse's view; without it those three are left as they
// are. It moves the shared record buffers of the files it reads.
void MessageSetWindow::refreshLabels(bool adjustView) {
    std::string image;
    std::uint8_t view = 0;
    std::uint32_t current = 0, wordId = 0, topicId = 0;
    if (type_ == 2) {
        const MailBrowseContext c = FetchMailBrowseContext();
        image = c.pack();
        view = c.ViewCode, current = c.CurrentId, wordId = c.WordId, topicId = c.TopicId;
    } else {
        const MsgBrowseContext c = FetchMsgBrowseContext();
        image = c.pack();
        view = c.ViewCode, current = c.CurrentId, wordId = c.WordId, topicId = c.TopicId;
    }
    // An unchanged context ends the call here, before any record is read.
    if (haveContext_ && image == lastContext_) return;
    haveContext_ = true;
    lastContext_ = image;
    // Starts empty, so a record that is not found clears its label and does not leave the previous
    // message's name standing.
    std::array<std::string, 9> text;
    bool found = false;
    if (type_ == 2) {
        MAI.file.clear();
        MAI.MAILID = current;
        found = Mail.get(MAI.IdKey);
        if (found) {
            const std::uint32_t fromId = MAI.FROMID, toId = MAI.TOID, pairId = MAI.PAIRID;
            text[1] = personName(fromId);
            text[2] = personName(toId);
            text[3] = personName(pairId);
        }
    } else {
        MSG.file.clear();
        MSG.MSGNUMBER = current;
        found = MsgNmbr.get(MSG.IdKey);
        if (found) {
            const std::uint32_t fromId = MSG.FROMID, toId = MSG.TOID, thread = MSG.THREADNUMBER;
            text[1] = personName(fromId);
            text[2] = personName(toId);
            THR.file.clear();
            THR.THREADNUMBER = thread;
            // The chain runs message, thread, section: without the thread record there is neither
            // heading nor section, and the section is looked up only for a forum.
            if (Threads.get(THR.ThreadKey)) {
                text[3] = THR.HEADING.str();
                SEC.file.clear();
                SEC.SECSYSID = static_cast<std::uint32_t>(THR.SECSYSID);
                if (type_ == 1 && Sections.get(SEC.SysIdKey)) text[4] = SEC.DESCRIPTION.str();
            }
        }
    }
    text[5] = Mem.Description.str();
    if (adjustView) {
        // The view codes of the key word, topic and search-result views of each browse.
        const int keyWordView = type_ == 2 ? 6 : 7;
        // The three views have consecutive codes: 6, 7, 8 in a mailbox and 7, 8, 9 otherwise. View
        // 8 is thus the search result in a mailbox but the topic view in a forum.
        const bool keyWord = view == keyWordView, topic = view == keyWordView + 1,
                   search = view == keyWordView + 2;
        setChoiceEnabled(kKeyWordChoice, keyWord);
        setChoiceEnabled(kTopicChoice, topic);
        setChoiceEnabled(kSearchChoice, search);
        if (keyWord) {
            WOR.file.clear();
            WOR.WORDID = static_cast<std::int32_t>(wordId);
            if (WordList.get(WOR.by_WordId)) text[6] = WOR.THEWORD.str();
        }
        if (topic) {
            // With the buffer cleared and TYPE 2 set, the walk starts at the first code of that
            // type. It reads them in turn and ends at the wanted id or at the first record of
            // another type.
            COD.file.clear();
            COD.TYPE = 2;
            if (Codes.setFrom(COD.ClassKey))
                while (Codes.next() && COD.TYPE == 2)
                    if (COD.ID == topicId) {
                        text[7] = COD.INDEX.str();
                        break;
                    }
        }
    }
    // Labels 6 and 7 are written only with adjustView, since their texts are not looked up
    // otherwise.
    for (std::size_t i = 1; i < 8; ++i)
        if (setLabels_[i] != nullptr && (i < 6 || adjustView))
            setLabels_[i]->setText(toDisplay(text[i]));
}

bool MessageSetWindow::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

bool MessageSetWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == topic_ && e->type() == QEvent::FocusIn)
        savedTopic_ = fromDisplay(topic_->text());
    // The event is only observed and passes on, so the entry still gains its focus as usual.
    return QWidget::eventFilter(watched, e);
}

void MessageSetWindow::closeEvent(QCloseEvent* e) {
    // A second close event skips the clean-up, so the browse is told once and the counts stay
    // balanced.
    if (!closed_) {
        closed_ = true;
        if (registered_) {
            SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
            PostToBrowse(kSetClosed);
            TmDestroy(lookOf(mode_).name);
            registered_ = false;
        }
        if (busy_) BusyWindowClosed();
        busy_ = false;
        if (filesOpen_) OP_CLOSE(kClose, filesOf(type_));
        filesOpen_ = false;
    }
    e->accept();
}

void GROUPPROC() {
    // The window belongs to no owner and deletes itself on close. open() may already have closed
    // it when registration fails, so the pointer should not be used after that call.
    auto* window = new MessageSetWindow();
    window->open();
}

}  // namespace qv
