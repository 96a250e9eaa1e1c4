// The merging of duplicate persons (see duplicatepersons.h).
#include "maintenance/duplicatepersons.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <limits>
#include <set>

#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/personcounts.h"
#include "maintenance/personmessages.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// Merges persons that share an address into one, as a chain of steps that tick() runs a slice at a
// time. The suspects found by one walk over Person are counted, choose() splits them into kept
// persons and a merge list, and the later steps rewrite messages, add alias rows, delete persons
// and recount. suspects_, merge_ and the position at_ carry the work from call to call, and
// changeTo() commits what is open before it prepares the next step. Messages move before their
// person is deleted, so a stop in between leaves no moved message naming a removed person.
constexpr int kLockWait = 5;
constexpr int kEntryFontItem = 35;
// A merged person's entry in the lists counts as this many persons read (step 2).
constexpr std::int32_t kEntryWeight = 5;

// The values are labels and not an order: the changeTo() call at the end of each step decides what
// follows, so 50 comes first and 1 is the last step that writes.
enum : int {
    kCorrectAddresses = 50,
    kSuspects = 2,
    kCountSuspects = 11,
    kChooseKept = 3,
    kMoveMessages = 4,
    kRemoveMerged = 5,
    kRecount = 1,
    kEnd = 7,
};

// open() and closeFiles() both go through these lists, chosen by mail_, so a file added here is
// opened and closed alike.
constexpr int kMailFiles[] = {13, 5, 2, 23};
constexpr int kMessageFiles[] = {3, 5, 23, 2, 7, 6};

// Both sides are compared in upper case, so a message that holds the name in another case still
// counts for the person.
bool sameName(const StrField& copy, std::string_view name) {
    return compareClipped(upper(copy.view()), upper(name)) == 0;
}

// The sort has to be stable: persons of one address keep the order in which they were found, and
// choose() relies on it when dates are equal and when nobody of an address sent anything.
void sortByAddress(auto& list, auto address) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const auto& a, const auto& b) { return address(a) < address(b); });
}

}  // namespace

const JobProfile DuplicatesJob::kMailProfile = {"DupMail",       26, 9, nullptr, false, 11,
                                                "~Mail_Partners"};
const JobProfile DuplicatesJob::kForumProfile = {"Duplicates",    26, 6, nullptr, false, 11,
                                                 "~Forum_Members"};
const JobProfile DuplicatesJob::kNewsProfile = {
    "Duplicates", 26, 6, nullptr, false, 11, "~Newsgroup_Participants"};

// Type 2 alone makes a mailbox job. Types 1 and 3 run the same forum code and differ only in
// profile and wording.
DuplicatesJob::DuplicatesJob(std::uint8_t type)
    : type_(type), mail_(type == 2), correction_(type == 2) {}

const JobProfile& DuplicatesJob::profile() const {
    return mail_ ? kMailProfile : type_ == 3 ? kNewsProfile : kForumProfile;
}

JobLook DuplicatesJob::look() const {
    JobLook l;
    const char* kind = mail_        ? "Mail Partners"
                       : type_ == 3 ? "Newsgroup Participants"
                                    : "Forum Members";
    l.heading = std::string("Merge Duplicate ") + kind;
    l.labels = {std::string("Existing ") + kind + " in database:",
                std::string("Obsolete ") + kind + " removed:",
                std::string("Duplicate ") + kind + " merged:"};
    l.tips = {"Number of Forum members before duplicate elimination",
              "Number of Forum members without related messages",
              "Number of duplicate Forum members"};
    l.startTip = "Start the duplicate elimination process";
    l.caption = " Duplicate Elimination ";
    l.title = " Duplicate Merging [";
    l.scheduledTitle = " Scheduled Duplicate Merging [";
    return l;
}

bool DuplicatesJob::open(JobCore& core) {
    if (mail_)
        for (int f : kMailFiles) OP_CLOSE(kOpen, f);
    else
        for (int f : kMessageFiles) OP_CLOSE(kOpen, f);
    if (mail_) {
        // The owner comes from the mailbox's own record in Forums, and the job does not open
        // without it, since choose() and recount() both treat the owner apart. In the other
        // databases owner_ stays 0 and is looked at only behind mail_.
        FOR.ID = Mem.ForumNumber;
        if (!Forums.get(FOR.ForumKey)) return false;
        owner_ = FOR.PERSONID;
    }
    // Taken once, before anything is deleted: remaining() subtracts the obsolete and merged
    // persons from this number, so refreshing it during the run would subtract them twice.
    existing_ = Person.records();
    showCounters(core);
    return true;
}

