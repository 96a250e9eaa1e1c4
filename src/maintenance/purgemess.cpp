// The purge and count of forum and newsgroup databases (see purgemess.h).
#include "maintenance/purgemess.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <limits>
#include <set>

#include "core/activeforum.h"
#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/recordservices.h"
#include "core/semafore.h"
#include "dictionary/dictionary.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/threads.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// Hold status values of the DUMMY field in MSG, THR and SEC; 0 means unmarked, and a database's
// own status in CurrentDbStatus is compared with the same 2.
constexpr std::uint8_t kKeep = 1;
constexpr std::uint8_t kDelete = 2;
constexpr int kLockWait = 5;

// The steps.
enum : int {
    // The values are names, not a sequence: comparing them with < or > tells nothing about
    // progress. The order of the steps is made by the calls of changeTo() and by the direct
    // assignments to step_.
    kAged = 99,
    kMarkAged = 100,
    kCountMarked = 0,
    kThreads = 1,
    kMessages = 2,
    kSectionList = 21,
    kNextSection = 22,
    kSectionThreads = 23,
    kStageA = 3,
    kStageB = 4,
    kStageC = 25,
    kStageD = 24,
    kStageE = 26,
    kStageF = 8,
    kReceivers = 10,
    kPersons = 5,
    kThreadCounts = 6,
    kSectionCounts = 7,
    kEnd = 9,
};

constexpr const char* kThreadsText = "Deleting messages in obsolete threads";
constexpr const char* kMessagesText = "Deleting obsolete messages";
constexpr const char* kSectionsText = "Deleting messages in obsolete sections";

// The files of the job, in the order they are opened.
constexpr int kFiles[] = {7, 3, 4, 9, 1, 5, 6, 2, 23, 28, 29};

// Overwrites MSG and moves MsgNmbr, so a caller in the middle of a walk over messages must save
// its place first, as receivers() does.
bool messageExists(std::uint32_t id) {
    MSG.MSGNUMBER = id;
    return MsgNmbr.get(MSG.IdKey);
}

// On success the body found is the current record of MsgText, which is what lets removeMessage()
// delete it without another look-up.
bool bodyExists(std::uint32_t id) {
    TXT.MSGNUMBER = id;
    return MsgText.get(TXT.IdKey);
}

// Positions MSG.Threadkey on the first message of the thread in THR.
void seekThread(std::string_view alpha, std::uint32_t thread) {
    MSG.THREADALPHA = alpha;
    MSG.THREADNUMBER = thread;
    MSG.MSGNUMBER = 0u;
    MsgNmbr.setFrom(MSG.Threadkey);
}

// `status` is the field in the file's record buffer, so it sets the search key first and then
// shows the status of each record read. The count ends at the first record with another status.
// Afterwards the buffer and the file's position have moved on, so a caller that walks the same
// records must set the status again.
std::int64_t countByStatus(DataFile& file, ByteField status, int key, std::uint8_t value) {
    std::int64_t n = 0;
    status = value;
    file.setFrom(key);
    while (file.next() && status == value) ++n;
    return n;
}

}  // namespace

PurgeMessJob::PurgeMessJob(std::int32_t request)
    : PurgeJob(request, "Forum", kFiles, messageExists) {}

const JobProfile PurgeMessJob::kProfile = {
    "PurgeMess", 27, 7, "BrowseMsgNmbr", true, 12, "~Purging_Deleted_Messages"};

// For a count, labels 1 and 2 must match counters 1 and 2 as open() fills them: threads, then
// persons.
JobLook PurgeMessJob::look() const {
    JobLook l = sharedLook();
    if (request_ == 1) {
        l.heading = "Purge Deleted Forum Messages";
    } else {
        l.labels[1] = "Number of threads:";
        l.labels[2] = "Number of Forum members:";
        l.tips[1] = "Number of threads in database";
        l.tips[2] = "Number of Forum members in database";
    }
    return l;
}

