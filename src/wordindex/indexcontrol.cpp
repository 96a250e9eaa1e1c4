// The index state check and the index control window (see indexcontrol.h).
#include "wordindex/indexcontrol.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "core/filelayer.h"
#include "core/konfigstyle.h"
#include "core/menutext.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "core/utility.h"
#include "dictionary/dictionary.h"
#include "import/taskrun.h"
#include "runtime/messages.h"
#include "runtime/windows.h"
#include "wordindex/indexer.h"

namespace qv {
namespace {

// Works out how far the current database is indexed and runs the indexer to match, from buttons or
// unattended. WSIndexFixup settles the state by a quick look past the resume position or by
// recountIndex, then saves the Forums record. IndexControl::open must read that record first,
// because the check and the indexer both work on the shared Forums buffer. In a scheduled run
// (Mem.DoTask 2) the window stays hidden and tick starts the indexer; otherwise startRun does.
// Closing leads to finishWindow, which passes on the result and lets the files go.
constexpr const char* kName = "AutoIndex";
constexpr const char* kGroup = "NotToolsGroup";
constexpr int kWatchSlot = 1;
constexpr std::size_t kInstructions = 1500;
constexpr int kDatabaseChanged = 1298;

IndexStepReport& stepReport() {
    static IndexStepReport report;
    return report;
}

// Keeps the Forums buffer (the caller's fields) across the hold that reads the record again.
void writeForumsBack() {
    // The image is taken before HoldRec, whose read puts the stored record over the buffer.
    // Copying it back makes UppDat write the caller's values and not the old ones. FOR.ID must
    // already name the database, as the hold goes by key.
    const std::vector<std::uint8_t> image(FOR.file.record(),
                                          FOR.file.record() + FOR.file.recordSize());
    if (HoldRec(Forums, FOR.ForumKey, 1, 1)) {
        std::copy(image.begin(), image.end(), FOR.file.record());
        UppDat(Forums, kOpChange, kReport);
    } else {
        std::copy(image.begin(), image.end(), FOR.file.record());
    }
}

// Any PUR record gives true, so copies left by a cleanup that stopped halfway count as well as
// marks.
bool purHasRecords() {
    OP_CLOSE(kOpen, 33);
    const bool marks = PUR.file.records() > 0;
    OP_CLOSE(kClose, 33);
    return marks;
}

// The MsgText records after `record` in file order (the record itself not counted).
std::int64_t recordsAfter(std::int64_t record) {
    std::int64_t n = 0;
    if (!MsgText.reset(-1, RecordPositionString(record))) return 0;
    // The first read after the reset may give the starting record itself, which must not be
    // counted; a different record there is already one after it.
    if (MsgText.next() && MsgText.pointer() != record) ++n;
    while (MsgText.next()) ++n;
    return n;
}

// The resume position is the message of the most recently added MasIdx records (the file
// keeps its append order, the cleanup's copy included) that is still in MsgText.
std::uint8_t recountIndex(ULongField resume, ULongField count) {
    // The answer for no usable index is set first and stands, with state 1, when no message in
    // MasIdx is still in MsgText.
    resume = kNoPosition;
    count = 0u;
    MasIdx.lock(1);
    MsgText.lock(1);
    std::int64_t found = 0;
    if (MasIdx.set(-1)) {
        std::uint32_t last = 0;
        bool first = true;
        while (found == 0 && MasIdx.previous()) {
            const std::uint32_t number = MAS.SYSID;
            // Records of one message often stand side by side, so a repeated number is looked up
            // once. With 7, 9, 9, 9 at the file's end and message 9 gone, 9 is tried once and then
            // 7. Without the first flag, the initial 0 in last could pass for a number already
            // tried.
            if (!first && number == last) continue;
            first = false;
            last = number;
            TXT.MSGNUMBER = number;
            if (MsgText.get(TXT.IdKey)) found = MsgText.pointer();
        }
    }
    std::uint8_t state = 1;
    if (found != 0) {
        const std::int64_t after = recordsAfter(found);
        resume = StoredPosition(found);
        // Messages up to and including the resume message count as indexed: 1,000 messages with 40
        // after it give 960 and state 0. With none after it, PUR decides between 2 and 99.
        count = static_cast<std::uint32_t>(std::max<std::int64_t>(0, MsgText.records() - after));
        state = after > 0 ? 0 : purHasRecords() ? 2 : 99;
    }
    MsgText.unlock();
    MasIdx.unlock();
    return state;
}

}  // namespace

std::string IndexStateText(std::uint8_t state) {
    switch (state) {
        case 1:
            return "Full indexing needed!";
        case 99:
            return "No indexing needed!";
        default:
            return "Partial indexing recommended!";
    }
}

void setIndexStepReport(IndexStepReport report) {
    stepReport() = std::move(report);
}

// An empty MsgText gives 99 and an empty MasIdx gives 1 without a recount, even when one is asked
// for. Otherwise the stored fields are kept if they still fit, which saves reading back through
// MasIdx. Every path ends in writeForumsBack, so FOR.ID must be right on entry.
void WSIndexFixup(std::uint8_t& state, ULongField resume, ULongField count, std::uint8_t quick,
                  std::uint8_t recount) {
    OP_CLOSE(kOpen, 4, 29);
    const std::int64_t records = MsgText.records();
    if (records == 0) {
        resume = kNoPosition;
        count = 0u;
        state = 99;
    } else if (MasIdx.records() == 0) {
        resume = kNoPosition;
        count = 0u;
        state = 1;
    } else {
        const std::int64_t at = RecordOfPosition(resume.get());
        const bool readable = at != 0 && MsgText.getPosition(RecordPositionString(at));
        // Besides an unreadable resume message, a count below half the messages starts a recount:
        // with 5 messages the limit is 2.5, so 2 is too few and 3 is enough.
        if (!readable || static_cast<double>(count.get()) < static_cast<double>(records) / 2 ||
            (quick == 0 && recount == 1)) {
            state = recountIndex(resume, count);
        } else {
            MsgText.reset(-1, RecordPositionString(at));
            // This read takes the resume message itself; the one after it shows whether a later
            // message is waiting.
            MsgText.next();
            state = MsgText.next() ? 0 : purHasRecords() ? 2 : 99;
        }
    }
    OP_CLOSE(kClose, 4, 29);
    writeForumsBack();
}

IndexControl::IndexControl() {
    setObjectName(kName);
    setAttribute(Qt::WA_DeleteOnClose);
    context_.setWindow(this);
    instructions_ = new QTextEdit(this);
    instructions_->setReadOnly(true);
    instructions_->setObjectName("Instructions");
    // The recommendation is a read-only entry field, in the entries' font.
    recommendation_ = new QLineEdit(this);
    recommendation_->setObjectName("Recommendation");
    recommendation_->setReadOnly(true);
    recommendation_->setFocusPolicy(Qt::NoFocus);
    recommendation_->setAlignment(Qt::AlignCenter);
    partial_ = new QPushButton(toDisplay("&Partial"), this);
    full_ = new QPushButton(toDisplay("&Full"), this);
    recount_ = new QPushButton(toDisplay("&Recount"), this);
    cancel_ = new QPushButton(toDisplay("&Cancel"), this);
    partial_->setObjectName("Partial");
    full_->setObjectName("Full");
    recount_->setObjectName("Recount");
    cancel_->setObjectName("Cancel");
    // showState enables this button in states 0 and 2 only, so the state can serve directly as the
    // indexer's mode.
    connect(partial_, &QPushButton::clicked, this, [this] { startRun(state_); });
    connect(full_, &QPushButton::clicked, this, [this] { startRun(1); });
    connect(recount_, &QPushButton::clicked, this, [this] { doRecount(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { placeCarrier(this)->close(); });
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {partial_, full_, recount_, cancel_}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(instructions_, 1);
    layout->addWidget(recommendation_);
    layout->addLayout(buttons);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

IndexControl::~IndexControl() {
    finishWindow();
}

void IndexControl::open() {
    OP_CLOSE(kOpen, 2, 4);
    filesOpen_ = true;
    instructions_->setPlainText(toDisplay(GetMenuText(15).substr(0, kInstructions)));
    recommendation_->setFont(KonfigFont(35));
    const QColor window = KonfigColour(23);
    if (window.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, window);
        setPalette(p);
        setAutoFillBackground(true);
    }
    resize(520, 360);
    FOR.ID = Mem.ForumNumber;
    if (!Forums.get(FOR.ForumKey)) {
        if (Mem.DoTask != 2)
            showMessage("Unable to read forum data!|Indexing not possible now.", "Disk Error");
        result_ = 2;
        placeCarrier(this)->close();
        return;
    }
    const char* kind = Mem.ForumType == 1   ? " Indexing of Forum database ["
                       : Mem.ForumType == 2 ? " Indexing of Mail database ["
                                            : " Indexing of Newsgroup database [";
    setWindowTitle(toDisplay(kind + Mem.Description.str() + "]"));
    WSIndexFixup(state_, FOR.LASTMSGID, FOR.RECSLASTTIME, 1, 0);
    showState();
    registered_ = TmCreate(&context_, kName, kGroup) != 0;
    if (!registered_) {
        placeCarrier(this)->close();
        return;
    }
    if (Mem.DoTask == 2) {
        // The run is only prepared here. The zero-interval timer starts it from the event loop, so
        // open returns first, and the window is not shown on this path.
        mode_ = state_;
        NextTask(12);
        phase_ = 1;
        timer_.start();
        return;
    }
    show();
    partial_->setFocus();
    if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

void IndexControl::showState() {
    partial_->setEnabled(state_ == 0 || state_ == 2);
    full_->setEnabled(true);
    if (state_ == 99) result_ = 1;
    recommendation_->setText(toDisplay(IndexStateText(state_)));
}

void IndexControl::startRun(std::int32_t mode) {
    NextTask(12);
    hide();
    runIndexer(mode);
}

void IndexControl::runIndexer(std::int32_t mode) {
    StartStop(1, kWatchSlot);
    IndexingInProgress = 1;
    std::int32_t speed = KonfigValue(28);
    if (speed < 1 || speed > 7) speed = 4;
    result_ = INDEXFILE1(mode, speed, FOR.LASTMSGID, Mem.ForumNumber, Mem.ForumType,
                         FOR.WORDLISTINDEXNEEDSUPDATE, FOR.RECSLASTTIME);
    // writeForumsBack finds the record by FOR.ID, so it is set again here; the resume position,
    // the count and the key flag held in the buffer after the run are saved with it.
    FOR.ID = Mem.ForumNumber;
    writeForumsBack();
    if (seconds_ == 0) seconds_ = StartStop(2, kWatchSlot);
    IndexingInProgress = 0;
    phase_ = 3;
    placeCarrier(this)->close();
}

void IndexControl::doRecount() {
    FOR.ID = Mem.ForumNumber;
    if (!Forums.get(FOR.ForumKey)) {
        if (Mem.DoTask != 2)
            showMessage("Unable to read forum data!|Recount not possible now.", "Disk Error");
        placeCarrier(this)->close();
        return;
    }
    // Set before the check, because WSIndexFixup ends by writing the whole buffer and so saves
    // this flag too.
    FOR.WORDLISTINDEXNEEDSUPDATE = 1;
    Mem.WordListIndexNeedsUpdate = 1;
    WSIndexFixup(state_, FOR.LASTMSGID, FOR.RECSLASTTIME, 0, 1);
    showState();
    showMessage(IndexStateText(state_), "Recommended Action", Icon::Information);
}

void IndexControl::tick() {
    if (phase_ == 1) {
        timer_.stop();
        if (state_ == 99) {
            result_ = 1;
            seconds_ = 0;
            phase_ = 3;
            placeCarrier(this)->close();
            return;
        }
        phase_ = 2;
        runIndexer(mode_);
        return;
    }
    if (phase_ == 3) placeCarrier(this)->close();
}

// Closing: the report of a scheduled step, the frame told, the files let go. Runs once.
void IndexControl::finishWindow() {
    // Both closeEvent and the destructor come here, so the flag keeps the report, the posts and
    // the file closing from happening twice.
    if (finished_) return;
    finished_ = true;
    if (registered_) TmDestroy(kName);
    registered_ = false;
    timer_.stop();
    if (Mem.DoTask == 2) {
        const std::uint8_t next =
            stepReport() ? stepReport()(result_, seconds_, kIndexStep, Mem.ForumNumber)
                         : CleanUp(4, 0, nullptr, seconds_, result_, kIndexStep, Mem.ForumNumber);
        if (const int event = StepEvent(next); event != 0) post(kFrameThread, event);
    }
    if (Mem.DoTask == 0) post(kFrameThread, kDatabaseChanged);
    NextTask(14);
    if (filesOpen_) OP_CLOSE(kClose, 2, 4);
    filesOpen_ = false;
}

bool IndexControl::event(QEvent* e) {
    if (windowKeyEvent(this, e, "")) return true;
    return QDialog::event(e);
}

void IndexControl::closeEvent(QCloseEvent* e) {
    finishWindow();
    QDialog::closeEvent(e);
}

// The window deletes itself on closing (WA_DeleteOnClose), and open may already close it on a
// failure, so no pointer is kept.
void StartIndexControl() {
    (new IndexControl)->open();
}

}  // namespace qv
