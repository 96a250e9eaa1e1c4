// Test support for the mailbox purge and count and the duplicate-person merges: a mailbox (or a
// forum database) built record by record with its owner, persons, mails with bodies, carbon-copy
// and alias rows, headless runs of the jobs, and the database read back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../wordindex/indexfixture.h"
#include "core/filelayer.h"
#include "core/recordservices.h"
#include "databaserecord.h"
#include "dictionary/dictionary.h"
#include "import/taskrun.h"
#include "maintenance/duplicatepersons.h"
#include "maintenance/jobframe.h"
#include "maintenance/purgemail.h"
#include "runtime/datetime.h"
#include "runtime/threads.h"
#include "runtime/transaction.h"

namespace qvtest {

// The time value of h:m:s.hh (hundredths since midnight plus one).
constexpr std::int32_t at(int h, int m, int s = 0, int hundredths = 0) {
    // Midnight is 1, not 0, and at(10, 30) is 630 * 60 * 100 + 1 = 3,780,001. The last value of a
    // day, 23:59:59.99, is 8,640,000.
    return ((h * 60 + m) * 60 + s) * 100 + hundredths + 1;
}

// A person to be stored by MailBox::persons(). The hold value goes into the record's DUMMY field.
struct P {
    std::uint32_t id;
    std::string last;
    std::string address;
    std::uint8_t hold = 0;
    std::string string = {};  // the person string; the last name when empty
};

// A mail or forum message to be stored by MailBox::mails(). An empty body still gets a text row,
// while nullptr gets none. A day of 3 gives the date 36,524 - 3 = 36,521. A forum message keeps
// neither subject, time nor hold.
struct M {
    std::uint32_t id;
    std::string subject;
    std::int32_t time;
    std::uint32_t from, to;
    std::uint8_t hold = 0;
    const char* body = "";  // nullptr: no body
    std::int32_t day = 0;   // days before today's date of 1 January 2000
};

// What a header holds of its persons.
struct Header {
    // In a forum database pair is 0, pairAlpha is empty and the time is 0, because its messages
    // have no partner and their time is not read.
    std::uint32_t from, to, pair;
    std::string fromAlpha, toAlpha, pairAlpha;
    std::int32_t time;
    std::uint8_t hold;
};

struct PersonRow {
    std::string last, address;
    std::uint32_t sent, received;
};

constexpr std::int32_t kDay = 36'524;  // a fixed day: dates never depend on the run

// A job run to its end without its window. Returns the ticks it took, or -1 when it failed.
template <typename Job>
int runJob(Job& job, std::int32_t batch, bool purge, std::array<std::int64_t, 3>* counters) {
    qv::JobCore core(purge);
    core.batchSize = batch;
    // A failed open ends here, before anything is started, and leaves the caller's counters as
    // they were.
    if (!job.open(core)) return -1;
    job.start(core);
    int ticks = 0;
    qv::StepResult r = qv::StepResult::more;
    // The limit turns a job that never finishes into a failure with -1 instead of a test that
    // hangs.
    while (r == qv::StepResult::more && ticks < 200000) {
        r = job.tick(core);
        // Called after every tick, the last one included, so a job has to be able to go on from a
        // pause at any step.
        job.pause();
        ++ticks;
    }
    // The loop can end in the middle of a batch. What is still open is committed before the files
    // are closed, so the readers find it.
    core.commitOpen();
    job.closeFiles();
    if (counters != nullptr) *counters = core.counters;
    // Both signs of success are needed: the last step must report done and the core must be marked
    // done. Reaching the tick limit gives -1 too.
    return r == qv::StepResult::done && core.done ? ticks : -1;
}

// The frame's thread: records what a job posts to it.
class FrameEvents {
public:
    // The callback holds this object's address, so it has to stay where it was made for as long as
    // the context is in use.
    FrameEvents() {
        context.onUserEvent = [this](int e) { events.push_back(e); };
        EXPECT_TRUE(qv::setFrameContext(&context));
    }
    qv::WindowContext context;
    std::vector<int> events;
};

// Builds the database and reads it back through the program's global record buffers, each helper
// opening the files it needs and closing them again. The order of calls matters: persons() before
// mails(), because the messages take their name copies from the persons stored so far, then
// purge() or merge(), then the readers.
class MailBox {
public:
    // A mailbox (type 2) whose owner is person `owner`, or a forum database (type 1).
    explicit MailBox(std::uint32_t owner, std::uint8_t type = 2) : db(type), type_(type) {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = 1u;
        // Record 1 must already exist when this body runs; only its owner is changed. The same
        // owner is then set in Mem, so that file and memory agree.
        EXPECT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        qv::FOR.PERSONID = owner;
        EXPECT_TRUE(qv::Forums.put());
        qv::OP_CLOSE(qv::kClose, 2);
        qv::Mem.PersonID = owner;
        owner_ = owner;
    }

