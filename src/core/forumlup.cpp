// The database lookup, its pick list and the forum form (see forumlup.h).
#include "core/forumlup.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <limits>

#include "core/busywindows.h"
#include "core/databases.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/konfigstyle.h"
#include "core/lookup.h"
#include "core/mailbox.h"
#include "core/mailboxcreate.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Completes a typed database name to a record of Forums, offers a pick list when that is needed,
// and adds new forum databases. ForumLup opens the files and gives RunLookup a set of callbacks,
// one of which runs ForumList through GP_FORUM; inserting there leads to ADDFORUM and its
// ForumForm. These steps share the record buffer FOR, so each one reads or overwrites what the
// step before it left there. Requests and answers of the add form travel in GlobalRequest and
// GlobalResponse.
constexpr const char* kHelpTopic = "~Using_the_ImportWizard_to_import";
constexpr int kNameWidth = 20;  // the form's entry, @s20
constexpr int kFormSlot = 21;   // WindowPos
// Describes five columns, in the order of the cells in fillRow; the column count in setupFor has
// to agree with it.
constexpr const char* kListFormat =
    "90L(2)|M~Database~L(2)@s30@45L(2)|M~Directory~L(2)@s30@35R(2)|M~Msg~C(0)@n_6@"
    "45L(2)|M~Counted~C(0)@s3@45L(2)|M~Import~C(0)@s3@";
// The values are positions in the tabs list of setupFor, so both must keep the same order.
enum Tab { kByName = 0, kByDirectory = 1 };

// A dialog with one entry that closes as accepted after complete has stored the database. The
// child widgets have the form as parent, and Qt deletes them with it.
class ForumForm : public QDialog {
public:
    explicit ForumForm(SaveQueue& queue)
        : queue_(queue), entry_(new QLineEdit(this)), ok_(new QPushButton(toDisplay(" OK"), this)) {
        setObjectName("ADDFORUM");
        setWindowTitle(toDisplay(" Add New Forum"));
        entry_->setObjectName("ForumName");
        entry_->setMaxLength(kNameWidth);
        entry_->setFont(KonfigFont(35));
        entry_->setToolTip(toDisplay("Forum name"));
        const QFontMetrics metrics(entry_->font());
        // Room for 20 characters of average width plus two spaces of margin; wider text scrolls in
        // the entry.
        entry_->setMinimumWidth(metrics.averageCharWidth() * kNameWidth +
                                metrics.horizontalAdvance(QLatin1Char(' ')) * 2);
        ok_->setObjectName("OkButton");
        ok_->setToolTip(toDisplay("Save new Forum"));
        // Enter in the entry field presses this button and so runs complete.
        ok_->setDefault(true);
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(entry_, 1);
        layout->addWidget(ok_);
        makeDialogWindow(this);
        // Connected to complete and not straight to accept, so that a blank or refused name can
        // keep the form open.
        connect(ok_, &QPushButton::clicked, this, &ForumForm::complete);
        auto* help = new QShortcut(QKeySequence::HelpContents, this);
        connect(help, &QShortcut::activated, this, [] { showHelp(kHelpTopic); });
    }

private:
    void complete();

    SaveQueue& queue_;
    QLineEdit* entry_;
    QPushButton* ok_;
};

// Checks the name, stores the record, makes the folder and makes the new database the active one,
// in that order. Each early return skips accept, so the user can correct the name and try again.
void ForumForm::complete() {
    const std::string name(clip(fromDisplay(entry_->text())));
    if (name.empty()) {
        QApplication::beep();
        entry_->setFocus();
        return;
    }
    // Taken now, not when the list opened: an import may have added a database meanwhile.
    const std::uint32_t dirNumber = NextFreeDirNumber();
    Forums.clear();
    FOR.DESCRIPTION = name;
    FOR.ID = NextNr();
    FOR.DIRNUMBER = dirNumber;
    FOR.CREATED = today();
    FOR.TYPE = 1;
    FOR.WORDLISTINDEXNEEDSUPDATE = 1;
    // An ID of 0 counts as failure, and the short-circuit then skips the add. The text is selected
    // afterwards so that typing replaces the refused name.
    if (FOR.ID == 0u || UppDat(Forums, kOpAdd, kReport) != 1) {
        entry_->setFocus();
        entry_->selectAll();
        return;
    }
    const std::string dirName = "F" + std::to_string(dirNumber);
    // Comes after the record is stored, so a refused name leaves no empty folder behind. The
    // result is not tested because ExistPath returns 0 even when it has just created the folder; a
    // failed creation ends the program there.
    ExistPath(3, (std::filesystem::path(Mem.FileDir.str()) / dirName).string());
    // Must precede UpdREF: FileNrPath builds database paths from Mem.Dirnamn, and the description
    // record belongs in the new folder. The new database stays the active one after the form
    // closes.
    Mem.Dirnamn = dirName;
    UpdREF(kReport);
    accept();
}

