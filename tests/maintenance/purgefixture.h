// Test support for the purge and count: a forum or newsgroup database built record by record
// (sections, threads, messages with bodies, persons, alias rows, topics) with its word index
// made by the indexer, a headless run of the job, and the database read back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../wordindex/indexfixture.h"
#include "core/activeforum.h"
#include "core/filelayer.h"
#include "core/recordservices.h"
#include "databaserecord.h"
#include "dictionary/dictionary.h"
#include "maintenance/purgemess.h"
#include "runtime/datetime.h"
#include "runtime/transaction.h"

namespace qvtest {

struct Msg {
    std::uint32_t number, thread;
    std::uint8_t hold;
    std::uint32_t from, to;
    const char* body;        // nullptr: no body
    std::int32_t age = 100;  // days before today
    std::uint32_t ref = 0;
};

struct Thr {
    std::uint32_t number, section;
    std::uint8_t hold;
    const char* heading;
};

struct Sec {
    std::uint32_t id;
    std::uint8_t hold;
};

struct Per {
    std::uint32_t id;
    const char* lastName;
};

// The persons' last names, for the name copies in the messages.
inline std::string lastNameOf(const std::vector<Per>& persons, std::uint32_t id) {
    for (const Per& p : persons)
        if (p.id == id) return p.lastName;
    return {};
}

class PurgeDatabase {
public:
    explicit PurgeDatabase(std::uint8_t type = 1) : db(type) {}

    void build(const std::vector<Sec>& sections, const std::vector<Thr>& threads,
               const std::vector<Msg>& messages, const std::vector<Per>& persons) {
        qv::OP_CLOSE(qv::kOpen, 3, 4, 5, 6, 7, 23);
        for (const Sec& s : sections) {
            qv::Sections.clear();
            qv::SEC.SECSYSID = s.id;
            qv::SEC.DESCRIPTION = "Section " + std::to_string(s.id);
            qv::SEC.DUMMY = s.hold;
            qv::SEC.MSGCOUNT = 77u;  // stale: the count repairs it
            ASSERT_EQ(qv::UppDat(qv::Sections, qv::kOpAdd, qv::kReport), 1);
        }
        for (const Thr& t : threads) {
            qv::Threads.clear();
            qv::THR.THREADNUMBER = t.number;
            qv::THR.SECSYSID = t.section;
            qv::THR.HEADING = t.heading;
            qv::THR.DUMMY = t.hold;
            qv::THR.MSGCOUNT = 77u;
            ASSERT_EQ(qv::UppDat(qv::Threads, qv::kOpAdd, qv::kReport), 1);
            alpha_[t.number] = qv::THR.ALPHA.str();
        }
        for (const Per& p : persons) {
            qv::Person.clear();
            qv::PER.PERSONID = p.id;
            qv::PER.LASTNAME = p.lastName;
            qv::PER.PERSONSTRING = p.lastName;
            qv::PER.FROMCOUNT = 77u;
            ASSERT_EQ(qv::UppDat(qv::Person, qv::kOpAdd, qv::kReport), 1);
        }
        for (const Msg& m : messages) {
            qv::MsgNmbr.clear();
            qv::MSG.MSGNUMBER = m.number;
            qv::MSG.THREADNUMBER = m.thread;
            qv::MSG.THREADALPHA = alpha_[m.thread];
            qv::MSG.DUMMY = m.hold;
            qv::MSG.DATE = qv::today() - m.age;
            qv::MSG.REFNUMBER = m.ref;
            qv::MSG.FROMID = m.from;
            qv::MSG.FROMALPHA = lastNameOf(persons, m.from);
            qv::MSG.TOID = m.to;
            qv::MSG.TOALPHA = lastNameOf(persons, m.to);
            for (const Thr& t : threads)
                if (t.number == m.thread) qv::MSG.SECSYSID = t.section;
            ASSERT_EQ(qv::UppDat(qv::MsgNmbr, qv::kOpAdd, qv::kReport), 1);
            if (m.body == nullptr) continue;
            qv::MsgText.clear();
            qv::TXT.MSGNUMBER = m.number;
            qv::TXT.MsgText = m.body;
            ASSERT_EQ(qv::UppDat(qv::MsgText, qv::kOpAdd, qv::kReport), 1);
        }
        qv::OP_CLOSE(qv::kClose, 3, 4, 5, 6, 7, 23);
    }