void DuplicatesJob::closeFiles() {
    if (mail_)
        for (int f : kMailFiles) OP_CLOSE(kClose, f);
    else
        for (int f : kMessageFiles) OP_CLOSE(kClose, f);
}

void DuplicatesJob::start(JobCore& core) {
    step_ = kCorrectAddresses;
    correction_.start(core);
}

// Both are told whichever step is running. Steps 2 and 1 share walk_, which works because they
// never overlap and each starts it afresh in changeTo().
void DuplicatesJob::pause() {
    walk_.hold();
    correction_.pause();
}

bool DuplicatesJob::mayAbort() {
    // With DoTask at 2 the job stops without a question. Otherwise only the steps that write ask,
    // and the default button is No.
    if (Mem.DoTask == 2) return true;
    if (step_ != kCorrectAddresses && step_ != kMoveMessages && step_ != kRemoveMerged &&
        step_ != kRecount)
        return true;
    return showMessage(
               "Stopping at this stage will cause message counts \r\nper section, thread "
               "and person to be incorrect.\r\nIf you do quit, please run the Count "
               "Messages process to correct the numbers! Are you sure you want to quit?",
               "Duplicate Forum Member elimination interrupted", Icon::Warning,
               kButtonYes | kButtonNo, kButtonNo) == kButtonYes;
}

void DuplicatesJob::showCounters(JobCore& core) {
    core.counters = {existing_, obsolete_, merged_};
}

// The name a list holds: the whole last name in a mailbox, its first 10 characters elsewhere.
std::string DuplicatesJob::nameOf() const {
    // A mailbox needs the whole name because the partner field of a mail takes it. Sender and
    // receiver fields take the shortened name, so the mailbox code cuts it with shortName() where
    // it needs that form.
    return mail_ ? PER.LASTNAME.str() : std::string(shortName(PER.LASTNAME.view()));
}

StepResult DuplicatesJob::changeTo(JobCore& core, int next) {
    // The commit comes before step_ changes, so a failed commit ends the job while step_ still
    // names the step whose work was lost.
    if (!core.commitOpen()) return StepResult::failed;
    step_ = next;
    switch (next) {
        case kSuspects:
            core.setUpProgress(Person.records(), mail_ ? "Identifying duplicate persons"
                                                       : "Identifying duplicate Forum Members");
            Person.clear();
            // The walk goes by address key because closeRun() can only group persons that arrive
            // next to each other.
            walk_.start(Person, PER.AddressKey);
            runKey_.clear();
            run_.clear();
            suspects_.clear();
            core.batchCount = 0;
            break;
        case kCountSuspects:
            core.setUpProgress(static_cast<std::int64_t>(suspects_.size()),
                               "Updating count for suspected duplicates");
            // The position starts at the size and the entry at hand is at_ - 1, so 0 means
            // finished. An empty list therefore passes to the next step at its first call, and the
            // same holds for the two steps that work on merge_.
            at_ = suspects_.size();
            break;
        case kChooseKept:
            core.setUpProgress(static_cast<std::int64_t>(suspects_.size()), "Processing Step 1");
            break;
        case kMoveMessages:
            core.setUpProgress(static_cast<std::int64_t>(merge_.size()),
                               "Recoding Message Receiver ID");
            at_ = merge_.size();
            break;
        case kRemoveMerged:
            core.setUpProgress(
                static_cast<std::int64_t>(merge_.size()),
                mail_ ? "Deleting duplicate persons" : "Deleting duplicate Forum Members");
            at_ = merge_.size();
            break;
        case kRecount:
            core.setUpProgress(Person.records(), mail_ ? "Updating message counts per mailpartner"
                                                       : "Updating message counts per person");
            walk_.start(Person, -1);
            break;
        default:
            break;
    }
    return StepResult::more;
}