// A forum record that is not found gives CurrentDbStatus 0, so sectionList() then treats the
// database as unmarked and leaves unmarked sections alone.
bool PurgeMessJob::open(JobCore& core) {
    for (int f : kFiles) OP_CLOSE(kOpen, f);
    const std::int64_t messages = MsgNmbr.records();
    if (request_ == 1) {
        core.counters = {messages, 0, messages};
    } else {
        core.counters = {messages, Threads.records(), Person.records()};
    }
    FOR.ID = Mem.ForumNumber;
    CurrentDbStatus = Forums.get(FOR.ForumKey) ? static_cast<std::uint8_t>(FOR.DUMMY) : 0;
    return true;
}

// A count begins with a step that walks a file, so its walk and bar are set up here. Both possible
// first steps of a purge prepare themselves inside tick() and need no set-up.
void PurgeMessJob::start(JobCore& core) {
    if (request_ == 1) {
        // A scheduled run never marks aged threads.
        step_ = weeks_ > 0 && Mem.DoTask != 2 ? kAged : kCountMarked;
        core.status.clear();
    } else {
        step_ = Mem.ForumType == 3 ? kReceivers : kPersons;
        setUpStep(core);
    }
}

// The change to `next`: what is open is committed, then the next step is set up.
StepResult PurgeMessJob::changeTo(JobCore& core, int next) {
    if (!core.commitOpen()) return StepResult::failed;
    step_ = next;
    setUpStep(core);
    return step_ == kEnd ? StepResult::done : StepResult::more;
}

// Steps that fall to the default are prepared elsewhere: by the step before them, as nextSection()
// does for kSectionThreads, or at the start of their own tick.
void PurgeMessJob::setUpStep(JobCore& core) {
    switch (step_) {
        case kMessages:
            core.setUpProgress(countByStatus(MsgNmbr, MSG.DUMMY, MSG.StatusKey, kDelete),
                               kMessagesText);
            // The count has read past the marked messages and left another record in MSG, so the
            // status is set again before the walk starts from it.
            MSG.DUMMY = kDelete;
            walk_.startFrom(MsgNmbr, MSG.StatusKey);
            break;
        case kSectionList:
            core.status = kSectionsText;
            break;
        case kStageA:
            cleanUp_.setUpA(core);
            break;
        case kStageB:
            cleanUp_.setUpB(core);
            break;
        case kStageF:
            cleanUp_.setUpF(core);
            break;
        case kReceivers:
            core.setUpProgress(MsgNmbr.records(), "Updating message receiver information");
            walk_.start(MsgNmbr, -1);
            break;
        case kPersons:
            core.setUpProgress(Person.records(), "Updating message counts per person");
            walk_.start(Person, -1);
            break;
        case kThreadCounts:
            core.setUpProgress(Threads.records(), "Updating message counts per thread");
            walk_.start(Threads, -1);
            break;
        case kSectionCounts:
            core.setUpProgress(Sections.records(), "Updating message counts per section");
            walk_.start(Sections, -1);
            break;
        case kEnd:
            core.dropProgress();
            break;
        default:
            break;
    }
}

