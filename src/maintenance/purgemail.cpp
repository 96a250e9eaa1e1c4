// The purge and count of mailboxes (see purgemail.h).
#include "maintenance/purgemail.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "core/activeforum.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/importmsg.h"
#include "import/personcounts.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/threads.h"
#include "runtime/transaction.h"

namespace qv {

namespace {

// Values of DUMMY in mails and persons. A mail with 1 survives the removal of its partner; one
// with 0 has no such protection and goes along with it.
constexpr std::uint8_t kKeep = 1;
constexpr std::uint8_t kDelete = 2;
constexpr int kLockWait = 5;
// Times count hundredths of a second, so a minute is 60 * 100.
constexpr std::int32_t kMinute = 6000;
constexpr std::size_t kTextStart = 30;

// The steps.
enum : int {
    // The numbers are labels, not the order. A purge runs 98, 99, 0, 1, 2, 3, 25, then 8 and 26 if
    // stage C calls for them, and 9, 10, 5, 7, 6. A count runs 5 alone and ends in 6.
    kRound = 98,
    kDuplicates = 99,
    kCountMarked = 0,
    kPartners = 1,
    kMails = 2,
    kCarbonCopies = 3,
    kStageC = 25,
    kStageD = 8,
    kStageE = 26,
    kStageA = 9,
    kStageB = 10,
    kPersons = 5,
    kStageF = 7,
    kEnd = 6,
};

constexpr const char* kRemovingText = "Deleting obsolete messages";

// The files of the job: Mail, MsgText, Person, CCR, Forums, PLINK, SIndex, Codes, WordList,
// MasIdx.
constexpr int kFiles[] = {13, 4, 5, 17, 2, 23, 9, 1, 28, 29};

// The lookup overwrites the MAI buffer. After true it holds the mail found, which markDuplicates
// relies on when it changes the status right afterwards.
bool mailExists(std::uint32_t id) {
    MAI.MAILID = id;
    return Mail.get(MAI.IdKey);
}

// On true the body is in the TXT buffer, ready for withText to read or removeMail to delete.
bool bodyExists(std::uint32_t id) {
    TXT.MSGNUMBER = id;
    return MsgText.get(TXT.IdKey);
}

// Case is ignored, so that a partner's run in the pair key does not end early at a copy of the
// name in other capitals.
bool samePartner(std::string_view lastName) {
    return compareClipped(upper(MAI.PAIRALPHA.view()), upper(lastName)) == 0;
}

}  // namespace

PurgeMailJob::PurgeMailJob(std::int32_t request)
    : PurgeJob(request, "MailBox", kFiles, mailExists) {}

const JobProfile PurgeMailJob::kProfile = {
    "PurgeMail", 27, 8, "BrowseMail", true, 1, "~Purging_Deleted_Messages"};

JobLook PurgeMailJob::look() const {
    JobLook l = sharedLook();
    if (request_ == 1) {
        l.heading = "Purge Deleted Mail Messages";
        l.runningTitle = " Purging Messages .. Please Wait!";
    } else {
        l.labels[1] = "Number of mailpartners:";
        l.labels[2] = "Number of persons:";
        l.tips[1] = "Number of mail partners in database";
        l.tips[2] = "Number of persons in database";
        l.runningTitle = " Counting Messages .. Please Wait!";
    }
    return l;
}

bool PurgeMailJob::open(JobCore& core) {
    for (int f : kFiles) OP_CLOSE(kOpen, f);
    FOR.ID = Mem.ForumNumber;
    if (!Forums.get(FOR.ForumKey)) return false;
    // The status decides in beforeStart whether the user is asked, and the owner's id is needed
    // later by the recount in persons().
    CurrentDbStatus = FOR.DUMMY;
    owner_ = FOR.PERSONID;
    const std::int64_t mails = Mail.records();
    if (request_ == 1) {
        core.counters = {mails, 0, mails};
        core.setUpProgress(mails, "Preparing for mail duplicate elimination");
    } else {
        const std::int64_t persons = Person.records();
        // The partners are one fewer than the persons: 12 persons show 11 partners, and an empty
        // file shows 0 rather than -1.
        core.counters = {mails, std::max<std::int64_t>(persons - 1, 0), persons};
    }
    return true;
}

// A count skips the rounding, marking and removal and goes straight to the recount that also ends
// a purge's work on persons.
void PurgeMailJob::start(JobCore& core) {
    step_ = request_ == 1 ? kRound : kPersons;
    setUpStep(core);
    if (request_ == 2) core.status = "Updating message counts per mailpartner";
}

// The commit comes first, so a step never begins with the writes of the one before still pending.
// If it fails, step_ stays as it was.
StepResult PurgeMailJob::changeTo(JobCore& core, int next) {
    if (!core.commitOpen()) return StepResult::failed;
    step_ = next;
    setUpStep(core);
    return StepResult::more;
}

// Steps that fall to the default need nothing here: markDuplicates sets up its own progress, and
// countMarkedPartners prepares both progress and walk for the partners step.
void PurgeMailJob::setUpStep(JobCore& core) {
    switch (step_) {
        case kRound:
            core.setUpProgress(Mail.records(), "Preparing for mail duplicate elimination");
            walk_.start(Mail, -1);
            break;
        case kMails: {
            std::int64_t n = 0;
            MAI.DUMMY = kDelete;
            // The marked mails lie together in the status key, so this extra pass reads only their
            // run to give the progress its total.
            Mail.setFrom(MAI.StatusKey);
            while (Mail.next() && MAI.DUMMY == kDelete) ++n;
            core.setUpProgress(n, kRemovingText);
            // The counting pass has left another record in the buffer, so the start value is set
            // again before the real walk.
            MAI.DUMMY = kDelete;
            walk_.startFrom(Mail, MAI.StatusKey);
            break;
        }
        case kCarbonCopies:
            walk_.start(CCR.file, CCR.IdKey);
            break;
        case kStageA:
            cleanUp_.setUpA(core);
            break;
        case kStageB:
            cleanUp_.setUpB(core);
            break;
        case kPersons:
            core.setUpProgress(Person.records(), "Updating message counts per person");
            walk_.start(Person, -1);
            break;
        case kStageF:
            cleanUp_.setUpF(core);
            break;
        case kEnd:
            core.dropProgress();
            break;
        default:
            break;
    }
}

StepResult PurgeMailJob::tick(JobCore& core) {
    switch (step_) {
        case kRound:
            return roundTimes(core);
        case kDuplicates:
            return markDuplicates(core);
        case kCountMarked:
            return countMarkedPartners(core);
        case kPartners:
            return obsoletePartners(core);
        case kMails:
            return obsoleteMails(core);
        case kCarbonCopies:
            return carbonCopies(core);
        case kStageC:
            // True leads through stages D and E; false skips both. Either way stage A follows, and
            // it needs its set-up.
            if (cleanUp_.stageC(core)) {
                step_ = kStageD;
            } else {
                step_ = kStageA;
                setUpStep(core);
            }
            return StepResult::more;
        case kStageD: {
            const StepResult r = cleanUp_.stageD(core);
            // A stage's done ends only that stage. It is turned into more here, because done from
            // tick means that the whole job has finished.
            if (r != StepResult::done) return r;
            step_ = kStageE;
            return StepResult::more;
        }
        case kStageE:
            cleanUp_.stageE(core, SIndex.records());
            step_ = kStageA;
            setUpStep(core);
            return StepResult::more;
        case kStageA:
        case kStageB:
        case kStageF: {
            const StepResult r = step_ == kStageA   ? cleanUp_.stageA(core)
                                 : step_ == kStageB ? cleanUp_.stageB(core)
                                                    : cleanUp_.stageF(core);
            if (r != StepResult::done) return r;
            // Stage F is the last step of a purge; after A and B the open transaction is committed
            // before the next step is set up.
            if (step_ == kStageF) {
                core.done = true;
                step_ = kEnd;
                setUpStep(core);
                return StepResult::done;
            }
            return changeTo(core, step_ == kStageA ? kStageB : kPersons);
        }
        case kPersons:
            return persons(core);
        default:
            return StepResult::done;
    }
}

// --- time rounding and duplicate mails ---

StepResult PurgeMailJob::roundTimes(JobCore& core) {
    // Moves each time to the first hundredth of its minute, so that copies of a mail whose times
    // differ only by seconds compare equal when the duplicates are sought. Each tick handles one
    // batch and walk_ keeps the place between ticks.
    if (!core.begin({&Mail, &MsgText})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) return changeTo(core, kDuplicates);
        core.advance();
        const std::int32_t time = MAI.TIME;
        // The second modulo keeps the remainder in 0 to 5999 even for a negative time. For 123456
        // it is 3456, and the time becomes 120001.
        const std::int32_t r = (time % kMinute + kMinute) % kMinute;
        // Remainder 1 is the first hundredth of the minute already: nothing to write.
        if (r > 1) {
            MAI.TIME = time - r + 1;
            if (!UppDat(Mail, kOpChange, kReportAndRollBack)) {
                core.writeFailed();
                return StepResult::failed;
            }
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

StepResult PurgeMailJob::markDuplicates(JobCore& core) {
    // The whole step runs in one tick: candidates are gathered, sorted and compared in memory, and
    // the marks are written only after that, so no write or lookup in Mail disturbs the subject
    // walk.
    core.setUpProgress(Mail.records(), "Identifying duplicate mail messages");
    std::vector<Candidate> list;
    auto read = [] {
        return Candidate{MAI.MAILID, upper(MAI.SUBJECT.view()),
                         MAI.DATE,   MAI.TIME,
                         MAI.FROMID, MAI.TOID,
                         MAI.DUMMY,  {}};
    };
    // The body is looked up only for mails that enter the list, which spares a read for all
    // others. A mail without a body keeps an empty text start.
    auto withText = [](Candidate c) {
        if (bodyExists(c.id))
            c.textStart = std::string(clip(
                std::string_view(TXT.MsgText).substr(0, std::min(TXT.MsgText.size(), kTextStart))));
        return c;
    };
    // Grouping: only mails that share subject, date and time with another enter the list.
    bool haveReference = false, referenceListed = false;
    Candidate reference{};
    Mail.set(MAI.SubjectKey);
    while (Mail.next()) {
        core.advance();
        Candidate c = read();
        if (haveReference && c.subject == reference.subject && c.date == reference.date &&
            c.time == reference.time) {
            // The reference is listed when its first match turns up. Subjects A, A, A, B with
            // equal dates and times list the three A mails and leave B out. A copy is passed, so
            // the reference stays intact for further comparisons.
            if (!referenceListed) list.push_back(withText(reference));
            referenceListed = true;
            list.push_back(withText(std::move(c)));
            continue;
        }
        reference = std::move(c);
        haveReference = true;
        referenceListed = false;
    }
    // Equal keys keep the order of the walk, the highest id first: that one stays.
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        // Sender, receiver and the start of the text join the order here, so that possible
        // duplicates become neighbours and one pass over the list finds them.
        return std::tie(a.subject, a.date, a.time, a.from, a.to, a.textStart) <
               std::tie(b.subject, b.date, b.time, b.from, b.to, b.textStart);
    });
    const Candidate* kept = nullptr;
    for (Candidate& e : list) {
        // A mail already marked is passed over entirely: it is not marked again, and it cannot
        // become the kept one that condemns a live copy.
        if (e.status == kDelete) continue;
        // Each mail is compared with the last kept one, not with its predecessor. Of equal mails
        // 30, 20 and 10, 30 is kept and the others are tested against it. DupString is asked only
        // when all other fields agree; if it denies, the mail becomes the kept one itself.
        if (kept != nullptr &&
            std::tie(e.subject, e.date, e.time, e.from, e.to, e.textStart) ==
                std::tie(kept->subject, kept->date, kept->time, kept->from, kept->to,
                         kept->textStart) &&
            DupString(2, e.id, kept->id)) {
            e.duplicate = true;
            continue;
        }
        kept = &e;
    }
    core.status = "Set delete status on duplicates";
    // With nothing to mark no transaction is opened, and only the disk is checked.
    if (std::any_of(list.begin(), list.end(), [](const Candidate& e) { return e.duplicate; })) {
        if (!core.begin({&Mail})) return StepResult::failed;
        for (const Candidate& e : list) {
            // A kept mail stays as it is, though it may be the duplicate of another.
            if (!e.duplicate || !mailExists(e.id) || MAI.DUMMY != 0) continue;
            MAI.DUMMY = kDelete;
            if (!UppDat(Mail, kOpChange, kReportAndRollBack)) {
                core.writeFailed();
                return StepResult::failed;
            }
            ++marked_;
        }
        if (!core.commitOpen()) return StepResult::failed;
    } else if (core.checkDisk(JobCore::kDiskAfterCommit) != 0) {
        return StepResult::failed;
    }
    // The step is set directly, as nothing is left to commit and the next step needs no set-up.
    step_ = kCountMarked;
    return StepResult::more;
}

// --- removal ---

StepResult PurgeMailJob::countMarkedPartners(JobCore& core) {
    // Counts the marked persons beforehand, so that the progress covers these alone;
    // obsoletePartners advances it only for them.
    std::int64_t n = 0;
    Person.set();
    while (Person.next())
        if (PER.DUMMY == kDelete) ++n;
    core.setUpProgress(n, kRemovingText);
    walk_.start(Person, -1);
    step_ = kPartners;
    return StepResult::more;
}

// Removes the mail in MAI with its body; false when a write failed. A mail without a body
// stays.
bool PurgeMailJob::removeMail(JobCore& core) {
    const std::uint32_t id = MAI.MAILID;
    // The lookup also loads the body that the next delete removes. Body and mail go in the
    // caller's transaction, so neither is removed without the other.
    if (!bodyExists(id)) return true;
    if (!UppDat(MsgText, kOpDelete, kReportAndRollBack) ||
        !UppDat(Mail, kOpDelete, kReportAndRollBack)) {
        core.writeFailed();
        return false;
    }
    // Reached only when both deletes succeeded, so the clean-up stages and the counter learn of no
    // mail that is still there.
    cleanUp_.noteRemoved(id);
    ++deleted_;
    // Two records were deleted, so the batch grows by two.
    core.add(2);
    return true;
}

bool PurgeMailJob::afterRemovalBatch(JobCore& core, bool persons) {
    showCounters(core);
    bool committed = false;
    if (!core.endBatch(&committed)) return false;
    // Files are closed only right after a commit, never while a batch is still open.
    if (committed && core.checkDisk(JobCore::kDiskWhileRemoving) != 0) {
        // The walk goes on where it stood once the files are open again.
        walk_.hold();
        // 13, 4 and 5 are Mail, MsgText and Person. The partner step also walks and deletes in
        // Person, so it reopens that file too.
        if (persons) {
            OP_CLOSE(kCloseNow, 13, 4, 5);
            OP_CLOSE(kOpen, 13, 4, 5);
        } else {
            OP_CLOSE(kCloseNow, 13, 4);
            OP_CLOSE(kOpen, 13, 4);
        }
    }
    return true;
}

StepResult PurgeMailJob::obsoletePartners(JobCore& core) {
    if (!core.begin({&Mail, &MsgText, &Person})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) {
            showCounters(core);
            return changeTo(core, kMails);
        }
        // Unmarked persons do not advance the progress, whose total counted only marked ones.
        if (PER.DUMMY != kDelete) continue;
        core.advance();
        const std::uint32_t id = PER.PERSONID;
        const std::string last = PER.LASTNAME.str();
        bool kept = false;
        Mail.clear();
        MAI.PAIRALPHA = last;
        MAI.PAIRID = id;
        // Date, time and id descend within a partner's run, so the highest values place the start
        // before the newest mail. Low values would start behind the run and miss its mails.
        MAI.DATE = std::numeric_limits<std::int32_t>::max();
        MAI.TIME = std::numeric_limits<std::int32_t>::max();
        MAI.MAILID = std::numeric_limits<std::uint32_t>::max();
        Mail.setFrom(MAI.PairKey);
        while (Mail.next() && MAI.PAIRID == id && samePartner(last)) {
            // One protected mail is enough to keep the partner, but the loop goes on: with
            // statuses 1, 0 and 2, the last two mails are still handed to removeMail and the
            // person stays.
            if (MAI.DUMMY == kKeep) {
                kept = true;
                continue;
            }
            if (!removeMail(core)) return StepResult::failed;
        }
        if (!kept) {
            if (!UppDat(Person, kOpDelete, kReportAndRollBack)) {
                core.writeFailed();
                return StepResult::failed;
            }
            core.add(1);
        }
        // The batch is tested once per partner, never halfway through their mails.
        if (core.full()) break;
    }
    return afterRemovalBatch(core, true) ? StepResult::more : StepResult::failed;
}