StepResult DuplicatesJob::tick(JobCore& core) {
    switch (step_) {
        case kCorrectAddresses: {
            const StepResult r = correction_.tick(core);
            // Suspects are looked for only after every address is corrected, because two spellings
            // that the correction makes equal would not meet before it.
            return r == StepResult::done ? changeTo(core, kSuspects) : r;
        }
        case kSuspects:
            return suspects(core);
        case kCountSuspects:
            return countSuspects(core);
        case kChooseKept:
            return choose(core);
        case kMoveMessages:
            return moveMessages(core);
        case kRemoveMerged:
            return removeMerged(core);
        case kRecount:
            return recount(core);
        default:
            return StepResult::done;
    }
}

// --- step 2: the suspects ---

// The run of addresses that are equal but for case has ended: in a mailbox all of it is one
// address; elsewhere each group of exactly equal addresses within it is one.
void DuplicatesJob::closeRun(JobCore& core) {
    if (run_.size() >= 2) {
        // In a forum the run "Bob@x", "bob@x", "Bob@x" is sorted to bring the two "Bob@x"
        // together; they become suspects and the single "bob@x" is dropped. A mailbox run holds
        // upper-case addresses, so it is one group already.
        if (!mail_) sortByAddress(run_, [](const Suspect& s) { return s.address; });
        for (std::size_t i = 0; i < run_.size();) {
            std::size_t j = i + 1;
            while (j < run_.size() && run_[j].address == run_[i].address) ++j;
            if (j - i >= 2) {
                for (std::size_t k = i; k < j; ++k) suspects_.push_back(run_[k]);
                // A group of three adds 15 to the batch, so a stretch with many duplicates ends
                // its timer event sooner than one without.
                core.batchCount += kEntryWeight * static_cast<std::int32_t>(j - i);
            }
            i = j;
        }
    }
    run_.clear();
}

StepResult DuplicatesJob::suspects(JobCore& core) {
    core.batchCount = 0;
    for (;;) {
        if (!walk_.next()) {
            // The last run has no following address to close it, so it is closed here; otherwise
            // duplicates at the end of the key would be missed.
            closeRun(core);
            sortByAddress(suspects_, [](const Suspect& s) { return s.address; });
            return changeTo(core, kCountSuspects);
        }
        core.advance();
        const std::string address = PER.ADDRESS.str();
        if (address.empty()) continue;
        std::string key = upper(address);
        // The finished run must be closed before the new person is added, or that person would be
        // grouped with the previous address. run_ and runKey_ are members, so a run may go on
        // across timer events.
        if (!run_.empty() && key != runKey_) closeRun(core);
        run_.push_back({mail_ ? key : address, PER.PERSONID, 0, 0, nameOf()});
        runKey_ = std::move(key);
        if (++core.batchCount > core.batchSize) break;
    }
    core.batchCount = 0;
    return StepResult::more;
}

// --- step 11: what the suspects sent ---

StepResult DuplicatesJob::countSuspects(JobCore& core) {
    for (;;) {
        if (at_ == 0) return changeTo(core, kChooseKept);
        Suspect& s = suspects_[at_ - 1];
        s.sent = 0;
        s.newest = 0;
        // The sender key is searched with the shortened name, while a mailbox suspect carries the
        // whole one, so it is cut first.
        const std::string name(shortName(s.name));
        if (mail_) {
            Mail.clear();
            MAI.FROMALPHA = name;
            MAI.FROMID = s.id;
            // Since dates descend in the key, the highest values place the start ahead of all
            // mails of this sender. A low date would start behind them and find none.
            MAI.DATE = std::numeric_limits<std::int32_t>::max();
            MAI.TIME = std::numeric_limits<std::int32_t>::max();
            MAI.MAILID = std::numeric_limits<std::uint32_t>::max();
            // Date descends in the key: counted from the index, the first mail is the newest.
            if (std::int64_t n = 0; Mail.countAll(MAI.FromKey, 2, &n)) {
                s.sent = static_cast<std::uint32_t>(n);
                core.batchCount += static_cast<int>(n);
                // The check on n comes first: for a sender without mails, next() could land on
                // another person's mail and give a wrong date.
                if (n > 0 && Mail.setFrom(MAI.FromKey) && Mail.next()) s.newest = MAI.DATE;
            } else if (Mail.setFrom(MAI.FromKey)) {
                // Used when the index cannot give the count. The walk does not stop by itself at
                // the end of this sender's mails, so id and name are checked on each one.
                while (Mail.next() && MAI.FROMID == s.id && sameName(MAI.FROMALPHA, name)) {
                    ++s.sent;
                    s.newest = std::max<std::int32_t>(s.newest, MAI.DATE);
                    ++core.batchCount;
                }
            }
        } else {
            MsgNmbr.clear();
            MSG.FROMALPHA = name;
            MSG.FROMID = s.id;
            MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
            MsgNmbr.setFrom(MSG.FromKey);
            // There is no count from the index here: the messages are read one by one, and the
            // newest date is the highest seen, whatever order they come in.
            while (MsgNmbr.next() && MSG.FROMID == s.id && sameName(MSG.FROMALPHA, name)) {
                ++s.sent;
                s.newest = std::max<std::int32_t>(s.newest, MSG.DATE);
                ++core.batchCount;
            }
        }
        core.advance();
        --at_;
        if (core.full()) break;
    }
    return StepResult::more;
}