    void addAlias(const std::string& text, std::uint32_t person) {
        qv::OP_CLOSE(qv::kOpen, 23);
        qv::PLINK.clear();
        qv::PLI.PERSONSTRING = text;
        qv::PLI.PERSONID = person;
        EXPECT_EQ(qv::UppDat(qv::PLINK, qv::kOpAdd, qv::kReport), 1);
        qv::OP_CLOSE(qv::kClose, 23);
    }

    // A topic in Codes (when `inCodes`) with the links given and a stale count.
    void addTopic(std::uint32_t id, bool inCodes, const std::vector<std::uint32_t>& messages) {
        qv::OP_CLOSE(qv::kOpen, 1, 9);
        if (inCodes) {
            qv::Codes.clear();
            qv::COD.TYPE = 2;
            qv::COD.INDEX = "Topic " + std::to_string(id);
            qv::COD.ID = id;
            qv::COD.COUNT = 77u;
            EXPECT_EQ(qv::UppDat(qv::Codes, qv::kOpAdd, qv::kReport), 1);
        }
        for (std::uint32_t m : messages) {
            qv::SIndex.clear();
            qv::SIN.ID = id;
            qv::SIN.MSGNUMBER = m;
            EXPECT_EQ(qv::UppDat(qv::SIndex, qv::kOpAdd, qv::kReport), 1);
        }
        qv::OP_CLOSE(qv::kClose, 1, 9);
    }

    // The word index of every message with a body, made by the indexer.
    void index() { ASSERT_EQ(db.run(1), 1); }

    // Removes a message and its body as a stopped purge would have: its index rows stay.
    void removeMessage(std::uint32_t number) {
        qv::OP_CLOSE(qv::kOpen, 3, 4);
        qv::MSG.MSGNUMBER = number;
        ASSERT_TRUE(qv::MsgNmbr.get(qv::MSG.IdKey));
        ASSERT_TRUE(qv::MsgNmbr.remove());
        qv::TXT.MSGNUMBER = number;
        ASSERT_TRUE(qv::MsgText.get(qv::TXT.IdKey));
        ASSERT_TRUE(qv::MsgText.remove());
        qv::OP_CLOSE(qv::kClose, 3, 4);
    }

    // Runs the job to its end without its window, `batch` operations a tick. Returns the
    // ticks it took, or -1 when it failed.
    int run(std::int32_t request, std::int32_t weeks = 0, std::int32_t batch = 3) {
        return drive(request, weeks, batch, -1);
    }

    // Runs the purge until it reaches step `step` and drops it there, as a kill would: what
    // the steps before committed stays, nothing more is written. False when it never got there.
    bool runUntil(int step, std::int32_t batch = 3) { return drive(1, 0, batch, step) == -2; }

