// Record services: writes with their reports, holds, the optimistic save of a form.
#include "core/recordservices.h"

#include "installation.h"
#include "support/recorder.h"

using qvtest::Installation;
using qvtest::Recorder;

namespace {

// Each test starts from an installation whose person file holds two records, ids 1 and 2. The
// record services work through the shared buffer qv::PER, so a test fills the buffer, calls a
// service and then compares three things: the return value, the boxes in rec and the records in
// the file. A second connection from other() plays another user, with a buffer and position of its
// own. Since rec is declared before inst, it is built first and destroyed last, and so covers the
// whole life of the installation.
class RecordServices : public ::testing::Test {
protected:
    void SetUp() override {
        qv::OP_CLOSE(qv::kOpen, 5);
        addPerson(1, "ADAMS");
        addPerson(2, "BAKER");
        rec.clear();
    }
    void addPerson(std::uint32_t id, const char* name) {
        // The buffer is shared by all steps of a test. Without the clear, fields of the record
        // handled before would be written into the new one.
        qv::PER.file.clear();
        qv::PER.PERSONID = id;
        qv::PER.PERSONSTRING = name;
        qv::PER.LASTNAME = name;
        // A failed ASSERT leaves this helper but not the calling test, which then runs on without
        // the record.
        ASSERT_EQ(qv::UppDat(qv::Person, qv::kOpAdd, qv::kReport), 1);
    }
    // A second connection to the same file, as another program instance would have.
    std::unique_ptr<qv::DataFile> other() {
        auto f = std::make_unique<qv::DataFile>(qv::Person.decl());
        f->setName(qv::Person.name());
        // An EXPECT, since gtest allows a fatal ASSERT only in functions that return void.
        EXPECT_TRUE(f->open());
        return f;
    }
    Recorder rec;
    Installation inst;
};

// Each pass opens a transaction, adds id 3 with success and then fails on id 1. The mode decides
// the text of the box and who ends the transaction, while the return value is 0 in all three.
TEST_F(RecordServices, DuplicateKeyIsReportedAsThePartSaysInEachMode) {
    const std::string disk = qv::Person.name();
    struct Case {
        int mode;
        std::string text;
    } cases[] = {
        {qv::kReport, "Record add error!\r\nA record with identical key already exists!"},
        {qv::kReportAndRollBack,
         "Record add error!\r\nA record with identical key already exists!\r\nThe last "
         "transaction is rolled back."},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        rec.clear();
        ASSERT_TRUE(qv::logout(5, {&qv::Person}));
        // A good write before the bad one gives the rollback something to undo: the count goes
        // from 2 to 3 and must be back at 2 at the end of the pass.
        addPerson(3, "CLARK");
        qv::PER.file.clear();
        qv::PER.PERSONID = 1;  // taken
        qv::PER.PERSONSTRING = "SOMEONE";
        EXPECT_EQ(qv::UppDat(qv::Person, qv::kOpAdd, c.mode), 0);
        if (c.text.empty()) {
            EXPECT_TRUE(rec.boxes.empty());
        } else {
            ASSERT_EQ(rec.boxes.size(), 1u);
            EXPECT_EQ(rec.boxes[0].text, c.text);
            EXPECT_EQ(rec.boxes[0].caption, disk);
        }
        // Mode 8 rolled CLARK back itself; the others leave the transaction to the caller.
        EXPECT_EQ(qv::inTransaction(), c.mode != qv::kReportAndRollBack);
        // Modes that leave the transaction open are rolled back here, which also frees id 3.
        // Otherwise the next pass would find CLARK already there and its own add would fail.
        if (qv::inTransaction()) {
            ASSERT_TRUE(qv::rollback());
        }
        EXPECT_EQ(qv::Person.records(), 2);
    }
}

TEST_F(RecordServices, UnattendedRunsHearNothingButStillFail) {
    // With either task number the three failures below keep their return values but show no box:
    // id 2 is taken by BAKER, the queue error is a real one, and id 99 does not exist.
    for (std::uint8_t task : {2, 6}) {
        qv::Mem.DoTask = task;
        qv::PER.file.clear();
        qv::PER.PERSONID = 2;
        EXPECT_EQ(qv::UppDat(qv::Person, qv::kOpAdd, qv::kReport), 0);
        EXPECT_EQ(qv::QError(qv::kReport, qv::err::kInsufficientMemory), 1);
        qv::PER.file.clear();
        qv::PER.PERSONID = 99;
        EXPECT_EQ(qv::HoldRec(qv::Person, qv::PER.PersonKey, 1, 5), 0);
    }
    // Mem is global, so the task number would stay in force after the loop.
    qv::Mem.DoTask = 0;
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(RecordServices, HoldRecTellsWhyARecordCannotBeHad) {
    qv::PER.file.clear();
    qv::PER.PERSONID = 1;
    ASSERT_EQ(qv::HoldRec(qv::Person, qv::PER.PersonKey, 1, 5), 1);
    EXPECT_EQ(qv::PER.LASTNAME.str(), "ADAMS");
    const std::string pos = qv::Person.position();

    auto second = other();
    // The hold is requested before the get that is to take it. That get then fails, because the
    // first connection already holds ADAMS.
    second->hold(0);
    second->field("PERSONID") = 1;
    EXPECT_FALSE(second->get(qv::PER.PersonKey));  // held by the first
    EXPECT_EQ(qv::HoldRec(*second, qv::PER.PersonKey, 1, 5), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text,
              "The record is locked by another user!\r\nUpdate is cancelled, try again later!");
    EXPECT_EQ(rec.boxes[0].caption, "The record is not accessible!");
    // The first connection lets go here, so that the second can delete the record in the next
    // step.
    ASSERT_TRUE(qv::Person.release());

    ASSERT_TRUE(second->getPosition(pos));
    ASSERT_TRUE(second->remove());
    rec.clear();
    // This call finds the record by its saved position instead of a key. The position outlived the
    // record, and HoldRec reports the deletion rather than a lock.
    EXPECT_EQ(qv::HoldRec(qv::Person, -1, 0, 5, pos), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text,
              "The record has been deleted by another user!\r\n                   Update is "
              "cancelled!");
    EXPECT_EQ(rec.boxes[0].caption, qv::Person.name());
}

// SaveRec is called twice for a form. With true, as the form opens, it returns the record's
// position and fills the queue; with false, on confirmation, it compares the record on file with
// what was read at the start. A difference makes it return an empty string, load the other user's
// version into the buffer and keep the edit in the second queue entry. "OK" means the write was
// done.
TEST_F(RecordServices, SaveRecNoticesAnotherUsersChangeThenSavesOnTheNextTry) {
    qv::SaveQueue q;
    qv::GlobalRequest = 2;
    qv::PER.file.clear();
    qv::PER.PERSONID = 1;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    int redisplays = 0;
    const std::string pos = qv::SaveRec(qv::Person, 2, true, q, {}, [&] { ++redisplays; });
    ASSERT_FALSE(pos.empty());
    ASSERT_EQ(q.entries.size(), 2u);

    // Meanwhile another user changes the record.
    auto second = other();
    ASSERT_TRUE(second->getPosition(pos));
    // The other user changes a field the form does not edit, so the final record can show both
    // changes side by side: FIRSTNAME from there, LASTNAME from here.
    second->field("FIRSTNAME") = "Ann";
    ASSERT_TRUE(second->put());

    qv::PER.LASTNAME = "ADAMS-EDITED";
    EXPECT_EQ(qv::SaveRec(qv::Person, 2, false, q, pos, [&] { ++redisplays; }), "");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "The record has just been changed by another user!\r\nTry again!");
    EXPECT_EQ(rec.boxes[0].caption, "Warning!");
    EXPECT_EQ(qv::PER.FIRSTNAME.str(), "Ann");  // the window shows the other user's version
    EXPECT_NE(q.entries[1].find("ADAMS-EDITED"), std::string::npos);  // the edit is kept
    // The count covers the opening call and the refused confirmation together, as both were given
    // the same callback.
    EXPECT_EQ(redisplays, 2);

    // Confirming again writes, since nothing changed since.
    qv::PER.LASTNAME = "ADAMS-EDITED";
    // The same position and queue serve again. The refused try took over the other user's version
    // as the new basis for comparison, so this one finds no difference.
    EXPECT_EQ(qv::SaveRec(qv::Person, 2, false, q, pos), "OK");
    ASSERT_TRUE(second->getPosition(pos));
    EXPECT_EQ(second->field("LASTNAME").str(), "ADAMS-EDITED");
    EXPECT_EQ(second->field("FIRSTNAME").str(), "Ann");
}

TEST_F(RecordServices, SaveRecOfARecordDeletedMeanwhileReturnsEmpty) {
    qv::SaveQueue q;
    qv::PER.file.clear();
    qv::PER.PERSONID = 2;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    const std::string pos = qv::SaveRec(qv::Person, 3, true, q);
    auto second = other();
    ASSERT_TRUE(second->getPosition(pos));
    ASSERT_TRUE(second->remove());
    EXPECT_EQ(qv::SaveRec(qv::Person, 3, false, q, pos), "");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, qv::Person.name());
    // A delete that nobody interfered with goes through.
    qv::PER.file.clear();
    qv::PER.PERSONID = 1;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    const std::string pos1 = qv::SaveRec(qv::Person, 3, true, q);
    EXPECT_EQ(qv::SaveRec(qv::Person, 3, false, q, pos1), "OK");
    // Both records are gone by now: BAKER through the second connection, ADAMS through the
    // confirmed delete.
    EXPECT_EQ(qv::Person.records(), 0);
    // An insert form gets no position and its confirmation has nothing to compare.
    qv::PER.file.clear();
    EXPECT_EQ(qv::SaveRec(qv::Person, 1, true, q), "");
    EXPECT_EQ(qv::SaveRec(qv::Person, 1, false, q), "OK");
}