    void persons(const std::vector<P>& persons) {
        qv::OP_CLOSE(qv::kOpen, 5);
        ASSERT_TRUE(qv::logout(5, {&qv::Person}));
        for (const P& p : persons) {
            // The buffer is global and still holds the previous person, so it is emptied before
            // each record is filled.
            qv::Person.clear();
            qv::PER.PERSONID = p.id;
            qv::PER.LASTNAME = p.last;
            qv::PER.ADDRESS = p.address;
            qv::PER.PERSONSTRING = p.string.empty() ? p.last : p.string;
            qv::PER.DUMMY = p.hold;
            qv::PER.FROMCOUNT = 77u;  // stale: the recount repairs it
            ASSERT_EQ(qv::UppDat(qv::Person, qv::kOpAdd, qv::kReport), 1);
            // Kept at full length for mails(), which cuts it where a shorter copy is stored.
            last_[p.id] = p.last;
        }
        ASSERT_TRUE(qv::commit());
        qv::OP_CLOSE(qv::kClose, 5);
    }

    // Mails: the partner is the side that is not the owner. Forum messages: from and to.
    void mails(const std::vector<M>& mails) {
        qv::OP_CLOSE(qv::kOpen, 3, 4, 13);
        // One transaction for all: the set-up of a large mailbox takes no time of its own.
        ASSERT_TRUE(qv::logout(5, {&qv::Mail, &qv::MsgNmbr, &qv::MsgText}));
        for (const M& m : mails) {
            // Sender and receiver copies hold at most 10 characters: "Featherstone" becomes
            // "Feathersto". An id that persons() never stored gives an empty name, not an error.
            const std::string from = last_[m.from].substr(0, 10), to = last_[m.to].substr(0, 10);
            if (type_ == 2) {
                qv::Mail.clear();
                qv::MAI.MAILID = m.id;
                qv::MAI.SUBJECT = m.subject;
                qv::MAI.DATE = kDay - m.day;
                qv::MAI.TIME = m.time;
                qv::MAI.FROMID = m.from;
                qv::MAI.FROMALPHA = from;
                qv::MAI.TOID = m.to;
                qv::MAI.TOALPHA = to;
                // With owner 1, a mail from 1 to 2 and one from 2 to 1 both get partner 2. If
                // neither side is the owner, the sender is taken.
                const std::uint32_t pair = m.from == owner_ ? m.to : m.from;
                qv::MAI.PAIRID = pair;
                // Assigned uncut, unlike the sender and receiver copies above.
                qv::MAI.PAIRALPHA = last_[pair];
                qv::MAI.DUMMY = m.hold;
                ASSERT_EQ(qv::UppDat(qv::Mail, qv::kOpAdd, qv::kReport), 1);
            } else {
                qv::MsgNmbr.clear();
                qv::MSG.MSGNUMBER = m.id;
                // Every forum message goes into thread 1.
                qv::MSG.THREADNUMBER = 1u;
                qv::MSG.DATE = kDay - m.day;
                qv::MSG.FROMID = m.from;
                qv::MSG.FROMALPHA = from;
                qv::MSG.TOID = m.to;
                qv::MSG.TOALPHA = to;
                ASSERT_EQ(qv::UppDat(qv::MsgNmbr, qv::kOpAdd, qv::kReport), 1);
            }
            if (m.body == nullptr) continue;
            qv::MsgText.clear();
            // Bodies of mails and of forum messages share this file and are tied to their header
            // by the same id.
            qv::TXT.MSGNUMBER = m.id;
            qv::TXT.MsgText = m.body;
            ASSERT_EQ(qv::UppDat(qv::MsgText, qv::kOpAdd, qv::kReport), 1);
        }
        ASSERT_TRUE(qv::commit());
        qv::OP_CLOSE(qv::kClose, 3, 4, 13);
    }

