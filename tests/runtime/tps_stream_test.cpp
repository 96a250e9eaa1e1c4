// Stream mode of the TOPSPEED driver: appends that another instance sees only once they are
// flushed, a folder whose other files' changes are never caught inside the stream, and
// a failed commit that the flush reports.
#include <functional>
#include <string>

#include "child.h"
#include "testutil.h"

using qvtest::Child;
using qvtest::TempDir;

namespace {

// What another program instance counts in the file at `path` (its first line of answer).
std::string countElsewhere(const std::string& path) {
    Child other({QV_STORAGE_WORKER, "count", path});
    const std::string line = other.readLine();
    other.wait();
    return line;
}

class TpsStream : public ::testing::Test {
public:
    void SetUp() override {
        for (qv::DataFile* f : {&streamed, &other}) {
            f->setName(dir.file(f == &streamed ? "IDX010.TPS" : "IDX018.TPS"));
            ASSERT_TRUE(f->create()) << f->errorText();
            ASSERT_TRUE(f->open()) << f->errorText();
        }
    }

    static bool add(qv::DataFile& f, std::uint32_t nr) {
        f.clear();
        f.field("NR") = nr;
        f.field("PAD") = "record " + std::to_string(nr);
        return f.append();
    }

    TempDir dir;
    qv::DataFile streamed{qvtest::counterDecl("Streamed", qv::Driver::TopSpeed)};
    qv::DataFile other{qvtest::counterDecl("Other", qv::Driver::TopSpeed)};
};

TEST_F(TpsStream, AppendsAreSeenElsewhereOnlyOnceFlushedOrClosed) {
    ASSERT_TRUE(streamed.stream());
    for (std::uint32_t nr = 1; nr <= 3; ++nr) ASSERT_TRUE(add(streamed, nr)) << nr;
    EXPECT_EQ(countElsewhere(streamed.name()), "0");
    // This instance reads what it streamed, as the import's duplicate test needs.
    streamed.clear();
    streamed.field("NR") = 2;
    ASSERT_TRUE(streamed.get(streamed.key("NrKey"))) << streamed.errorText();
    EXPECT_EQ(streamed.field("PAD").str(), "record 2");
    ASSERT_TRUE(streamed.flush()) << streamed.errorText();
    EXPECT_EQ(countElsewhere(streamed.name()), "3");
    // A flush ends stream mode: the next append is committed at once.
    ASSERT_TRUE(add(streamed, 4));
    EXPECT_EQ(countElsewhere(streamed.name()), "4");
    ASSERT_TRUE(streamed.stream());
    ASSERT_TRUE(add(streamed, 5));
    ASSERT_TRUE(add(streamed, 6));
    EXPECT_EQ(countElsewhere(streamed.name()), "4");
    ASSERT_TRUE(streamed.close()) << streamed.errorText();
    EXPECT_EQ(countElsewhere(streamed.name()), "6");
}

// Whatever else changes the folder while a stream is pending commits the stream first and
// works as without it; the stream's records stay whatever becomes of the rest. A read of
// another file joins the stream, until another connection of this process writes.
TEST_F(TpsStream, TheFolderIsNeverCaughtInsideThePendingStream) {
    const struct Case {
        const char* name;
        std::function<bool(TpsStream&)> act;  // during the stream of records 1 and 2
        int otherRecords;                     // in the other file afterwards
        int streamedRecords;                  // in the streamed file, after one more append
        bool commits = true;                  // the stream's records are committed by it
    } cases[] = {
        {"a transaction of another file, rolled back",
         [](TpsStream& t) {
             return qv::logout(1, {&t.other}) && add(t.other, 7) && qv::rollback();
         },
         0, 3},
        {"a transaction of another file, committed",
         [](TpsStream& t) { return qv::logout(1, {&t.other}) && add(t.other, 7) && qv::commit(); },
         1, 3},
        {"a transaction of the streamed file, rolled back",
         [](TpsStream& t) {
             return qv::logout(1, {&t.streamed, &t.other}) && add(t.streamed, 8) &&
                    add(t.other, 7) && qv::rollback();
         },
         0, 3},
        {"a write of another file", [](TpsStream& t) { return add(t.other, 7); }, 1, 3},
        {"a read of another file",
         [](TpsStream& t) {
             t.other.set(t.other.key("NrKey"));
             return !t.other.next() && t.other.errorCode() == qv::err::kRecordNotAvailable;
         },
         0, 3, false},
        {"a read of another file, then a write of it by another connection",
         [](TpsStream& t) {
             t.other.set(t.other.key("NrKey"));
             if (t.other.next()) return false;
             // The same file opened twice in one process is on a second connection, which
             // must not wait for the stream's read.
             qv::DataFile twin(qvtest::counterDecl("Other", qv::Driver::TopSpeed));
             twin.setName(t.other.name());
             return twin.open() && add(twin, 7) && twin.close();
         },
         1, 3},
        {"a file of the folder opened and closed",
         [](TpsStream& t) {
             qv::DataFile third(qvtest::counterDecl("Third", qv::Driver::TopSpeed));
             third.setName(t.dir.file("IDX024.TPS"));
             return third.create() && third.open() && add(third, 9) && third.close();
         },
         0, 3},
    };
    for (qv::DataFile* f : {&streamed, &other}) ASSERT_TRUE(f->close());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(streamed.stream());
        ASSERT_TRUE(add(streamed, 1));
        ASSERT_TRUE(add(streamed, 2));
        ASSERT_EQ(countElsewhere(streamed.name()), "0");
        EXPECT_TRUE(c.act(*this)) << qv::errorText();
        EXPECT_FALSE(qv::inTransaction());
        // What was streamed before stands, committed, whatever became of the rest.
        EXPECT_EQ(countElsewhere(streamed.name()), c.commits ? "2" : "0");
        EXPECT_EQ(countElsewhere(other.name()), std::to_string(c.otherRecords));
        ASSERT_TRUE(add(streamed, 3)) << streamed.errorText();
        ASSERT_TRUE(streamed.flush()) << streamed.errorText();
        EXPECT_EQ(countElsewhere(streamed.name()), std::to_string(c.streamedRecords));
        for (qv::DataFile* f : {&streamed, &other}) ASSERT_TRUE(f->close()) << f->errorText();
    }
}

