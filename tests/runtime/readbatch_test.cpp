// Read batches of the TOPSPEED driver: the reads of a batch share one read transaction, which
// never keeps a write of this process or of another instance waiting beyond the batch.
#include "runtime/readbatch.h"

#include <sqlite3.h>

#include "runtime/sqlconn.h"

#include <functional>
#include <optional>
#include <vector>

#include "testutil.h"

using qvtest::TempDir;

namespace {

class ReadBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        reader.setName(dir.file("IDX003.TPS"));
        writer.setName(reader.name());
        ASSERT_TRUE(reader.create());
        ASSERT_TRUE(reader.open());
        for (int id = 1; id <= 3; ++id) add(reader, id);
        // The same file opened a second time gets a connection of its own.
        ASSERT_TRUE(writer.open()) << writer.errorText();
    }

    static void add(qv::DataFile& f, int id) {
        f.clear();
        f.field("MSGNUMBER") = id;
        f.field("FROMALPHA") = "adams";
        ASSERT_TRUE(f.add()) << f.errorText();
    }

    // The FROMALPHA of record `id` as `f` reads it; nullopt when it has none.
    static std::optional<std::string> from(qv::DataFile& f, int id) {
        f.clear();
        f.field("MSGNUMBER") = id;
        if (!f.get(f.key("IdKey"))) return std::nullopt;
        return f.field("FROMALPHA").str();
    }

    // A write of another instance: a plain SQLite connection that waits for no lock.
    int writeElsewhere() {
        sqlite3* db = nullptr;
        sqlite3_open(reader.name().c_str(), &db);
        const int rc = sqlite3_exec(db, "UPDATE meta SET value = value WHERE name = 'label'",
                                    nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc;
    }

    TempDir dir;
    qv::DataFile reader{qvtest::messageDecl()}, writer{qvtest::messageDecl()};
};

// A batch keeps its shared lock from its first read to its end: another instance's commit
// waits that long and no longer.
TEST_F(ReadBatchTest, AnotherInstancesWriteWaitsOnlyUntilTheBatchEnds) {
    {
        qv::ReadBatch batch;
        ASSERT_EQ(from(reader, 1), "adams");
        EXPECT_EQ(writeElsewhere(), SQLITE_BUSY);
        ASSERT_EQ(from(reader, 2), "adams");
    }
    EXPECT_EQ(writeElsewhere(), SQLITE_OK);
    // Without a batch every read lets its lock go at once.
    ASSERT_EQ(from(reader, 3), "adams");
    EXPECT_EQ(writeElsewhere(), SQLITE_OK);
}

// Inside a batch, what this process does that must not wait for the batch's lock ends the
// batch's read transaction first; the reads after it see what was written.
TEST_F(ReadBatchTest, ThisProcessesWritesAndTransactionsEndTheBatchsReads) {
    const struct Case {
        const char* name;
        std::function<bool(qv::DataFile&)> write;  // by the other connection, on record 2
        std::optional<std::string> seen;           // record 2 as the reader reads it next
    } cases[] = {
        {"a put",
         [](qv::DataFile& f) {
             f.field("FROMALPHA") = "baker";
             return f.put();
         },
         "baker"},
        {"a remove", [](qv::DataFile& f) { return f.remove(); }, std::nullopt},
        {"a transaction",
         [](qv::DataFile& f) {
             if (!qv::logout(1, {&f})) return false;
             f.field("FROMALPHA") = "clark";
             return f.put() && qv::commit();
         },
         "clark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!from(writer, 2)) {  // the record the write changes, read before the batch
            add(writer, 2);
            ASSERT_EQ(from(writer, 2), "adams");
        }
        qv::ReadBatch batch;
        ASSERT_EQ(from(reader, 1), "adams");
        EXPECT_TRUE(c.write(writer)) << writer.errorText();
        EXPECT_EQ(from(reader, 2), c.seen);
        // The reader's own transaction begins, inside the batch, after a read of its own.
        ASSERT_TRUE(qv::logout(1, {&reader})) << qv::errorText();
        add(reader, 10 + static_cast<int>(&c - cases));
        EXPECT_TRUE(qv::commit()) << qv::errorText();
    }
}

// A batch answers a get of a record it has read by that key before from what it read, as long
// as the file is as it was: a change by another connection or by the file itself, or a record
// added where one was missing, is read anew, within the batch and in the next.
TEST_F(ReadBatchTest, GetsSeeEveryChangeSinceTheyWereRead) {
    const struct Case {
        const char* name;
        bool sameBatch;
        std::function<bool()> change;
        int id;
        std::optional<std::string> seen;
    } cases[] = {
        {"another connection's put", true,
         [this] {
             writer.field("FROMALPHA") = "baker";
             return writer.put();
         },
         2, "baker"},
        {"the file's own put", true,
         [this] {
             reader.field("FROMALPHA") = "clark";
             return reader.put();
         },
         2, "clark"},
        {"another connection's add", true, [this] { return add(writer, 5), true; }, 5, "adams"},
        {"another connection's remove, the next batch", false, [this] { return writer.remove(); },
         1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<qv::ReadBatch> batch(std::in_place);
        from(reader, c.id);  // read, or found missing, once
        from(reader, c.id);  // and answered from what was read
        ASSERT_TRUE(from(writer, c.id) || c.id == 5);
        if (!c.sameBatch) batch.emplace();
        from(reader, c.id);
        EXPECT_TRUE(c.change()) << writer.errorText() << reader.errorText();
        EXPECT_EQ(from(reader, c.id), c.seen);
    }
}

// Records read ahead for a batch's gets answer those gets without another read, as the gets
// would have answered, records found missing too; a change by another instance is seen.
TEST_F(ReadBatchTest, GetsReadAheadTogetherAnswerAsTheirOwnReadsWould) {
    int statements = 0;
    sqlite3* db = reader.driver()->txConnection()->db();
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* n, void* stmt, void*) {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
            if (sql != nullptr && std::string(sql).find(".rec") != std::string::npos)
                ++*static_cast<int*>(n);
            return 0;
        },
        &statements);
    const std::vector<int> ids = {1, 3, 9};
    {
        qv::ReadBatch batch;
        reader.prefetch(reader.key("IdKey"), ids.size(),
                        [&](std::size_t i) { reader.field("MSGNUMBER") = ids[i]; });
        EXPECT_EQ(statements, 1);
        EXPECT_EQ(from(reader, 3), "adams");
        EXPECT_EQ(from(reader, 9), std::nullopt);
        EXPECT_EQ(reader.errorCode(), 35);
        EXPECT_EQ(from(reader, 1), "adams");
        EXPECT_EQ(statements, 1);
        EXPECT_EQ(from(reader, 2), "adams");  // not read ahead: read now
        EXPECT_EQ(statements, 2);
    }
    ASSERT_EQ(from(writer, 3), "adams");
    writer.field("FROMALPHA") = "baker";
    ASSERT_TRUE(writer.put()) << writer.errorText();
    qv::ReadBatch batch;
    reader.prefetch(reader.key("IdKey"), ids.size(),
                    [&](std::size_t i) { reader.field("MSGNUMBER") = ids[i]; });
    EXPECT_EQ(from(reader, 3), "baker");
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
}

}  // namespace