    // The mail id is not looked up, so a row can also be made for a mail that does not exist.
    void carbonCopy(std::uint32_t mail, const std::string& address) {
        qv::OP_CLOSE(qv::kOpen, 17);
        qv::CCR.file.clear();
        qv::CCR.MAILID = mail;
        qv::CCR.R_CISADRESS = address;
        qv::CCR.RECIPTYPE = "CC";
        EXPECT_EQ(qv::UppDat(qv::CCR.file, qv::kOpAdd, qv::kReport), 1);
        qv::OP_CLOSE(qv::kClose, 17);
    }

    // Adds one alias row that leads from a person string to a person id. The id is not checked
    // against the stored persons.
    void alias(const std::string& text, std::uint32_t person) {
        qv::OP_CLOSE(qv::kOpen, 23);
        qv::PLINK.clear();
        qv::PLI.PERSONSTRING = text;
        qv::PLI.PERSONID = person;
        EXPECT_EQ(qv::UppDat(qv::PLINK, qv::kOpAdd, qv::kReport), 1);
        qv::OP_CLOSE(qv::kClose, 23);
    }

    // The small default batch makes even a handful of records span several batches. The counters
    // and the marked total are kept in the fixture for the test to look at after the run.
    int purge(std::int32_t request, std::int32_t batch = 3) {
        qv::PurgeMailJob job(request);
        const int ticks = runJob(job, batch, true, &counters);
        marked = job.duplicatesMarked();
        return ticks;
    }
    // Runs the merge on either kind of database, as the job is given the type. The totals are
    // copied even when the run fails, so check the result for -1 first.
    int merge(std::int32_t batch = 3) {
        qv::DuplicatesJob job(type_);
        const int ticks = runJob(job, batch, false, &counters);
        merged = job.merged();
        obsolete = job.obsolete();
        clashes = job.aliasClashes();
        return ticks;
    }

