// The task log and its window (see tasklog.h).
#include "import/tasklog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/konfigstyle.h"
#include "core/recordservices.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/taskmonitor.h"
#include "import/taskrun.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Writes one text entry for a finished task run and shows the collected log in a window.
// WriteTaskLog builds all lines in memory from the run's task image, the import definitions and
// the housekeeping steps, appends them, and only then corrects the stored task, because that
// depends on whether the writing worked. The window reads the same file on its own as plain bytes,
// shows a copy taken when it opens, and removes the file only while closing.
constexpr const char* kName = "ShowLog";
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kTitle = " Task Log";
constexpr const char* kHelpTopic = "~Task_Log";
constexpr int kPlaceSlot = 17;  // WindowPos2
constexpr std::size_t kShownCharacters = 64000;

// The result and time texts of a definition or a step.
std::string resultText(std::uint8_t result) {
    switch (result) {
        case 1:
            return "Result: No errors";
        case 2:
            return "Result: Errors reported";
        case kStepNotAvailable:
            return "Result: Not available";
        default:
            return "Result: Batch not run";
    }
}

std::string timeText(std::uint8_t result, std::int32_t seconds) {
    // Only a run without errors shows its time; the other results leave the text empty.
    if (result != 1) return {};
    // The number may come padded on the left: 42 in six places becomes "Time: 42 s". The min keeps
    // substr in range if no digit is found, where npos would throw.
    const std::string n = formatNumber(seconds, "@N6");
    return "Time: " + n.substr(std::min(n.find_first_not_of(' '), n.size())) + " s";
}

std::string stepName(std::uint8_t step) {
    switch (step) {
        case kPurgeStep:
            return "Purging Messages";
        case kIndexStep:
            return "Indexing Words";
        case kCountStep:
            return "Counting";
        case kMergeStep:
            return "Merging Duplicates";
        default:
            return {};
    }
}

std::string line(std::string_view name, std::uint8_t result, std::int32_t seconds) {
    return " " + std::string(clip(name)) + " " + resultText(result) + " " +
           timeText(result, seconds);
}

// The entry's lines after its heading, from the task's definition records and the run's steps.
std::vector<std::string> entryBody(std::uint32_t task) {
    std::vector<std::string> lines{"Import procedures:"};
    OP_CLOSE(kOpen, 34, 35, 2);
    TIM.file.clear();
    // Batch 0 sets the start before the task's first definition; the loop ends at the first record
    // of another task.
    TIM.TASKID = task;
    TIM.BATCHID = 0;
    if (TIM.file.setFrom(TIM.TASKKEY)) {
        while (TIM.file.next() && TIM.TASKID == task) {
            BAT.file.clear();
            BAT.ID = TIM.BATCHID.get();
            // A definition deleted meanwhile leaves its line without a name.
            if (!BAT.file.get(BAT.IDKEY)) BAT.file.clear();
            // Without a time the line ends in a blank, which is clipped before a refusal reason is
            // joined to it.
            std::string text = line(BAT.DESCRIPTION.view(), TIM.RESULTCODE, TIM.EVENTTIME);
            // A definition refused without a box tells why here.
            if (const std::string why = RunFailureReason(TIM.BATCHID.get()); !why.empty())
                text = std::string(clip(text)) + " " + why;
            lines.push_back(text);
        }
    }
    lines.push_back("Cleanup procedures:");
    for (const TaskStep& s : RunSteps()) {
        FOR.file.clear();
        FOR.ID = s.database;
        // A database that is gone leaves its name empty, so the line reads "/Counting", for
        // example.
        if (!Forums.get(FOR.ForumKey)) FOR.file.clear();
        lines.push_back(line(std::string(clip(FOR.DESCRIPTION.view())) + "/" + stepName(s.step),
                             s.result, s.seconds));
    }
    OP_CLOSE(kClose, 34, 35, 2);
    return lines;
}

// The log is written through a text-line file of its own: the shared one may be in use by an
// export, and its lines must not end up there.
bool appendEntry(const std::vector<std::string>& lines) {
    DataFile log(EXP.file.decl());
    log.setName(TaskLogPath());
    std::error_code ec;
    // If the check itself fails, exists gives false without throwing, and creating the file
    // decides.
    if (!std::filesystem::exists(log.name(), ec) && !log.create(DataFile::CreateMode::IfMissing))
        return false;
    if (!log.open(Access::DenyWrite)) return false;
    bool written = true;
    for (const std::string& text : lines) {
        log.clear();
        StrField(log.fieldData("LINE"), log.recordSize()) = text;
        // A failed line does not stop the rest, so a false result can still leave part of the
        // entry in the log.
        if (!log.add()) written = false;
    }
    if (!log.close()) written = false;
    return written;
}

// The stored task after the entry: deactivated after a failed run, marked as having errors when
// its entry could not be written.
void markTask(std::uint32_t task, bool failed, bool logged) {
    // The usual case, a good run with its entry written, leaves the stored record untouched.
    if (!failed && logged) return;
    OP_CLOSE(kOpen, 26);
    TAS.file.clear();
    TAS.ID = task;
    // Works on the stored task found by its ID, not on the run's image, so other fields keep what
    // was stored meanwhile. If the record cannot be held, nothing is changed.
    if (HoldRec(TAS.file, TAS.IDKEY, 1, 1)) {
        if (failed) {
            TAS.ACTIVE = 0;
            // A stamp of today or yesterday makes an active task due, so a stamp left here would
            // start the task again as soon as the user reactivates it.
            TAS.RUNNOWDATE = 0;
            TAS.RUNNOWTIME = 0;
        }
        if (!logged) TAS.RESULTCODE = 2;
        UppDat(TAS.file, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 26);
}

// The runtime's stop box: the user may end the program here, or go on.
void stopBox(const std::string& text) {
    if (showMessage(text, "Stop", Icon::Error, kButtonAbort | kButtonIgnore, kButtonIgnore) ==
        kButtonAbort)
        halt({});
}

QRect units(int x, int y, int w, int h) {
    return dialogUnitsToPixels(QRect(x, y, w, h));
}

}  // namespace