StepResult PurgeMessJob::tick(JobCore& core) {
    switch (step_) {
        case kAged:
            return agedThreads(core);
        case kMarkAged:
            return markAged(core);
        case kCountMarked:
            return countMarkedThreads(core);
        case kThreads:
            return obsoleteThreads(core);
        case kMessages:
            return obsoleteMessages(core);
        case kSectionList:
            return sectionList(core);
        case kNextSection:
            return nextSection(core);
        case kSectionThreads:
            return sectionThreads(core);
        case kStageA:
        case kStageB:
        case kStageD:
        case kStageF: {
            // The four stages that need several ticks share one path: `more` and `failed` go
            // straight back to the frame, and `done` picks the follower. A leads to B, B to C, D
            // to E, and F to the recount, which starts with the receivers for forum type 3 and
            // with the persons otherwise.
            const StepResult r = step_ == kStageA   ? cleanUp_.stageA(core)
                                 : step_ == kStageB ? cleanUp_.stageB(core)
                                 : step_ == kStageD ? cleanUp_.stageD(core)
                                                    : cleanUp_.stageF(core);
            if (r != StepResult::done) return r;
            const int next = step_ == kStageA     ? kStageB
                             : step_ == kStageB   ? kStageC
                             : step_ == kStageD   ? kStageE
                             : Mem.ForumType == 3 ? kReceivers
                                                  : kPersons;
            return changeTo(core, next);
        }
        case kStageC:
            // A false answer skips D and E and goes to F. F has a set-up of its own, which must
            // run here because changeTo() is not used.
            step_ = cleanUp_.stageC(core) ? kStageD : kStageF;
            if (step_ == kStageF) setUpStep(core);
            return StepResult::more;
        case kStageE:
            cleanUp_.stageE(core, PLINK.records());
            return changeTo(core, kStageF);
        case kReceivers:
            return receivers(core);
        case kPersons:
            return persons(core);
        case kThreadCounts:
            return threadCounts(core);
        case kSectionCounts:
            return sectionCounts(core);
        default:
            return StepResult::done;
    }
}

// --- marking aged threads ---

