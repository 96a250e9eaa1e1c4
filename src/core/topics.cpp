// The code form, the code pick list and the code lookup (see topics.h).
#include "core/topics.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <cstring>
#include <limits>

#include "core/filelayer.h"
#include "core/konfigstyle.h"
#include "core/lookup.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/bytestring.h"
#include "runtime/threads.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Limits what can be typed into the form, sets the locator length of the list and cuts the text
// that Lkup1 searches for, so the three agree on 40 characters.
constexpr int kEntryWidth = 40;
constexpr int kFormSlot = 19;  // WindowPos
constexpr int kWaitSeconds = 5;
constexpr int kClassifyReload = 1367;
constexpr std::uint8_t kKeyWord = 1;
constexpr std::uint8_t kTopic = 2;

// The form's title and the accept button's tip, by request.
struct FormTexts {
    const char* title;
    const char* tip;
};
// Read with request - 1 as the index, so the order must stay add, change, delete: request 3 takes
// row 2, " Delete Topic".
constexpr FormTexts kFormTexts[] = {
    {" Add New Topic", " Accept new Topic"},
    {" Update Topic", " Accept updated Topic"},
    {" Delete Topic", " Confirm deletion of Topic"},
};

// Edits the one code that UPDATECODES has prepared in the Codes buffer. It keeps a reference to
// the caller's SaveQueue, so the queue must outlive the form.
class CodeForm : public QDialog {
public:
    // The request must be 1 to 3, which UPDATECODES checks before it builds the form, and
    // COD.INDEX must already hold the text to show.
    CodeForm(int request, SaveQueue& queue, std::string position)
        : request_(request),
          queue_(queue),
          position_(std::move(position)),
          entry_(new QLineEdit(this)),
          accept_(new QPushButton(toDisplay(" OK"), this)) {
        setObjectName("UPDATECODES");
        const FormTexts& t = kFormTexts[request - 1];
        setWindowTitle(toDisplay(t.title));
        entry_->setObjectName("TopicEntry");
        entry_->setMaxLength(kEntryWidth);
        entry_->setFont(KonfigFont(35));
        entry_->setToolTip(toDisplay("Topic"));
        entry_->setText(toDisplay(std::string(clip(COD.INDEX.str()))));
        entry_->setEnabled(request != 3);
        const QFontMetrics metrics(entry_->font());
        // Half the full width is enough as a minimum: 40 / 2 gives room for 20 average characters,
        // and the layout's stretch lets the entry grow.
        entry_->setMinimumWidth(metrics.averageCharWidth() * kEntryWidth / 2);
        accept_->setObjectName("AcceptButton");
        accept_->setToolTip(toDisplay(t.tip));
        accept_->setDefault(true);
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(entry_, 1);
        layout->addWidget(accept_);
        makeDialogWindow(this);
        connect(accept_, &QPushButton::clicked, this, &CodeForm::complete);
        auto* help = new QShortcut(QKeySequence::HelpContents, this);
        connect(help, &QShortcut::activated, this, [] { showHelp("~Topics"); });
    }

    QLineEdit* entry() const { return entry_; }

private:
    void complete();
    bool add();
    bool remove();
    void refocus() {
        entry_->setFocus();
        entry_->selectAll();
    }

    int request_;
    SaveQueue& queue_;
    std::string position_;
    QLineEdit* entry_;
    QPushButton* accept_;
};

// Starts again from the saved image on every attempt, so a first try that failed leaves no
// half-changed fields behind for the second. Only a successful request reaches accept(); the other
// ways out keep the form open, or leave it as remove() closed it.
void CodeForm::complete() {
    // The edit applies to the record as the form read it: the buffer is everybody's.
    const std::string& asRead = queue_.entries.front();
    // The copy is made only when the image is exactly one record long, so memcpy cannot read past
    // the end of the string.
    if (asRead.size() == Codes.recordSize())
        std::memcpy(Codes.record(), asRead.data(), asRead.size());
    if (request_ != 3) COD.INDEX = fromDisplay(entry_->text());
    if (clip(COD.INDEX.str()).empty()) {
        QApplication::beep();
        refocus();
        return;
    }
    bool done = false;
    if (request_ == 1)
        done = add();
    else if (request_ == 2)
        done = SaveRec(Codes, 2, false, queue_, position_) == "OK";
    else if (!remove())
        return;  // closed as cancelled, or kept open
    else
        done = true;
    if (!done) {
        refocus();
        return;
    }
    // Posted after an addition, a change and a deletion alike, and before the form closes. An id
    // of 0 skips the post.
    if (const int classify = TmGetId("Classify"); classify != 0) post(classify, kClassifyReload);
    accept();
}