    // Reads the whole file from its start; the map orders the result by id, so the order in the
    // file does not matter to a test.
    std::map<std::uint32_t, Header> headers() {
        std::map<std::uint32_t, Header> out;
        if (type_ == 2) {
            qv::OP_CLOSE(qv::kOpen, 13);
            qv::Mail.set();
            while (qv::Mail.next())
                out[qv::MAI.MAILID] = {qv::MAI.FROMID,        qv::MAI.TOID,
                                       qv::MAI.PAIRID,        qv::MAI.FROMALPHA.str(),
                                       qv::MAI.TOALPHA.str(), qv::MAI.PAIRALPHA.str(),
                                       qv::MAI.TIME,          qv::MAI.DUMMY};
            qv::OP_CLOSE(qv::kClose, 13);
        } else {
            qv::OP_CLOSE(qv::kOpen, 3);
            qv::MsgNmbr.set();
            while (qv::MsgNmbr.next())
                out[qv::MSG.MSGNUMBER] = {
                    qv::MSG.FROMID,        qv::MSG.TOID, 0, qv::MSG.FROMALPHA.str(),
                    qv::MSG.TOALPHA.str(), "",           0, qv::MSG.DUMMY};
            qv::OP_CLOSE(qv::kClose, 3);
        }
        return out;
    }
    // Goes through headers(), so it serves forum messages as well as mails.
    std::set<std::uint32_t> mailIds() {
        std::set<std::uint32_t> out;
        for (const auto& [id, h] : headers()) out.insert(id);
        return out;
    }
    // Compared with mailIds(), this shows bodies left without a header and headers without a body.
    std::set<std::uint32_t> bodies() {
        std::set<std::uint32_t> out;
        qv::OP_CLOSE(qv::kOpen, 4);
        qv::MsgText.set();
        while (qv::MsgText.next()) out.insert(qv::TXT.MSGNUMBER);
        qv::OP_CLOSE(qv::kClose, 4);
        return out;
    }
    std::map<std::uint32_t, PersonRow> personRows() {
        std::map<std::uint32_t, PersonRow> out;
        qv::OP_CLOSE(qv::kOpen, 5);
        qv::Person.set();
        while (qv::Person.next())
            out[qv::PER.PERSONID] = {qv::PER.LASTNAME.str(), qv::PER.ADDRESS.str(),
                                     qv::PER.FROMCOUNT, qv::PER.TOCOUNT};
        qv::OP_CLOSE(qv::kClose, 5);
        return out;
    }
    std::set<std::uint32_t> personIds() {
        std::set<std::uint32_t> out;
        for (const auto& [id, p] : personRows()) out.insert(id);
        return out;
    }
    // If the same text were stored twice, only the row read last would show.
    std::map<std::string, std::uint32_t> aliases() {
        std::map<std::string, std::uint32_t> out;
        qv::OP_CLOSE(qv::kOpen, 23);
        qv::PLINK.set();
        while (qv::PLINK.next()) out[qv::PLI.PERSONSTRING.str()] = qv::PLI.PERSONID;
        qv::OP_CLOSE(qv::kClose, 23);
        return out;
    }
    // Several copies of one mail give a single entry, so this tells which mails have copies, not
    // how many.
    std::set<std::uint32_t> carbonCopies() {
        std::set<std::uint32_t> out;
        qv::OP_CLOSE(qv::kOpen, 17);
        qv::CCR.file.set();
        while (qv::CCR.file.next()) out.insert(qv::CCR.MAILID);
        qv::OP_CLOSE(qv::kClose, 17);
        return out;
    }
    std::uint32_t mailCount() { return qvtest::storedMessageCount(); }
    void markMailbox(std::uint8_t hold) { qvtest::markDatabaseRecord(hold); }

    // Every person id a header names is a person that exists, and every person's counts are
    // those of a fresh count of the headers.
    void expectConsistent() {
        // Read in full before the headers, since each reader opens and closes its own files.
        const auto persons = personRows();
        std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> counted;
        for (const auto& [id, h] : headers()) {
            EXPECT_TRUE(persons.count(h.from)) << "mail " << id << " sender " << h.from;
            EXPECT_TRUE(persons.count(h.to)) << "mail " << id << " receiver " << h.to;
            // A forum header has partner 0, which is no person, so the check is for mailboxes
            // alone.
            if (type_ == 2) {
                EXPECT_TRUE(persons.count(h.pair)) << "mail " << id;
            }
            ++counted[h.from].first;
            ++counted[h.to].second;
        }
        for (const auto& [id, p] : persons) {
            // A person whom no header names gets a fresh count of 0 here, so a stale 77 from
            // persons() fails the check unless the job has repaired it.
            EXPECT_EQ(p.sent, counted[id].first) << "person " << id;
            EXPECT_EQ(p.received, counted[id].second) << "person " << id;
        }
    }

    // Declared first, so the database is set up before the constructor's body opens files and is
    // the last member to be destroyed.
    IndexDatabase db;
    std::array<std::int64_t, 3> counters{};
    std::int64_t marked = 0, merged = 0, obsolete = 0, clashes = 0;

private:
    std::uint8_t type_;
    std::uint32_t owner_ = 0;
    std::map<std::uint32_t, std::string> last_;
};

}  // namespace qvtest