// Another instance in the middle of a read keeps the commit from its file: after SQLite's wait
// the commit fails, and the flush of every file whose records it held says so.
TEST_F(TpsStream, ACommitThatFailsIsTheErrorOfEveryStreamedFilesFlush) {
    ASSERT_TRUE(add(streamed, 1));
    for (qv::DataFile* f : {&streamed, &other}) ASSERT_TRUE(f->stream());
    ASSERT_TRUE(add(streamed, 2));
    ASSERT_TRUE(add(other, 2));
    Child reader({QV_STORAGE_WORKER, "read", streamed.name()});
    ASSERT_EQ(reader.readLine(), "reading");
    EXPECT_FALSE(streamed.flush());
    EXPECT_EQ(streamed.errorCode(), qv::err::kFileLocked) << streamed.errorText();
    EXPECT_FALSE(other.flush());
    EXPECT_EQ(other.errorCode(), qv::err::kFileLocked) << other.errorText();
    reader.send("done");
    EXPECT_EQ(reader.wait(), 0);
    // The error was told once; what the failed commit held is gone, the rest works on.
    EXPECT_TRUE(streamed.flush()) << streamed.errorText();
    EXPECT_EQ(streamed.records(), 1);
    EXPECT_EQ(other.records(), 0);
    ASSERT_TRUE(streamed.stream());
    ASSERT_TRUE(add(streamed, 3));
    ASSERT_TRUE(streamed.flush()) << streamed.errorText();
    EXPECT_EQ(countElsewhere(streamed.name()), "2");
}

// A record changed in stream mode stays held until the flush: another instance that held and
// read it before would read it as it was and write over the change once the stream commits.
// So it is under the file lock too, where the stream's records are held together.
TEST(TpsStreamHolds, ARecordChangedInStreamModeIsHeldUntilTheFlush) {
    for (const bool fileLocked : {false, true}) {
        SCOPED_TRACE(fileLocked ? "under the file lock" : "without the file lock");
        TempDir dir;
        qv::DataFile f(qvtest::messageDecl());
        f.setName(dir.file("IDX034.TPS"));
        ASSERT_TRUE(f.create());
        ASSERT_TRUE(f.open());
        for (int id : {41, 42}) {
            f.clear();
            f.field("MSGNUMBER") = id;
            ASSERT_TRUE(f.add());
        }
        if (fileLocked) {
            ASSERT_TRUE(f.lock(0));
        }
        ASSERT_TRUE(f.stream());
        for (int id : {41, 42}) {
            f.clear();
            f.field("MSGNUMBER") = id;
            f.hold(0);
            ASSERT_TRUE(f.get(f.key("IdKey"))) << f.errorText();
            f.field("FROMALPHA") = "changed";
            ASSERT_TRUE(id == 41 ? f.put() : f.remove()) << f.errorText();
        }
        if (fileLocked) {
            ASSERT_TRUE(f.unlock());  // the stream's records stay held
        }
        for (const char* id : {"41", "42"}) {
            Child other({QV_TPS_HELPER, "hold", f.name(), id});
            EXPECT_EQ(other.readLine(), qv::errorTextOf(qv::err::kRecordHeld)) << id;
            other.killNow();  // one that did hold it waits for a line
        }
        ASSERT_TRUE(f.flush()) << f.errorText();
        Child other({QV_TPS_HELPER, "hold", f.name(), "41"});
        EXPECT_EQ(other.readLine(), "held");
        other.send("release");
        EXPECT_EQ(other.readLine(), "released");
        other.send("quit");
        EXPECT_EQ(other.wait(), 0);
    }
}

// A program that halts while a file declared at namespace scope is open, in stream mode,
// ends with the halt's code, not a crash at exit, and its file is closed in order: what it
// streamed is kept.
TEST(TpsStreamHalt, AHaltWithAGlobalFileOpenClosesItAndEndsWithItsCode) {
    TempDir dir;
    const std::string path = dir.file("IDX010.TPS");
    {
        qv::DataFile f(qvtest::counterDecl("Halted", qv::Driver::TopSpeed));
        f.setName(path);
        ASSERT_TRUE(f.create()) << f.errorText();
    }
    Child halting({QV_STORAGE_WORKER, "halt", path});
    EXPECT_EQ(halting.readLine(), "halting");
    EXPECT_EQ(halting.wait(), 1);
    EXPECT_EQ(countElsewhere(path), "1");
}

}  // namespace