// QError answers 0 for no error and for kEntryNotFound, which is how reading a queue to its end
// shows up, and 1 for the real errors tried here. The mode affects the box and the rollback but
// not the answer, as the call with mode 0 shows.
TEST_F(RecordServices, QueueAndTransactionChecks) {
    EXPECT_EQ(qv::QError(qv::kReport, 0), 0);
    EXPECT_EQ(qv::QError(qv::kReport, qv::err::kEntryNotFound), 0);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(qv::QError(qv::kReport, qv::err::kInsufficientMemory), 1);
    EXPECT_EQ(rec.lastText(), "Queue access error\r\nInsufficient memory!");
    EXPECT_EQ(rec.lastCaption(), "Fatal error!");
    EXPECT_EQ(qv::QError(qv::kReport, qv::err::kInvalidFieldType), 1);
    EXPECT_EQ(rec.lastText(), "Queue access error\r\nInvalid field type descriptor!");
    ASSERT_TRUE(qv::logout(5, {&qv::Person}));
    EXPECT_EQ(qv::QError(qv::kReportAndRollBack, qv::err::kAccessDenied), 1);
    EXPECT_EQ(rec.lastText(),
              "Queue access error\r\nAccess Denied\r\nThe last transaction is rolled back.");
    // The caption has no exclamation mark when the transaction is rolled back, unlike the one in
    // plain report mode above.
    EXPECT_EQ(rec.lastCaption(), "Fatal error");
    EXPECT_FALSE(qv::inTransaction());
    EXPECT_EQ(qv::QError(0, qv::err::kAccessDenied), 1);

    rec.clear();
    ASSERT_TRUE(qv::logout(5, {&qv::Person}));
    ASSERT_TRUE(qv::commit());
    EXPECT_EQ(qv::TransCheck(), 0);
    EXPECT_FALSE(qv::commit());  // no transaction: the last operation failed
    ASSERT_TRUE(qv::logout(5, {&qv::Person}));
    addPerson(5, "EVANS");
    // The error is set by hand, because TransCheck judges by the last error. The open transaction
    // holds EVANS, so the count must fall from 3 back to 2.
    qv::setLastError({qv::err::kCannotLogTransaction, "Unable To Log Transaction"});
    EXPECT_EQ(qv::TransCheck(), 1);
    EXPECT_EQ(rec.lastText(), "Transaction Frame Error!\r\nUnable To Log Transaction");
    EXPECT_FALSE(qv::inTransaction());
    EXPECT_EQ(qv::Person.records(), 2);  // rolled back
}

}  // namespace
