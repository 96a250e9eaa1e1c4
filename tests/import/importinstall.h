// Test support for the import: an installation with its settings loaded, databases made as the
// database list and the MailBox set-up make them, and one import run driven through its phases
// as the engine drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/databases.h"
#include "core/filelayer.h"
#include "core/installation.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/importrun.h"
#include "import/readercontextimpl.h"
#include "import/stagedimport.h"
#include "import/staging.h"
#include "import/targets.h"
#include "readers/mbox.h"
#include "runtime/datetime.h"
#include "support/recorder.h"

namespace qvtest {

// The stored counter of record 1 of the Control file.
inline std::uint32_t storedCounter() {
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::CTL.file.clear();
    qv::CTL.ID = 1;
    const std::uint32_t n = qv::Control.get(qv::CTL.IdKey) ? qv::CTL.NEXTNUMBER.get() : 0;
    qv::OP_CLOSE(qv::kClose, 8);
    return n;
}

// The message count stored in the database list for `database` (99999 when it has no record).
inline std::uint32_t forumMessageCount(std::uint32_t database) {
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = database;
    const std::uint32_t n = qv::Forums.get(qv::FOR.ForumKey) ? qv::FOR.MSGCOUNT.get() : 99999;
    qv::OP_CLOSE(qv::kClose, 2);
    return n;
}

// What disagrees between the counts stored in the open database (its headers, Person and, for
// a forum or newsgroup, Threads and Sections) and a fresh count of its headers: one line per
// person, thread or section whose count is not the number of its stored messages. Empty when
// all agree.
inline std::vector<std::string> countFaults(bool mail) {
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    std::map<std::uint32_t, Pair> people;
    std::map<std::uint32_t, std::uint32_t> threads, sections;
    if (mail) {
        qv::Mail.set(qv::MAI.IdKey);
        while (qv::Mail.next()) {
            ++people[qv::MAI.FROMID].first;
            ++people[qv::MAI.TOID].second;
        }
    } else {
        qv::MsgNmbr.set(qv::MSG.IdKey);
        while (qv::MsgNmbr.next()) {
            ++people[qv::MSG.FROMID].first;
            ++people[qv::MSG.TOID].second;
            ++threads[qv::MSG.THREADNUMBER];
            ++sections[qv::MSG.SECSYSID];
        }
    }
    std::vector<std::string> faults;
    const auto check = [&faults](const char* what, std::uint32_t id, Pair stored, Pair counted) {
        if (stored == counted) return;
        faults.push_back(std::string(what) + " " + std::to_string(id) + ": " +
                         std::to_string(stored.first) + "/" + std::to_string(stored.second) +
                         " stored, " + std::to_string(counted.first) + "/" +
                         std::to_string(counted.second) + " counted");
    };
    qv::Person.set(qv::PER.PersonKey);
    while (qv::Person.next()) {
        const std::uint32_t id = qv::PER.PERSONID;
        check("person", id, {qv::PER.FROMCOUNT, qv::PER.TOCOUNT}, people[id]);
        people.erase(id);
    }
    for (const auto& [id, counted] : people) check("missing person", id, {0, 0}, counted);
    if (mail) return faults;
    const auto walk = [&check](const char* what, qv::DataFile& file, int key,
                               const qv::ULongField& idField, const qv::ULongField& count,
                               std::map<std::uint32_t, std::uint32_t>& counted) {
        file.set(key);
        while (file.next()) {
            const std::uint32_t id = idField;
            check(what, id, {count, 0}, {counted[id], 0});
            counted.erase(id);
        }
        for (const auto& [id, n] : counted) check(what, id, {0, 0}, {n, 0});
    };
    walk("thread", qv::Threads, qv::THR.ThreadKey, qv::THR.THREADNUMBER, qv::THR.MSGCOUNT, threads);
    walk("section", qv::Sections, qv::SEC.SysIdKey, qv::SEC.SECSYSID, qv::SEC.MSGCOUNT, sections);
    return faults;
}

class ImportInstallation : public Installation {
public:
    ImportInstallation() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(1, 0, v, t);  // record 1 with the counter at 250,000
    }

    // A MailBox as its set-up makes it: directory, owner's person, database-list record.
    std::uint32_t addMailBox(const std::string& owner, const std::string& address,
                             const std::vector<std::string>& alternatives,
                             std::uint32_t dirNumber) {
        std::filesystem::create_directories(dir.path() / "DATA" /
                                            ("F" + std::to_string(dirNumber)));
        qv::Mem.Dirnamn = "F" + std::to_string(dirNumber);
        qv::OP_CLOSE(qv::kOpen, 2, 5, 23, 8);
        EXPECT_EQ(qv::AddPers(address, owner), 0);
        const std::uint32_t person = qv::PER.PERSONID;
        qv::FOR.file.clear();
        qv::FOR.ID = qv::NextNr();
        qv::FOR.DESCRIPTION = owner;
        qv::FOR.DIRNUMBER = dirNumber;
        qv::FOR.TYPE = 2;
        qv::FOR.MAILADDRESS = address;
        for (std::size_t i = 0; i < alternatives.size(); ++i)
            qv::FOR.ALTADDRESS[i + 1] = alternatives[i];
        qv::FOR.PERSONID = person;
        EXPECT_EQ(qv::UppDat(qv::Forums, qv::kOpAdd, qv::kReport), 1);
        const std::uint32_t id = qv::FOR.ID;
        qv::OP_CLOSE(qv::kClose, 2, 5, 23, 8);
        return id;
    }