// Completes the record with a new number, a zero date and a zero count, then adds it. NextNr
// answering 0 ends the attempt before anything is added. Only a key word keeps the two flags its
// caller set; for a topic they are stored as 0.
bool CodeForm::add() {
    const std::uint8_t charCase = COD.CHARCASE, wordOnly = COD.WORDONLY;
    const bool keyWord = COD.TYPE == kKeyWord;
    COD.ID = NextNr();
    if (COD.ID == 0u) return false;
    COD.DATE = 0;
    COD.COUNT = 0;
    COD.CHARCASE = keyWord ? charCase : 0;
    COD.WORDONLY = keyWord ? wordOnly : 0;
    return UppDat(Codes, kOpAdd, kReport) == 1;
}

// The code with all its message links, in one transaction. False with the form still open
// (the transaction could not start, or the code itself could not be deleted), or closed as
// cancelled when a link could not be removed.
bool CodeForm::remove() {
    // Copied first, because the loop below compares each link with it and must not depend on what
    // the record buffer holds by then.
    const std::uint32_t id = COD.ID;
    logout(kWaitSeconds, {&Codes, &SIndex});
    if (TransCheck() != 0) return false;
    SIN.file.clear();
    SIN.ID = id;
    // With the type's largest number as the start value, the position lies before the first link
    // of this code, so the loop meets them all.
    SIN.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();  // the key's message ids descend
    SIndex.setFrom(SIN.IdKey);
    while (SIndex.next() && SIN.ID == id) {
        // No rollback() is called on this path, since kReportAndRollBack asks UppDat for it.
        // reject() then closes the form as cancelled.
        if (UppDat(SIndex, kOpDelete, kReportAndRollBack) != 1) {
            reject();
            return false;
        }
    }
    // The code goes last, after its links. If it cannot be deleted, the explicit rollback brings
    // the links back and the form stays open.
    if (SaveRec(Codes, 3, false, queue_, position_) != "OK") {
        rollback();
        return false;
    }
    commit();
    return TransCheck() == 0;
}

// What a row of the code list keeps besides its cells.
struct CodeRow {
    std::uint32_t id = 0;
    std::uint32_t count = 0;
    std::string text;
};

// Five columns, in the order in which fillRow pushes its cells and in the number that setupFor
// gives. A column added here needs a change in both places.
constexpr const char* kKeyWordFormat =
    "62L(2)|M~Search string~C(0)@s40@45R(2)|M~Indexes~C(0)@N_6@50L(2)|M~Match case~C(0)@S3@"
    "50L(2)|M~Match word~C(0)@S3@30L(2)|M~Updated~C(0)@D17@";
constexpr const char* kTopicFormat = "62L(2)|M~Topic~C(0)@s40@45R(2)|M~Indexes~C(0)@N_6@";

// The key-word list's date column in the chosen date format.
std::string keyWordFormat() {
    std::string format = kKeyWordFormat;
    const char* picture = nullptr;
    switch (KonfigValue(10)) {
        case 2:
            picture = "@d2-";
            break;
        case 6:
            picture = "@d6-";
            break;
        case 10:
            picture = "@d10-";
            break;
        default:
            return format;
    }
    // Replaces the four characters "@D17" and leaves the closing "@": for setting 2 the column's
    // "@D17@" becomes "@d2-@". rfind takes the last match, which is the date column at the end.
    format.replace(format.rfind("@D17"), 4, picture);
    return format;
}

// The codes of `type` (the Codes position kept).
std::uint32_t countCodes(std::uint8_t type) {
    const std::string image(reinterpret_cast<const char*>(Codes.record()), Codes.recordSize());
    const std::string at = Codes.position(COD.ClassKey);
    std::uint32_t n = 0;
    Codes.clear();
    COD.TYPE = type;
    Codes.setFrom(COD.ClassKey);
    while (Codes.next() && COD.TYPE == type) ++n;
    if (!at.empty()) Codes.reset(COD.ClassKey, at);
    // Comes after the reset, because the buffer may hold values a caller has set and not stored,
    // and these must be what remains.
    std::memcpy(Codes.record(), image.data(), image.size());
    return n;
}