std::string TaskLogPath() {
    return (std::filesystem::path(std::string(clip(Mem.Net.view()))) / "CFG" / "TaskLog.Txt")
        .string();
}

std::uint8_t WriteTaskLog(std::int32_t date, std::int32_t time) {
    TAS.file.clear();
    std::memcpy(TAS.file.record(), RunTask(), static_cast<std::size_t>(kTaskRecordBytes));
    // Taken now because markTask clears the TAS buffer before it looks up the task.
    const std::uint32_t task = TAS.ID;
    std::vector<std::string> lines{"", std::string(clip(TAS.DESCRIPTION.view())) + " " +
                                           formatDate(date, "@D18") + " " +
                                           formatTime(time, "@T7")};
    const std::vector<std::string> body = entryBody(task);
    lines.insert(lines.end(), body.begin(), body.end());
    const bool logged = appendEntry(lines);
    markTask(task, Mem.DoTask == 6, logged);
    return logged ? 1 : 0;
}

std::string TaskLogText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads from the oldest entry and stops once the limit is reached, so a long log is not loaded
    // whole; the last line may overshoot and is cut after the loop.
    std::string text, row;
    // Every line but the first follows a CR LF, so only the line itself loses its blanks.
    while (text.size() < kShownCharacters && std::getline(in, row)) {
        // The CR must go first, since it would shield the blanks before it from clip.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        text.append(clip(row));
        text.append("\r\n");
    }
    if (text.size() > kShownCharacters) text.resize(kShownCharacters);
    return text;
}

ShowLog::ShowLog()
    : context_(this),
      panel_(new QFrame(this)),
      text_(new QPlainTextEdit(this)),
      delete_(new QPushButton(toDisplay("&Delete"), this)) {
    setObjectName(kName);
    // The window owns itself: StartShowLog keeps no pointer, and closing frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(kTitle));
    setWindowIcon(themedIcon("text-x-generic", QStyle::SP_FileDialogDetailedView));
    static_cast<QFrame*>(panel_)->setFrameShape(QFrame::StyledPanel);
    text_->setObjectName("LogText");
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    delete_->setObjectName("DeleteButton");
    setMinimumSize(units(0, 0, 189, 66).size());
    resize(units(0, 0, 272, 124).size());
    connect(delete_, &QPushButton::clicked, this, [this] {
        // Only a mark; closeEvent does the removal, so the file goes after the window is
        // unregistered.
        remove_ = true;
        placeCarrier(this)->close();
    });
}

ShowLog::~ShowLog() {
    // Still registered here means that no close event came; the window's place is then not saved.
    if (registered_) TmDestroy(kName);
}

bool ShowLog::open() {
    const std::string path = TaskLogPath();
    // A missing log is made empty; one that can be neither made nor read ends here.
    if (!std::ofstream(path, std::ios::binary | std::ios::app) ||
        !std::ifstream(path, std::ios::binary)) {
        // Read at once, before another call can change errno.
        const std::string error = std::strerror(errno);
        restoreCursor();
        stopBox(error);
        deleteLater();
        return false;
    }
    text_->setFont(KonfigFont(34));
    text_->setPlainText(toDisplay(TaskLogText(path)));
    // When another copy holds the name, the flag stays false, so the destructor does not
    // unregister that copy. This window was never shown, so deleteLater has to free it.
    registered_ = TmCreate(&context_, kName, kGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return false;
    }
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    layOut();
    delete_->setFocus();
    restoreCursor();
    return true;
}

void ShowLog::layOut() {
    const int w = width(), h = height();
    // These rectangles hold margins: x and y are the left and top offsets, width and height the
    // amounts taken off the window. The text thus ends 30 units above the bottom, and the button
    // starts 21 above it.
    const QRect panel = units(4, 4, 4, 4), text = units(8, 8, 16, 38);
    panel_->setGeometry(panel.x(), panel.y(), std::max(0, w - panel.x() - panel.width()),
                        std::max(0, h - panel.y() - panel.height()));
    text_->setGeometry(text.x(), text.y(), std::max(0, w - text.width()),
                       std::max(0, h - text.height()));
    // Here x and y count back from the right and bottom edges: 54 less the width of 45 leaves 9
    // units at the right.
    const QRect button = units(54, 21, 45, 14);
    const int bh = std::max(button.height(), delete_->sizeHint().height());
    delete_->setGeometry(w - button.x(), h - button.y(), button.width(), bh);
}

void ShowLog::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layOut();
}

bool ShowLog::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

void ShowLog::closeEvent(QCloseEvent* e) {
    if (registered_) {
        TmDestroy(kName);
        SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    }
    // Keeps the destructor, or a second close event, from unregistering again.
    registered_ = false;
    if (remove_) DOSFunc(3, TaskLogPath());
    remove_ = false;
    QWidget::closeEvent(e);
}

// The result can be ignored, because open frees the window itself when it fails.
void StartShowLog() {
    (new ShowLog)->open();
}

}  // namespace qv