StepResult PurgeMailJob::obsoleteMails(JobCore& core) {
    if (!core.begin({&Mail, &MsgText})) return StepResult::failed;
    for (;;) {
        // The walk follows the status key from the first marked mail, so the first other status
        // means that no marked mail is left ahead.
        if (!walk_.next() || MAI.DUMMY != kDelete) {
            showCounters(core);
            return changeTo(core, kCarbonCopies);
        }
        core.advance();
        if (!removeMail(core)) return StepResult::failed;
        // removeMail has already added its deletes to the batch, so only the limit is tested here.
        if (core.full()) break;
    }
    return afterRemovalBatch(core, false) ? StepResult::more : StepResult::failed;
}

StepResult PurgeMailJob::carbonCopies(JobCore& core) {
    // Deletes the rows whose mail is gone. It has to follow both removal steps, or rows of mails
    // removed later would stay behind.
    if (!core.begin({&CCR.file})) return StepResult::failed;
    // Rows of one mail lie together: its existence is looked up once per timer event.
    bool known = false, exists = false;
    // 0 could also be the id of a real row, so known tells whether lastId holds anything yet.
    std::uint32_t lastId = 0;
    for (;;) {
        if (!walk_.next()) {
            if (!core.commitOpen()) return StepResult::failed;
            step_ = kStageC;
            return StepResult::more;
        }
        core.advance();
        const std::uint32_t id = CCR.MAILID;
        if (!known || id != lastId) {
            exists = mailExists(id);
            known = true;
            lastId = id;
        }
        if (!exists && !UppDat(CCR.file, kOpDelete, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        // Every row read counts towards the batch, deleted or not, so a long stretch without
        // deletions still ends the tick.
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- the recount ---

StepResult PurgeMailJob::persons(JobCore& core) {
    // Shared by both requests: a count ends here, while a purge goes on to stage F.
    if (!core.begin({&Person})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) {
            if (!core.commitOpen()) return StepResult::failed;
            FOR.ID = Mem.ForumNumber;
            // Taken after the removals are committed, so the stored count is what the file now
            // holds.
            const std::uint32_t mails = static_cast<std::uint32_t>(Mail.records());
            // An unchanged count is not written again.
            if (Forums.get(FOR.ForumKey) && (FOR.MSGCOUNT != mails || FOR.COUNTFLAG != 0) &&
                HoldRec(Forums, FOR.ForumKey, 1, kLockWait) == 1) {
                FOR.MSGCOUNT = mails;
                FOR.COUNTFLAG = 0;
                // A failed write is reported but does not stop the job; the persons are already
                // committed.
                UppDat(Forums, kOpChange, kReport);
            }
            core.dropProgress();
            if (request_ == 2) {
                core.done = true;
                step_ = kEnd;
                return StepResult::done;
            }
            step_ = kStageF;
            setUpStep(core);
            return StepResult::more;
        }
        core.advance();
        // The recount overwrites these fields in the PER buffer, so the old values are saved for
        // the comparison below.
        const std::uint32_t sent = PER.FROMCOUNT, received = PER.TOCOUNT;
        const std::uint8_t answer = CFromToMail(PER.PERSONID == owner_ ? 1 : 0);
        // A person answered with kCountsNone is deleted, in a count as well as in a purge, unlike
        // in RecountPerson, which keeps the person with zero counts. A reported change is written
        // only if a count really differs from the saved one.
        int op = 0;
        if (answer == kCountsNone)
            op = kOpDelete;
        else if (answer == kCountsChanged && (PER.FROMCOUNT != sent || PER.TOCOUNT != received))
            op = kOpChange;
        if (op != 0 && !UppDat(Person, op, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- the window ---

void StartPurgeMail() {
    // The global is read and cleared at once, so the request does not linger for the next window.
    // Any value other than 2 starts a purge.
    const std::int32_t request = GlobalRequest;
    GlobalRequest = 0;
    (new JobWindow(std::make_unique<PurgeMailJob>(request == 2 ? 2 : 1)))->open();
}

}  // namespace qv