struct ForumRow {
    std::uint32_t id = 0;
    std::uint8_t noImport = 0;
};

// The pick list proper. PickList drives it through the overrides below, which exchange data with
// it mainly through the FOR buffer.
class ForumList : public PickList {
public:
    // wanted_ keeps a copy of the type because type_ refers to the caller's variable, which chosen
    // overwrites.
    ForumList(bool filter, std::uint32_t& id, std::string& name, std::uint8_t& type)
        : PickList(Forums, FOR.AlphaKey, setupFor(filter, type)),
          filter_(filter),
          wanted_(type),
          id_(id),
          name_(name),
          type_(type) {
        if (filter && (type == 1 || type == 2))
            view()->list()->setStatusTip(
                toDisplay(type == 1 ? "List of Forum databases" : "List of mail databases"));
        view()->list()->setToolTip(toDisplay("List of Forums"));
        // setupFor gives an insert text just with the filter on, hence the test for a missing
        // button.
        if (insertButton() != nullptr) insertButton()->setToolTip(toDisplay("Add a new Forum"));
    }

private:
    // Static because it runs while the base class is being constructed, before the members of
    // ForumList exist; it gets what it needs as parameters.
    static Setup setupFor(bool filter, std::uint8_t type) {
        Setup s;
        s.name = "GP_FORUM";
        if (!filter)
            s.title = " Database Selection [" + std::to_string(Forums.records()) + "]";
        else if (type == 2)
            s.title = " Mail Database Selection ";
        else
            s.title = " Forum Database Selection ";
        s.helpTopic = kHelpTopic;
        s.listFormat = kListFormat;
        s.placeSlot = 7;
        s.columnList = 7;
        s.columns = 5;
        s.locatorLength = 30;
        s.tabs = {"By Database Name", "By Directory Name"};
        s.minimumUnits = QSize(180, 85);
        if (filter) s.insertText = "&Insert";
        return s;
    }
    bool accepts() override { return !filter_ || FOR.TYPE == wanted_; }
    int keyOfTab(int t) const override { return t == kByDirectory ? FOR.DirKey : FOR.AlphaKey; }
    // Both flags are shown inverted: a NOIMPORT of 0 reads "Yes" under Import, and a COUNTFLAG of
    // 0 reads "Yes" under Counted. A DIRNUMBER of 12 is shown as F12.
    void fillRow(BrowseRow& row) override {
        const auto& c = view()->engine()->columns();
        row.cells = {
            {formatCell(c[0], std::string(clip(FOR.DESCRIPTION.str())))},
            {formatCell(c[1], "F" + std::to_string(FOR.DIRNUMBER.get()))},
            {formatCell(c[2], static_cast<std::int64_t>(FOR.MSGCOUNT.get()))},
            {formatCell(c[3], FOR.COUNTFLAG == 0 ? "Yes" : "No")},
            {formatCell(c[4], FOR.NOIMPORT == 0 ? "Yes" : "No")},
        };
        row.data = ForumRow{FOR.ID, FOR.NOIMPORT};
    }
    // Ignores the row and reads FOR, so the chosen record must be in the buffer when this is
    // called.
    void chosen(const BrowseRow&) override {
        name_ = clip(FOR.DESCRIPTION.str());
        id_ = FOR.ID;
        type_ = FOR.TYPE;
    }
    // Puts the typed text into the field that the current tab is sorted by; on the directory tab
    // "f12" becomes the number 12.
    void locate(const std::string& text) override {
        if (tab() == kByDirectory)
            FOR.DIRNUMBER = DirNumberOf(text);
        else
            FOR.DESCRIPTION = text;
    }
    void menu(int row, const QPoint& at) override {
        QMenu popup(this);
        popup.setObjectName("GP_FORUMPopup");
        QAction* allow = popup.addAction(toDisplay("Allow import"));
        popup.addAction(toDisplay("Disallow import"));
        // Saved before the menu opens, because exec runs a nested event loop in which the rows may
        // change.
        const std::string position = view()->engine()->row(row).position;
        QPointer<ForumList> self(this);
        QAction* picked = popup.exec(at);
        if (self.isNull() || picked == nullptr) return;
        const std::uint8_t noImport = picked == allow ? 0 : 1;
        // Gets the record again by its saved position, so the comparison below uses the stored
        // flag and not the one shown in the list.
        if (HoldRec(Forums, -1, 0, 1, position) != 1) return;
        // Nothing to change, so the held record is let go without a write.
        if (FOR.NOIMPORT == noImport) {
            Forums.release();
            return;
        }
        FOR.NOIMPORT = noImport;
        UppDat(Forums, kOpChange, kReport);
        view()->engine()->refresh();
    }
    // Returns true when a database was added. The request of 1 asks for an add; ADDFORUM reads it
    // and shows no form for any other value.
    bool insert() override {
        Forums.clear();
        GlobalRequest = 1;
        if (filter_ && wanted_ == 2) {
            // The MailBox form takes its folder when it saves, as ADDFORUM does.
            std::uint32_t next = 1;
            return UpDateBox(next) == 1;
        }
        ADDFORUM();
        return GlobalResponse == 1;
    }