// --- step 3: the kept person of each address ---

StepResult DuplicatesJob::choose(JobCore& core) {
    // One pass over all suspects in a single call. With persons 1 (newest 100), 2 (nothing sent)
    // and 3 (newest 200) at one address, 1 is kept first, 2 goes to the merge list, then 3
    // displaces 1 and 1 is merged too.
    std::map<std::string, Suspect> kept;
    merge_.clear();
    auto toMerge = [this](const Suspect& s) { merge_.push_back({s, 0, {}}); };
    for (const Suspect& e : suspects_) {
        core.advance();
        const bool owner = mail_ && e.id == owner_;
        // Whoever sent nothing cannot be kept at this point, except the owner, who goes on to
        // compete. Whether such an address has a kept person at all is settled in the second pass.
        if (e.sent == 0 && !owner) {
            toMerge(e);
            continue;
        }
        const auto it = kept.find(e.address);
        if (it == kept.end()) {
            kept.emplace(e.address, e);
            continue;
        }
        Suspect& k = it->second;
        const bool keptOwner = mail_ && k.id == owner_;
        // An owner already kept is never displaced, and an owner met later displaces anybody. The
        // date comparison is strict, so on equal dates the person met first stays.
        const bool displace = !keptOwner && (owner || clip(k.name).empty() ||
                                             (!clip(e.name).empty() && e.newest > k.newest));
        if (displace) {
            toMerge(k);
            k = e;
        } else {
            toMerge(e);
        }
    }
    suspects_.clear();
    core.status = "Processing Step 3";
    sortByAddress(merge_, [](const Merge& m) { return m.person.address; });
    // The kept persons are final only now, so their ids are filled in here. Going backwards lets
    // erase() remove an entry without shifting those still to come. With 4, 5 and 6 all without
    // messages, 6 is met first, becomes the kept person and leaves the list, and 5 and 4 get
    // keptId 6.
    for (std::size_t i = merge_.size(); i-- > 0;) {
        const auto it = kept.find(merge_[i].person.address);
        if (it != kept.end()) {
            merge_[i].keptId = it->second.id;
            merge_[i].keptName = it->second.name;
        } else {
            // Nobody of this address sent anything: the last in the list stays.
            kept.emplace(merge_[i].person.address, merge_[i].person);
            merge_.erase(merge_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return changeTo(core, kMoveMessages);
}

// --- step 4: the messages move ---

// Moves every mail that names the merged person, as partner, sender or receiver, onto the
// kept person: a mail between two others than the owner has no partner, and its ids must
// not be left naming a person that goes. Each is rewritten where its walk finds it; the
// partner walk moves the sender or receiver with the partner, so the two walks after it find
// only the mails between two others.
bool DuplicatesJob::moveMails(const Merge& m) {
    const std::uint32_t id = m.person.id;
    const std::string name(shortName(m.person.name));
    const std::string keptShort(shortName(m.keptName));
    // All three fields are tested on each mail, whichever walk found it. The partner field takes
    // the whole kept name, the other two the shortened one, as in the keys that are searched with
    // them.
    auto move = [&] {
        if (MAI.PAIRID == id) {
            MAI.PAIRID = m.keptId;
            MAI.PAIRALPHA = m.keptName;
        }
        if (MAI.TOID == id) {
            MAI.TOID = m.keptId;
            MAI.TOALPHA = keptShort;
        }
        if (MAI.FROMID == id) {
            MAI.FROMID = m.keptId;
            MAI.FROMALPHA = keptShort;
        }
        return UppDat(Mail, kOpChange, kReportAndRollBack) != 0;
    };
    return forEachMailOf(MAI.PairKey, m.person.name, id, move) &&
           forEachMailOf(MAI.FromKey, name, id, move) && forEachMailOf(MAI.ToKey, name, id, move);
}

StepResult DuplicatesJob::moveMessages(JobCore& core) {
    if (!core.begin({mail_ ? &Mail : &MsgNmbr})) return StepResult::failed;
    for (;;) {
        if (at_ == 0) return changeTo(core, kRemoveMerged);
        const Merge& m = merge_[at_ - 1];
        core.advance();
        if (mail_) {
            if (!moveMails(m)) {
                core.writeFailed();
                return StepResult::failed;
            }
            // The position moves only once all mails of the person are rewritten, so an entry is
            // never passed over half done.
            --at_;
            core.add(1);
            break;  // one merged person per timer event
        }
        const std::uint32_t id = m.person.id;
        for (int key : {MSG.ToKey, MSG.FromKey}) {
            // Each message is read again by number before it is changed, and one that is no longer
            // found is skipped. A message the person wrote to himself comes up under both keys,
            // and each pass rewrites its own side.
            for (std::uint32_t number : messagesOf(key, m.person.name, id)) {
                MSG.MSGNUMBER = number;
                if (!MsgNmbr.get(MSG.IdKey)) continue;
                if (key == MSG.ToKey) {
                    MSG.TOID = m.keptId;
                    MSG.TOALPHA = m.keptName;
                } else {
                    MSG.FROMID = m.keptId;
                    MSG.FROMALPHA = m.keptName;
                }
                if (!UppDat(MsgNmbr, kOpChange, kReportAndRollBack)) {
                    core.writeFailed();
                    return StepResult::failed;
                }
                core.add(1);
            }
        }
        --at_;
        // Tested between persons and not between messages, so all messages of one person fall into
        // one transaction, even when they exceed the batch size.
        if (core.full()) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- step 5: alias rows, and the merged persons go ---

StepResult DuplicatesJob::removeMerged(JobCore& core) {
    if (!core.begin({&Person, &PLINK})) return StepResult::failed;
    for (;;) {
        if (at_ == 0) {
            merge_.clear();
            return changeTo(core, kRecount);
        }
        const Merge& m = merge_[at_ - 1];
        core.advance();
        PER.PERSONID = m.person.id;
        if (Person.get(PER.PersonKey)) {
            const std::string text = PER.PERSONSTRING.str();
            bool clash = false;
            if (!text.empty()) {
                PLI.PERSONSTRING = text;
                // The lookup comes before the add because a string may stand in PLINK only once. A
                // person with an empty string gets no alias row and is deleted all the same.
                clash = PLINK.get(PLI.StringKey);
                if (!clash) {
                    PLINK.clear();
                    // clear() empties the record, the string set for the lookup included, so it is
                    // set again before the add.
                    PLI.PERSONSTRING = text;
                    PLI.PERSONID = m.keptId;
                    if (!UppDat(PLINK, kOpAdd, kReportAndRollBack)) {
                        core.writeFailed();
                        return StepResult::failed;
                    }
                }
            }
            if (clash) {
                // The alias already names a person: both stay as they are.
                ++clashes_;
            } else {
                if (!UppDat(Person, kOpDelete, kReportAndRollBack)) {
                    core.writeFailed();
                    return StepResult::failed;
                }
                ++merged_;
                showCounters(core);
            }
        }
        --at_;
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- step 1: the recount ---

StepResult DuplicatesJob::recount(JobCore& core) {
    if (!core.begin({&Person})) return StepResult::failed;
    // A batch size of 100 gives a limit of 120. A person with 70 sent and 60 received messages
    // adds 130 and closes the batch alone.
    const std::int32_t limit = core.batchSize + core.batchSize / 5;
    for (;;) {
        if (!walk_.next()) {
            // The last person batch is committed before Forums is touched, so the count update
            // below stands outside that transaction and its failure is reported without a
            // rollback.
            if (!core.commitOpen()) return StepResult::failed;
            if (mail_) {
                FOR.ID = Mem.ForumNumber;
                const std::uint32_t mails = static_cast<std::uint32_t>(Mail.records());
                // The record is locked and written only when the count differs or the flag is set.
                // Without the lock the old count stays and the job still ends as done.
                if (Forums.get(FOR.ForumKey) && (FOR.MSGCOUNT != mails || FOR.COUNTFLAG != 0) &&
                    HoldRec(Forums, FOR.ForumKey, 1, kLockWait) == 1) {
                    FOR.MSGCOUNT = mails;
                    FOR.COUNTFLAG = 0;
                    UppDat(Forums, kOpChange, kReport);
                }
            }
            core.done = true;
            core.dropProgress();
            core.status = "The Duplicate Removal Process has finished!";
            step_ = kEnd;
            return StepResult::done;
        }
        core.advance();
        // The counts are remembered before the recount so that the stored values can be compared
        // with the new ones; a person whose numbers come out the same is not written.
        const std::uint32_t sent = PER.FROMCOUNT, received = PER.TOCOUNT;
        const std::uint8_t answer =
            mail_ ? CFromToMail(PER.PERSONID == owner_ ? 1 : 0) : CFromToMsg();
        int op = 0;
        if (answer == kCountsNone)
            op = kOpDelete;
        else if (answer == kCountsChanged && (PER.FROMCOUNT != sent || PER.TOCOUNT != received))
            op = kOpChange;
        if (op != 0 && !UppDat(Person, op, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        if (op == kOpDelete) {
            ++obsolete_;
            showCounters(core);
        }
        // Paced by the messages counted, and by the persons, so that persons without
        // messages end a batch too.
        core.add(1);
        core.batchCount += static_cast<std::int32_t>(PER.FROMCOUNT + PER.TOCOUNT);
        if (core.batchCount > limit) {
            core.batchCount = 0;
            break;
        }
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- the window ---

namespace {

class DuplicatesWindow : public JobWindow {
public:
    explicit DuplicatesWindow(std::unique_ptr<DuplicatesJob> job) : JobWindow(std::move(job)) {}

protected:
    void addOptions(QGridLayout* grid, int row) override {
        label_ = new QLabel(this);
        field_ = new QLineEdit(this);
        field_->setObjectName("Fourth");
        field_->setReadOnly(true);
        field_->setFocusPolicy(Qt::NoFocus);
        field_->setAlignment(Qt::AlignRight);
        field_->setFont(settingsFont(kEntryFontItem));
        paintWindowColour(field_);
        // Room for eight digits in the chosen font, plus a margin of 12 pixels, so the font has to
        // be set before the width is measured.
        field_->setFixedWidth(field_->fontMetrics().horizontalAdvance(QString(8, '0')) + 12);
        grid->addWidget(label_, row, 0);
        grid->addWidget(field_, row, 1);
    }
    void opened() override {
        const std::uint8_t type = Mem.ForumType;
        label_->setText(toDisplay(type == 2   ? "Remaining Mail Partners"
                                  : type == 3 ? "Remaining Newsgroup Participants:"
                                              : "Remaining Forum Members"));
        field_->setToolTip(toDisplay("Number of remaining Forum members"));
    }
    void refreshed() override {
        // The cast holds because the constructor accepts nothing but a DuplicatesJob.
        field_->setText(QString::number(static_cast<DuplicatesJob&>(job()).remaining()));
    }

private:
    QLabel* label_ = nullptr;
    QLineEdit* field_ = nullptr;
};

}  // namespace

void StartDupMail() {
    (new DuplicatesWindow(std::make_unique<DuplicatesJob>(2)))->open();
}

// Any type other than 3 runs as a forum, so the job never gets the mailbox type from here.
void StartDuplicates() {
    (new DuplicatesWindow(std::make_unique<DuplicatesJob>(Mem.ForumType == 3 ? 3 : 1)))->open();
}

}  // namespace qv