StepResult PurgeMessJob::agedThreads(JobCore& core) {
    core.status = "Marking aged threads for deletion";
    aged_.clear();
    // Dates count in days: with 4 weeks the cut-off day is today minus 28, and a message of that
    // very day still counts as aged.
    cutOff_ = today() - 7 * weeks_;
    std::set<std::uint32_t> threads;
    MSG.DATE = cutOff_;
    MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
    MsgNmbr.setFrom(MSG.DateKey);
    while (MsgNmbr.next()) threads.insert(MSG.THREADNUMBER);
    aged_.assign(threads.begin(), threads.end());
    if (aged_.empty()) return changeTo(core, kCountMarked);
    core.setUpProgress(static_cast<std::int64_t>(aged_.size()));
    // Runs from the back so that erasing entry i moves only entries already tested. With three
    // candidates i takes 2, 1, 0; the test before the decrement keeps the unsigned index from
    // passing below 0.
    for (std::size_t i = aged_.size(); i-- > 0;) {
        core.advance();
        THR.THREADNUMBER = aged_[i];
        // A thread that is missing, marked 1 to be kept, or already marked 2 drops out here, so
        // this choice cannot override a mark set earlier.
        bool keep = Threads.get(THR.ThreadKey) && THR.DUMMY == 0;
        if (keep) {
            // Aged by its newest message: the numbers need not follow the dates.
            const std::string alpha(THR.ALPHA.view());
            seekThread(alpha, aged_[i]);
            // One message after the cut-off day is enough to spare the thread. With a cut-off of
            // 1000, messages dated 990 and 1000 leave it aged, while one dated 1001 ends the loop
            // with keep false.
            while (keep && MsgNmbr.next() && MSG.THREADNUMBER == aged_[i] &&
                   MSG.THREADALPHA == alpha)
                keep = MSG.DATE <= cutOff_;
        }
        if (!keep) aged_.erase(aged_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (aged_.empty()) return changeTo(core, kCountMarked);
    // Checked before the first mark is written; a nonzero answer ends the step as failed with no
    // thread changed.
    if (core.checkDisk(JobCore::kDiskAfterCommit) != 0) return StepResult::failed;
    core.setUpProgress(static_cast<std::int64_t>(aged_.size()),
                       "Setting delete status to aged threads");
    step_ = kMarkAged;
    return StepResult::more;
}

// aged_ serves as the work list across ticks: each thread is taken from the end and dropped once
// handled, so the next tick goes on with what is left. A number no longer found in Threads is
// dropped without a write.
StepResult PurgeMessJob::markAged(JobCore& core) {
    if (!core.begin({&Threads})) return StepResult::failed;
    for (;;) {
        // Marks written earlier in this tick are not lost when the list runs out: changeTo()
        // commits what is open.
        if (aged_.empty()) return changeTo(core, kCountMarked);
        core.advance();
        THR.THREADNUMBER = aged_.back();
        if (Threads.get(THR.ThreadKey)) {
            THR.DUMMY = kDelete;
            if (!UppDat(Threads, kOpChange, kReportAndRollBack)) {
                core.writeFailed();
                return StepResult::failed;
            }
        }
        aged_.pop_back();
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// Counting moves both THR and the file, so the status is set again and the walk started
// afterwards. The walk needs the marks of markAged() to be in place, which is why this step
// follows it.
StepResult PurgeMessJob::countMarkedThreads(JobCore& core) {
    core.setUpProgress(countByStatus(Threads, THR.DUMMY, THR.StatusKey, kDelete), kThreadsText);
    THR.DUMMY = kDelete;
    walk_.startFrom(Threads, THR.StatusKey);
    step_ = kThreads;
    return StepResult::more;
}

// --- removal ---

// Removes the message in MSG with its body; false when a write failed. A message without a
// body stays.
bool PurgeMessJob::removeMessage(JobCore& core) {
    const std::uint32_t id = MSG.MSGNUMBER;
    if (!bodyExists(id)) return true;
    if (!UppDat(MsgText, kOpDelete, kReportAndRollBack) ||
        !UppDat(MsgNmbr, kOpDelete, kReportAndRollBack)) {
        core.writeFailed();
        return false;
    }
    // Hands the number to the clean-up, whose stages run after the removal steps.
    cleanUp_.noteRemoved(id);
    ++deleted_;
    core.add(2);
    return true;
}

// Removes the messages of the thread in THR not marked 1, and the thread unless it holds one.
bool PurgeMessJob::removeThread(JobCore& core, bool* full) {
    const std::uint32_t thread = THR.THREADNUMBER;
    bool kept = false;
    seekThread(THR.ALPHA.view(), thread);
    while (MsgNmbr.next() && MSG.THREADNUMBER == thread) {
        if (MSG.DUMMY == kKeep) {
            kept = true;
            continue;
        }
        if (!removeMessage(core)) return false;
    }
    if (!kept) {
        if (!UppDat(Threads, kOpDelete, kReportAndRollBack)) {
            core.writeFailed();
            return false;
        }
        core.add(1);
    }
    // The batch is tested once per thread, never halfway through one.
    *full = core.full();
    return true;
}

// After a batch of steps 1 and 2: the counters, the commit, and the disk check against
// 10,000,000 bytes, whose "Abort" closes and reopens the step's files.
bool PurgeMessJob::afterRemovalBatch(JobCore& core, Walk& walk, bool threads) {
    showCounters(core);
    bool committed = false;
    if (!core.endBatch(&committed)) return false;
    if (committed && core.checkDisk(JobCore::kDiskWhileRemoving) != 0) {
        // The walk goes on where it stood once the files are open again.
        walk.hold();
        // File 7 is added for step 1, which works on Threads as well; step 2 leaves it open.
        if (threads)
            OP_CLOSE(kCloseNow, 3, 4, 7);
        else
            OP_CLOSE(kCloseNow, 3, 4);
        if (threads)
            OP_CLOSE(kOpen, 3, 4, 7);
        else
            OP_CLOSE(kOpen, 3, 4);
    }
    return true;
}

StepResult PurgeMessJob::obsoleteThreads(JobCore& core) {
    if (!core.begin({&MsgNmbr, &MsgText, &Threads})) return StepResult::failed;
    for (;;) {
        // The status key groups the marked threads, so the first one with another status ends the
        // step. A thread that survives because of a kept message is still marked 2, but the walk
        // has passed it and does not meet it again.
        if (!walk_.next() || THR.DUMMY != kDelete) {
            showCounters(core);
            return changeTo(core, kMessages);
        }
        core.advance();
        bool full = false;
        if (!removeThread(core, &full)) return StepResult::failed;
        if (full) break;
    }
    return afterRemovalBatch(core, walk_, true) ? StepResult::more : StepResult::failed;
}

// Takes the marked messages in threads that stay. Those in removed threads went with step 1, so
// running after it avoids handling them singly.
StepResult PurgeMessJob::obsoleteMessages(JobCore& core) {
    if (!core.begin({&MsgNmbr, &MsgText})) return StepResult::failed;
    for (;;) {
        if (!walk_.next() || MSG.DUMMY != kDelete) {
            showCounters(core);
            if (!core.commitOpen()) return StepResult::failed;
            step_ = kSectionList;
            setUpStep(core);
            return StepResult::more;
        }
        core.advance();
        if (!removeMessage(core)) return StepResult::failed;
        if (core.full()) break;
    }
    return afterRemovalBatch(core, walk_, false) ? StepResult::more : StepResult::failed;
}

// First lists every section not marked 1, then narrows the list. With sections marked 0, 1 and 2,
// a database marked 2 yields the first and the third, any other database the third alone.
StepResult PurgeMessJob::sectionList(JobCore& core) {
    core.dropProgress();
    sections_.clear();
    Sections.set();
    while (Sections.next())
        if (SEC.DUMMY != kKeep) sections_.push_back({SEC.SECSYSID, SEC.DUMMY});
    // Only a scheduled purge of a database marked for deletion takes the unmarked sections.
    if (!sections_.empty() && CurrentDbStatus != kDelete)
        std::erase_if(sections_, [](const SectionEntry& e) { return e.status == 0; });
    core.batchCount = 0;
    core.transactionCount = 0;
    if (sections_.empty()) return changeTo(core, kStageA);
    sectionAt_ = 0;
    step_ = kNextSection;
    return StepResult::more;
}

// Prepares one section per tick and returns here until sectionAt_ reaches the end of the list; the
// change to stage A then commits what the sections left open.
StepResult PurgeMessJob::nextSection(JobCore& core) {
    if (sectionAt_ >= sections_.size()) return changeTo(core, kStageA);
    const std::uint32_t id = sections_[sectionAt_].id;
    std::int64_t n = 0;
    THR.SECSYSID = id;
    THR.ALPHA = "";
    Threads.setFrom(THR.SecKey);
    while (Threads.next() && THR.SECSYSID == id)
        if (THR.DUMMY != kKeep) ++n;
    core.setUpProgress(n, kSectionsText);
    // The count left a record of another section, or the last one of the file, in THR, so the key
    // is set again for the walk.
    THR.SECSYSID = id;
    THR.ALPHA = "";
    walk_.startFrom(Threads, THR.SecKey);
    step_ = kSectionThreads;
    return StepResult::more;
}

// Removes threads, not the section record itself: sectionCounts() deletes that later if no
// messages remain, so a section that holds a kept message survives.
StepResult PurgeMessJob::sectionThreads(JobCore& core) {
    if (!core.begin({&MsgNmbr, &MsgText, &Threads})) return StepResult::failed;
    const std::uint32_t id = sections_[sectionAt_].id;
    for (;;) {
        // The end of a section still passes through endBatch() below, because threads removed in
        // this tick belong to the open batch.
        if (!walk_.next() || THR.SECSYSID != id) {
            ++sectionAt_;
            step_ = kNextSection;
            break;
        }
        if (THR.DUMMY == kKeep) continue;
        core.advance();
        bool full = false;
        if (!removeThread(core, &full)) return StepResult::failed;
        if (full) break;
    }
    showCounters(core);
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- the recount ---

StepResult PurgeMessJob::receivers(JobCore& core) {
    if (!core.begin({&MsgNmbr})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) return changeTo(core, kPersons);
        core.advance();
        if (MSG.REFNUMBER != 0) {
            // Reply and answered message share the one MSG buffer. Position and receiver are
            // therefore saved before the look-up overwrites them, and the sender is copied out
            // before the reply is read back.
            const std::string position = MsgNmbr.position();
            const std::uint32_t toId = MSG.TOID;
            MSG.MSGNUMBER = MSG.REFNUMBER.get();
            bool found = false;
            std::uint32_t fromId = 0;
            std::string fromAlpha;
            if (MsgNmbr.get(MSG.IdKey) && MSG.FROMID != toId) {
                found = true;
                fromId = MSG.FROMID;
                fromAlpha = MSG.FROMALPHA.str();
            }
            // The reply must be current again before it is changed, otherwise the write would fall
            // on the answered message. If it cannot be read back, the step fails.
            if (!MsgNmbr.getPosition(position)) return StepResult::failed;
            // A reply that names its receiver already is left as it is: rewriting it would
            // change nothing but cost a write.
            if (found && MSG.TOID == fromId && MSG.TOALPHA.str() == fromAlpha) found = false;
            if (found) {
                MSG.TOID = fromId;
                MSG.TOALPHA = fromAlpha;
                if (!UppDat(MsgNmbr, kOpChange, kReportAndRollBack)) {
                    core.writeFailed();
                    return StepResult::failed;
                }
            }
            // The look-up moved the file: the walk goes on behind the reply.
            walk_.hold();
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// SemaFore() decides on the person just read: answer 2 writes the record, 3 deletes it, and any
// other answer leaves it without a write.
StepResult PurgeMessJob::persons(JobCore& core) {
    if (!core.begin({&Person})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) return changeTo(core, kThreadCounts);
        core.advance();
        const std::uint8_t answer = SemaFore(213);
        const int op = answer == 2 ? kOpChange : answer == 3 ? kOpDelete : 0;
        if (op != 0 && !UppDat(Person, op, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// Must run before sectionCounts(), which adds up the MSGCOUNT values set here. A thread with
// MSGCOUNT 5 and three messages found is written with 3; with none found it is deleted; with five
// found nothing is written.
StepResult PurgeMessJob::threadCounts(JobCore& core) {
    if (!core.begin({&Threads})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) return changeTo(core, kSectionCounts);
        core.advance();
        // Both parts of the thread key are copied out, since a message belongs to the thread only
        // when number and alpha agree.
        const std::string alpha(THR.ALPHA.view());
        const std::uint32_t thread = THR.THREADNUMBER;
        std::uint32_t n = 0;
        seekThread(alpha, thread);
        while (MsgNmbr.next() && MSG.THREADNUMBER == thread && MSG.THREADALPHA == alpha) ++n;
        int op = 0;
        if (n == 0) {
            op = kOpDelete;
        } else if (THR.MSGCOUNT != n) {
            THR.MSGCOUNT = n;
            op = kOpChange;
        }
        if (op != 0 && !UppDat(Threads, op, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// Builds each section's count from its threads instead of its messages, so it relies on
// threadCounts() being finished. A sum of 0 deletes the section, an unchanged sum costs no write.
StepResult PurgeMessJob::sectionCounts(JobCore& core) {
    if (!core.begin({&Sections})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) {
            // The section batch is committed before the database record is locked and written, so
            // that write stands outside the transaction and is reported without a rollback.
            if (!core.commitOpen()) return StepResult::failed;
            FOR.ID = Mem.ForumNumber;
            // If the lock is not granted, the database keeps its old count and the job still ends
            // as done.
            if (HoldRec(Forums, FOR.ForumKey, 1, kLockWait) == 1) {
                FOR.MSGCOUNT = static_cast<std::uint32_t>(MsgNmbr.records());
                FOR.COUNTFLAG = 0;
                UppDat(Forums, kOpChange, kReport);
            }
            core.done = true;
            step_ = kEnd;
            setUpStep(core);
            return StepResult::done;
        }
        core.advance();
        const std::uint32_t section = SEC.SECSYSID;
        std::uint32_t sum = 0;
        THR.SECSYSID = section;
        THR.ALPHA = "";
        Threads.setFrom(THR.SecKey);
        while (Threads.next() && THR.SECSYSID == section) sum += THR.MSGCOUNT;
        int op = 0;
        if (sum == 0) {
            op = kOpDelete;
        } else if (SEC.MSGCOUNT != sum) {
            SEC.MSGCOUNT = sum;
            op = kOpChange;
        }
        if (op != 0 && !UppDat(Sections, op, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- the window ---

namespace {

constexpr int kMaxWeeks = 999;

// Adds the aged-thread choice to the job window. Each change of the box or the number is passed to
// the job at once, so PurgeMessJob::start() finds the current value.
class PurgeMessWindow : public JobWindow {
public:
    explicit PurgeMessWindow(std::unique_ptr<PurgeMessJob> job) : JobWindow(std::move(job)) {}

protected:
    void addOptions(QGridLayout* grid, int row) override {
        aged_ = new QCheckBox(toDisplay("Purge threads older than .."), this);
        aged_->setObjectName("AgedThreads");
        weeks_ = new QLineEdit(this);
        weeks_->setObjectName("Weeks");
        // An empty field can still occur while typing; it reads as 0 weeks, which start() takes as
        // no marking of aged threads.
        weeks_->setValidator(new QIntValidator(0, kMaxWeeks, weeks_));
        weeks_->setAlignment(Qt::AlignRight);
        weeks_->setFixedWidth(weeks_->fontMetrics().horizontalAdvance(QString(5, '0')) + 12);
        weeksLabel_ = new QLabel(toDisplay("weeks"), this);
        auto* line = new QHBoxLayout;
        line->addWidget(aged_);
        line->addWidget(weeks_);
        line->addWidget(weeksLabel_);
        line->addStretch(1);
        grid->addLayout(line, row, 0, 1, 3);
        connect(aged_, &QCheckBox::toggled, this, [this](bool on) { ticked(on); });
        connect(weeks_, &QLineEdit::textChanged, this, [this] { pass(); });
        // Brings field and job to the cleared state by hand, as no toggle signal comes for a box
        // that starts out cleared.
        ticked(false);
    }

    // A count marks no aged threads, so the choice is hidden for it.
    void opened() override {
        auto& job = static_cast<PurgeMessJob&>(this->job());
        const bool purge = job.request() == 1;
        for (QWidget* w : {static_cast<QWidget*>(aged_), static_cast<QWidget*>(weeks_),
                           static_cast<QWidget*>(weeksLabel_)})
            w->setVisible(purge);
    }

private:
    void ticked(bool on) {
        if (on) {
            // Ticking the box with no number starts at the longest age, 999 weeks or 6,993 days,
            // which marks the fewest threads until the user enters a lower number.
            if (weeks_->text().toInt() == 0) weeks_->setText(QString::number(kMaxWeeks));
            weeks_->setEnabled(true);
            // Undoes the window colour that the cleared state painted on the field.
            weeks_->setPalette(palette());
        } else {
            weeks_->setText(QStringLiteral("0"));
            weeks_->setEnabled(false);
            paintWindowColour(weeks_);
        }
        pass();
    }
    // The box overrules the field: when cleared, the job gets 0 whatever the text says.
    void pass() {
        static_cast<PurgeMessJob&>(job()).setAgedWeeks(aged_->isChecked() ? weeks_->text().toInt()
                                                                          : 0);
    }

    QCheckBox* aged_ = nullptr;
    QLineEdit* weeks_ = nullptr;
    QLabel* weeksLabel_ = nullptr;
};

}  // namespace

// The request is read once and reset to 0, so it does not carry over to a later start. Any value
// other than 2 runs as a purge.
void StartPurgeMess() {
    const std::int32_t request = GlobalRequest;
    GlobalRequest = 0;
    auto job = std::make_unique<PurgeMessJob>(request == 2 ? 2 : 1);
    (new PurgeMessWindow(std::move(job)))->open();
}

}  // namespace qv