    bool filter_;
    std::uint8_t wanted_;
    // These three refer to the caller's variables, which must outlive the list. They are written
    // in chosen alone, so leaving the list without a choice keeps them as they were.
    std::uint32_t& id_;
    std::string& name_;
    std::uint8_t& type_;
};

}  // namespace

// Stops at the first character that is not a digit: "F12x" gives 12, while "F", "abc" and an empty
// text give 0.
std::uint32_t DirNumberOf(const std::string& text) {
    std::size_t i = !text.empty() && (text[0] == 'F' || text[0] == 'f') ? 1 : 0;
    std::uint64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Capped after each digit, so n times 10 plus 9 fits in 64 bits however long the text is.
        // "F4294967296" gives 4294967295.
        n = std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max());
    }
    return static_cast<std::uint32_t>(n);
}

// Takes the request out of GlobalRequest at once, so that calls made in between do not see it, and
// puts it back just for SaveRec.
void ADDFORUM() {
    const int request = GlobalRequest;
    GlobalRequest = 0;
    BusyWindowOpened();
    Forums.clear();
    SaveQueue queue;
    GlobalRequest = request;
    SaveRec(Forums, request, true, queue);
    GlobalRequest = 0;
    std::uint8_t response = 2;
    {
        // The inner block destroys the form before the busy window is reported closed.
        ForumForm form(queue);
        RestoreWindowPlace(&form, PlaceStore::First, kFormSlot);
        if (request != 1)
            response = 1;  // nothing to write
        else if (form.exec() == QDialog::Accepted)
            response = 1;
        // Runs after a cancel too, so the window place is kept either way.
        SaveWindowPlace(&form, PlaceStore::First, kFormSlot);
    }
    BusyWindowClosed();
    // Set last, so that nothing run from the form can replace the answer.
    GlobalResponse = response;
}

// Filters when typeFilter is exactly 1. The type passed in is then the one wanted, and a choice
// writes the type of the chosen record back to it.
std::uint8_t GP_FORUM(std::uint8_t typeFilter, std::uint32_t& id, std::string& name,
                      std::uint8_t& type) {
    ForumList list(typeFilter == 1, id, name, type);
    return list.run();
}

std::uint8_t ForumLup(std::uint32_t& id, std::string& name, std::uint8_t typeFilter,
                      std::uint8_t list, std::uint8_t& type) {
    // Paired with the kClose at the end, which names the same two files; a return added in between
    // would leave their use counts raised.
    OP_CLOSE(kOpen, 2, 8);
    const bool filter = typeFilter == 1;
    // Copied because the pick list can write to type while the lookup still tests records against
    // the wanted value.
    const std::uint8_t wanted = type;
    LookupSource source;
    source.file = &Forums;
    source.key = FOR.AlphaKey;
    // Places the typed text in the description, the field the lookup's key searches by.
    source.seek = [](const std::string& typed) { FOR.DESCRIPTION = typed; };
    source.display = [] { return FOR.DESCRIPTION.str(); };
    // Left unset without the filter, so databases of each type can match.
    if (filter) source.belongs = [wanted] { return FOR.TYPE == wanted; };
    source.fill = [&] {
        name = clip(FOR.DESCRIPTION.str());
        id = FOR.ID;
        // With the filter on, a matching record already has the type the caller passed.
        if (!filter) type = FOR.TYPE;
    };
    // Runs inside RunLookup, while the files are still open, and starts from the record that the
    // lookup left in FOR.
    source.pickList = [&] { return GP_FORUM(typeFilter, id, name, type); };
    source.listFlag = list != 0;
    const std::uint8_t result = RunLookup(name, source);
    OP_CLOSE(kClose, 2, 8);
    return result;
}

}  // namespace qv