// Writes the choice straight into the caller's id, text and count through references, so those
// variables must live until run() has returned.
class CodeList : public PickList {
public:
    CodeList(std::uint8_t type, bool insert, std::uint32_t& id, std::string& text,
             std::uint32_t& count)
        : PickList(Codes, COD.ClassKey, setupFor(type, insert)),
          type_(type),
          id_(id),
          text_(text),
          count_(count) {
        codes_ = countCodes(type);
        retitle(title());
    }

private:
    // Static because it runs while the base class is being constructed, before type_ and the other
    // members exist. The title needs those members, so the constructor sets it afterwards.
    static Setup setupFor(std::uint8_t type, bool insert) {
        Setup s;
        s.name = "GP_CODES";
        const bool words = type == kKeyWord;
        s.helpTopic = words ? "Standard_Word_Indexing" : "Message_classification";
        s.listFormat = words ? keyWordFormat() : kTopicFormat;
        s.placeSlot = words ? 9 : 4;
        s.columnList = words ? 9 : 18;
        s.columns = words ? 5 : 2;
        s.locatorLength = kEntryWidth;
        s.minimumUnits = QSize(189, 66);
        // Fixes the first key part, the type, which rangeValues supplies; the list therefore shows
        // one type, and the locator searches the text within it.
        s.rangeParts = 1;
        if (insert) s.insertText = "&Insert";
        return s;
    }
    std::string title() const {
        return " " + std::string(clip(Mem.Description.str())) +
               (type_ == kKeyWord ? " Key Words [" : " Topics [") + std::to_string(codes_) + "]";
    }
    void fillRow(BrowseRow& row) override {
        const auto& c = view()->engine()->columns();
        CodeRow d{COD.ID, COD.COUNT, std::string(clip(COD.INDEX.str()))};
        row.cells = {{formatCell(c[0], d.text)},
                     {formatCell(c[1], static_cast<std::int64_t>(d.count))}};
        // The number of columns tells the two lists apart: five for key words, two for topics,
        // which have no flags or date to show.
        if (c.size() == 5) {
            row.cells.push_back({formatCell(c[2], COD.CHARCASE != 0 ? "Yes" : "No")});
            row.cells.push_back({formatCell(c[3], COD.WORDONLY != 0 ? "Yes" : "No")});
            row.cells.push_back({formatCell(c[4], static_cast<std::int64_t>(COD.DATE.get()))});
        }
        row.data = d;
    }
    void rangeValues() override { COD.TYPE = type_; }
    // Takes the values from the Codes buffer and not from the row, so the chosen record must be
    // the current one when this is called.
    void chosen(const BrowseRow&) override {
        text_ = clip(COD.INDEX.str());
        id_ = COD.ID;
        count_ = COD.COUNT;
    }
    void locate(const std::string& text) override {
        COD.TYPE = type_;
        COD.INDEX = text;
    }
    bool insert() override {
        Codes.clear();
        COD.TYPE = kTopic;  // the list's own additions are always topics
        GlobalRequest = 1;
        UPDATECODES();
        if (GlobalResponse != 1) return false;
        ++codes_;
        retitle(title());
        return true;
    }

    std::uint8_t type_;
    std::uint32_t& id_;
    std::string& text_;
    std::uint32_t& count_;
    std::uint32_t codes_ = 0;
};

}  // namespace

void UPDATECODES() {
    // The request is taken and cleared at once, and the answer preset to 2, so that an early
    // return already means cancelled.
    const int request = GlobalRequest;
    GlobalRequest = 0;
    GlobalResponse = 2;
    if (request < 1 || request > 3) return;
    OP_CLOSE(kOpen, 8, 9);
    SaveQueue queue;
    GlobalRequest = request;
    // This first call, with true, fills the queue and gives the position; the form hands both back
    // to SaveRec when it changes or deletes the record.
    const std::string position = SaveRec(Codes, request, true, queue);
    GlobalRequest = 0;
    std::uint8_t response = 2;
    {
        // The inner block destroys the form before the files are closed and the answer is set. The
        // window place is saved while the form still exists, whether it was accepted or not.
        CodeForm form(request, queue, position);
        RestoreWindowPlace(&form, PlaceStore::First, kFormSlot);
        if (form.exec() == QDialog::Accepted) response = 1;
        SaveWindowPlace(&form, PlaceStore::First, kFormSlot);
    }
    OP_CLOSE(kClose, 8, 9);
    GlobalResponse = response;
}

std::uint8_t GP_CODES(std::uint32_t& id, std::uint8_t type, std::string& text, std::uint32_t& count,
                      std::uint8_t insert) {
    CodeList list(type, insert != 0, id, text, count);
    return list.run();
}

std::uint8_t Lkup1(std::uint32_t& id, std::uint8_t insert, std::uint8_t type, std::string& text,
                   std::uint8_t list, std::uint32_t& count) {
    OP_CLOSE(kOpen, 1);
    LookupSource source;
    source.file = &Codes;
    source.key = COD.ClassKey;
    source.seek = [type](const std::string& typed) {
        COD.TYPE = type;
        COD.INDEX = typed;
    };
    source.display = [] { return COD.INDEX.str(); };
    // A search past the last code of a type lands on the next type, so the found record has to be
    // tested before it counts as a match.
    source.belongs = [type] { return COD.TYPE == type; };
    source.together = true;
    source.fill = [&] {
        text = clip(COD.INDEX.str());
        id = COD.ID;
        count = COD.COUNT;
    };
    source.pickList = [&] { return GP_CODES(id, type, text, count, insert); };
    source.listFlag = list != 0;
    // Only the first 40 characters are searched for: a text of 45 loses its last five. The lambdas
    // capture this function's variables by reference, so `source` must not be used after it
    // returns.
    const std::uint8_t result = RunLookup(text.substr(0, kEntryWidth), source);
    OP_CLOSE(kClose, 1);
    return result;
}

}  // namespace qv