    template <typename F>
    static std::set<std::uint32_t> numbers(int file, qv::DataFile& f, F value) {
        std::set<std::uint32_t> out;
        qv::OP_CLOSE(qv::kOpen, file);
        f.set();
        while (f.next()) out.insert(value());
        qv::OP_CLOSE(qv::kClose, file);
        return out;
    }
    std::set<std::uint32_t> messages() {
        return numbers(3, qv::MsgNmbr, [] { return qv::MSG.MSGNUMBER.get(); });
    }
    std::set<std::uint32_t> bodies() {
        return numbers(4, qv::MsgText, [] { return qv::TXT.MSGNUMBER.get(); });
    }
    std::set<std::uint32_t> threads() {
        return numbers(7, qv::Threads, [] { return qv::THR.THREADNUMBER.get(); });
    }
    std::set<std::uint32_t> sections() {
        return numbers(6, qv::Sections, [] { return qv::SEC.SECSYSID.get(); });
    }
    std::set<std::uint32_t> persons() {
        return numbers(5, qv::Person, [] { return qv::PER.PERSONID.get(); });
    }
    std::set<std::uint32_t> aliases() {
        return numbers(23, qv::PLINK, [] { return qv::PLI.PERSONID.get(); });
    }
    std::map<std::uint32_t, std::uint32_t> threadCounts() {
        std::map<std::uint32_t, std::uint32_t> out;
        qv::OP_CLOSE(qv::kOpen, 7);
        qv::Threads.set();
        while (qv::Threads.next()) out[qv::THR.THREADNUMBER] = qv::THR.MSGCOUNT;
        qv::OP_CLOSE(qv::kClose, 7);
        return out;
    }
    std::map<std::uint32_t, std::uint32_t> sectionCounts() {
        std::map<std::uint32_t, std::uint32_t> out;
        qv::OP_CLOSE(qv::kOpen, 6);
        qv::Sections.set();
        while (qv::Sections.next()) out[qv::SEC.SECSYSID] = qv::SEC.MSGCOUNT;
        qv::OP_CLOSE(qv::kClose, 6);
        return out;
    }
    // Each person's (sent, received).
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> personCounts() {
        std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> out;
        qv::OP_CLOSE(qv::kOpen, 5);
        qv::Person.set();
        while (qv::Person.next())
            out[qv::PER.PERSONID] = {qv::PER.FROMCOUNT.get(), qv::PER.TOCOUNT.get()};
        qv::OP_CLOSE(qv::kClose, 5);
        return out;
    }
    // (topic, message) links, and each topic's stored count.
    std::set<std::pair<std::uint32_t, std::uint32_t>> links() {
        std::set<std::pair<std::uint32_t, std::uint32_t>> out;
        qv::OP_CLOSE(qv::kOpen, 9);
        qv::SIndex.set();
        while (qv::SIndex.next()) out.insert({qv::SIN.ID.get(), qv::SIN.MSGNUMBER.get()});
        qv::OP_CLOSE(qv::kClose, 9);
        return out;
    }
    std::map<std::uint32_t, std::uint32_t> topicCounts() {
        std::map<std::uint32_t, std::uint32_t> out;
        qv::OP_CLOSE(qv::kOpen, 1);
        qv::Codes.set();
        while (qv::Codes.next()) out[qv::COD.ID] = qv::COD.COUNT;
        qv::OP_CLOSE(qv::kClose, 1);
        return out;
    }
    std::uint32_t forumCount() { return qvtest::storedMessageCount(); }
    void markDatabase(std::uint8_t hold) { qvtest::markDatabaseRecord(hold); }

    IndexDatabase db;
    bool done = false;
    std::array<std::int64_t, 3> counters{};

private:
    // -2 when the job stood at `stopAt` (not committed), else as run().
    int drive(std::int32_t request, std::int32_t weeks, std::int32_t batch, int stopAt) {
        qv::PurgeMessJob job(request);
        qv::JobCore core(true);
        core.batchSize = batch;
        EXPECT_TRUE(job.open(core));
        job.setAgedWeeks(weeks);
        job.start(core);
        int ticks = 0;
        qv::StepResult r = qv::StepResult::more;
        while (r == qv::StepResult::more && ticks < 100000) {
            if (job.step() == stopAt) {
                if (qv::inTransaction()) qv::rollback();
                job.closeFiles();
                return -2;
            }
            r = job.tick(core);
            job.pause();
            ++ticks;
        }
        core.commitOpen();
        job.closeFiles();
        done = core.done;
        counters = core.counters;
        return r == qv::StepResult::done ? ticks : -1;
    }

    std::map<std::uint32_t, std::string> alpha_;
};

}  // namespace qvtest