    // A forum (1) or newsgroup (3) database in the database list.
    std::uint32_t addDatabase(const std::string& name, std::uint8_t type, std::uint32_t dirNumber,
                              bool noImport = false) {
        std::filesystem::create_directories(dir.path() / "DATA" /
                                            ("F" + std::to_string(dirNumber)));
        qv::OP_CLOSE(qv::kOpen, 2, 8);
        qv::FOR.file.clear();
        qv::FOR.ID = qv::NextNr();
        qv::FOR.DESCRIPTION = name;
        qv::FOR.DIRNUMBER = dirNumber;
        qv::FOR.TYPE = type;
        qv::FOR.NOIMPORT = noImport ? 1 : 0;
        EXPECT_EQ(qv::UppDat(qv::Forums, qv::kOpAdd, qv::kReport), 1);
        const std::uint32_t id = qv::FOR.ID;
        qv::OP_CLOSE(qv::kClose, 2, 8);
        return id;
    }

    // A source file in the installation's folder, written byte for byte.
    std::string writeSource(const std::string& name, const std::string& bytes) {
        const std::string path = this->path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The mail headers of the MailBox in directory 1.
    static std::size_t mailCount() {
        useDirectory(1);
        qv::OP_CLOSE(qv::kOpen, 13);
        const auto n = static_cast<std::size_t>(qv::Mail.records());
        qv::OP_CLOSE(qv::kClose, 13);
        return n;
    }

    // Makes database `dirNumber` the one whose files the numbered-file layer opens.
    static void useDirectory(std::uint32_t dirNumber) {
        qv::Mem.Dirnamn = "F" + std::to_string(dirNumber);
    }
};

// The import's start date and time in these tests.
inline const std::int32_t kImportDate = qv::makeDate(3, 1, 2024);
inline const std::int32_t kImportTime = qv::makeTime(12, 30, 0);

// One import run, phase by phase: start (id lock, databases, staging files), reading through
// the real context, end of reading, importing, close-down.
class TestRun {
public:
    explicit TestRun(std::uint32_t mailBox = 0) : run(qv::ImportRun::claim(qv::RunKind::Import)) {
        if (!run) return;
        run->ImportTypeName = "Unix Mail";
        run->MailMsg = run->ForumMsg = run->NewsgroupMsg = true;
        std::string unused;
        if (mailBox != 0) qv::OwnAddress(*run, 2, mailBox, unused, unused);
    }
    ~TestRun() { finish(); }

    // ControlLock(1), DbQueue(2), TempFiles(24) and the context.
    bool start() {
        if (!qv::ControlLock(*run, 1)) return false;
        qv::DbQueue(*run, 2);
        if (!qv::TempFiles(24)) return false;
        context = std::make_unique<qv::StagingContext>(*run);
        return true;
    }
    // Reads the mailbox file `path` with the mailbox reader through the real context.
    void readMailbox(const std::string& path) {
        ASSERT_TRUE(context->openSource(path));
        qv::ReadMbox reader(*context);
        std::uint8_t status = qv::kStatusStart;
        double position = 0;
        reader.read(status, position);
        status = qv::kStatusConvert;
        while (!reader.read(status, position)) {
        }
        context->closeSource();
    }
    // ControlLock(2) and DbQueue(4).
    bool endReading() {
        context.reset();
        return qv::ControlLock(*run, 2) && qv::DbQueue(*run, 4);
    }
    // The importing phase to its end; the last step's answer.
    qv::StagedImport::Step importAll(int batchSize = 8) {
        job = std::make_unique<qv::StagedImport>(*run, kImportDate, kImportTime);
        qv::StagedImport::Step s;
        while ((s = job->step(batchSize)) == qv::StagedImport::Step::more) {
        }
        return s;
    }
    void finish() {
        if (!run) return;
        job.reset();
        context.reset();
        qv::CloseRun(*run);
        run.reset();
    }

    std::unique_ptr<qv::ImportRun> run;
    std::unique_ptr<qv::StagingContext> context;
    std::unique_ptr<qv::StagedImport> job;
};

// A forum or newsgroup message staged as a reader stages it.
struct Staged {
    std::string database;
    std::uint32_t number, ref;
    std::uint8_t section;
    std::string sectionName, subject, from, fromName, to, toName, text;
};

inline std::uint32_t stageMessage(TestRun& t, const Staged& s, std::uint8_t type) {
    qv::StagingContext& c = *t.context;
    const qv::TargetDatabase db = c.dbQueue(s.database, type);
    EXPECT_TRUE(db.selected) << s.database;
    qv::StagedMessage m;
    m.internal = db.id;
    m.msgNumber = s.number;
    m.refNumber = s.ref;
    m.forDescription = s.database;
    m.sectionNumber = s.section;
    m.secDescription = s.sectionName;
    m.heading = s.subject;
    m.sCisAdress = s.from;
    m.sName = s.fromName;
    m.rCisAdress = s.to;
    m.rName = s.toName;
    m.date = qv::makeDate(4, 1, 1999);
    m.msgText = s.text;
    EXPECT_TRUE(c.stage(m));
    return db.id;
}

}  // namespace qvtest
