// Transactions over several files of one directory, within one program instance.
#include "testutil.h"

using qvtest::TempDir;

namespace {

// Exercises qv::logout, qv::commit and qv::rollback over several data files of one temporary
// directory, to show that they succeed or are undone together. The fixture creates and opens three
// TPS files, addRun writes the same rows to each of them, and counts reads back the three record
// counts so that one comparison covers them. A test names its files to logout, writes, ends the
// transaction and compares counts. No second transaction can begin while one is active, so each
// must end before the next logout.
class ThreeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* names[] = {"IDX026.TPS", "IDX027.TPS", "IDX034.TPS"};
        for (int i = 0; i < 3; ++i) {
            files[i] = std::make_unique<qv::DataFile>(qvtest::txDecl(names[i]));
            files[i]->setName(dir.file(names[i]));
            ASSERT_TRUE(files[i]->create());
            ASSERT_TRUE(files[i]->open());
        }
    }
    // Writes to all three files, even those a test did not name to logout. ASSERT_TRUE only
    // returns from this helper, so a failed add is recorded while the calling test goes on. No
    // entry of files may be null here, nor in counts.
    void addRun(std::uint32_t run, int rows) {
        for (auto& f : files)
            for (int r = 0; r < rows; ++r) {
                f->clear();
                f->field("RUN") = run;
                f->field("ROW") = r;
                ASSERT_TRUE(f->add()) << f->errorText();
            }
    }
    std::vector<std::int64_t> counts() {
        std::vector<std::int64_t> c;
        for (auto& f : files) c.push_back(f->records());
        return c;
    }
    // Declared before files because members are destroyed in reverse order: the data files go
    // first, then their directory.
    TempDir dir;
    std::unique_ptr<qv::DataFile> files[3];
};

TEST_F(ThreeFiles, RollbackRestoresEveryFileAndCommitKeepsEveryFile) {
    addRun(1, 2);
    ASSERT_TRUE(qv::logout(5, {files[0].get(), files[1].get(), files[2].get()}));
    addRun(2, 3);
    // Changes and deletes are undone too.
    files[0]->clear();
    // Run 1 was written before the logout, so the rollback has to bring back an old row as well as
    // drop new ones.
    files[0]->field("RUN") = 1;
    ASSERT_TRUE(files[0]->get(0));
    ASSERT_TRUE(files[0]->remove());
    // Two rows plus three make 5; the first file lost one to the delete, hence 4.
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{4, 5, 5}));
    ASSERT_TRUE(qv::rollback());
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{2, 2, 2}));

    ASSERT_TRUE(qv::logout(5, {files[0].get(), files[1].get(), files[2].get()}));
    addRun(3, 1);
    ASSERT_TRUE(qv::commit());
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{3, 3, 3}));
    // A walk begun before a rollback sees the file as it is after it.
    files[1]->set(0);
    // This record is read before the transaction begins, which is why seen starts at 1 below.
    ASSERT_TRUE(files[1]->next());
    ASSERT_TRUE(qv::logout(5, {files[1].get()}));
    // Forty extra rows per file make a walk that still sees rolled back rows run far past the
    // expected 3.
    addRun(4, 40);
    ASSERT_TRUE(qv::rollback());
    int seen = 1;
    while (files[1]->next()) ++seen;
    EXPECT_EQ(seen, 3);
}

TEST_F(ThreeFiles, ErrorsOfTheTransactionCalls) {
    EXPECT_FALSE(qv::commit());
    EXPECT_EQ(qv::errorCode(), qv::err::kNoLogoutActive);
    EXPECT_FALSE(qv::rollback());
    EXPECT_EQ(qv::errorCode(), qv::err::kNoLogoutActive);
    qv::DataFile closed(qvtest::txDecl("X"));
    EXPECT_FALSE(qv::logout(1, {files[0].get(), &closed}));
    EXPECT_EQ(qv::errorCode(), qv::err::kFileNotOpen);
    // The refused logout must not leave files[0] in a half begun transaction, or the next logout
    // would fail too.
    EXPECT_FALSE(qv::inTransaction());
    ASSERT_TRUE(qv::logout(1, {files[0].get()}));
    // Refused although it names another file; the first transaction stays active and is committed
    // below.
    EXPECT_FALSE(qv::logout(1, {files[1].get()}));
    EXPECT_EQ(qv::errorCode(), qv::err::kLogoutActive);
    // A file closed inside the transaction still commits with it.
    addRun(1, 1);
    files[2]->close();
    ASSERT_TRUE(qv::commit());
    ASSERT_TRUE(files[2]->open());
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{1, 1, 1}));
}

TEST_F(ThreeFiles, ClarionFileOfTheFolderRollsBackWithTheOthers) {
    qv::FileDecl d("WordList", "WOR", qv::Driver::Clarion);
    d.longInt("WORDID").string("THEWORD", 40).longInt("WORDCOUNT");
    d.key("by_WordId", {qv::asc("WORDID")}, qv::kPrimary | qv::kOpt);
    qv::DataFile words(d);
    words.setName(dir.file("IDX028.DAT"));
    ASSERT_TRUE(words.create());
    ASSERT_TRUE(words.open());
    auto addWord = [&](int id) {
        words.clear();
        // WORDID is the primary key, so each call passes a new id.
        words.field("WORDID") = id;
        words.field("THEWORD") = "w" + std::to_string(id);
        ASSERT_TRUE(words.add()) << words.errorText();
    };
    addWord(1);
    ASSERT_TRUE(qv::logout(5, {files[0].get(), &words}));
    addWord(2);
    addRun(1, 2);
    ASSERT_TRUE(qv::rollback());
    EXPECT_EQ(words.records(), 1);
    // files[1] and files[2] were not named to logout, yet their rows are undone as well.
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{0, 0, 0}));
    ASSERT_TRUE(qv::logout(5, {files[0].get(), &words}));
    addWord(3);
    addRun(2, 1);
    ASSERT_TRUE(qv::commit());
    // Ids 1 and 3 remain; id 2 went with the rollback.
    EXPECT_EQ(words.records(), 2);
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{1, 1, 1}));
}

TEST_F(ThreeFiles, FilesDestroyedInsideATransactionLeaveItWhole) {
    qv::FileDecl d("PUR", "PUR", qv::Driver::Clarion);
    d.longInt("SYSID").longInt("WORDID");
    {
        auto pur = std::make_unique<qv::DataFile>(d);
        pur->setName(dir.file("IDX033.DAT"));
        ASSERT_TRUE(pur->create());
        ASSERT_TRUE(pur->open());
        ASSERT_TRUE(qv::logout(5, {files[0].get(), files[1].get(), pur.get()}));
        pur->clear();
        ASSERT_TRUE(pur->add());
        addRun(1, 1);
    }  // the CLARION file is gone; its write stands
    files[0].reset();
    files[1].reset();  // the shared connection still commits their writes
    ASSERT_TRUE(qv::commit()) << qv::errorText();
    // files[0] and files[1] are null by now, so counts cannot be used; new objects open the files
    // by name.
    for (const char* n : {"IDX026.TPS", "IDX027.TPS"}) {
        qv::DataFile f(qvtest::txDecl(n));
        f.setName(dir.file(n));
        ASSERT_TRUE(f.open());
        EXPECT_EQ(f.records(), 1) << n;
    }
    qv::DataFile pur(d);
    pur.setName(dir.file("IDX033.DAT"));
    ASSERT_TRUE(pur.open());
    EXPECT_EQ(pur.records(), 1);
}

TEST_F(ThreeFiles, ManyFilesOfOneDirectoryBeyondOneConnection) {
    // Many files of one directory: all open, all usable.
    std::vector<std::unique_ptr<qv::DataFile>> more;
    for (int i = 0; i < 14; ++i) {
        auto f = std::make_unique<qv::DataFile>(qvtest::txDecl("M"));
        f->setName(dir.file("M" + std::to_string(i) + ".TPS"));
        ASSERT_TRUE(f->create()) << i << f->errorText();
        ASSERT_TRUE(f->open()) << i << f->errorText();
        f->clear();
        f->field("RUN") = i;
        ASSERT_TRUE(f->add());
        more.push_back(std::move(f));
    }
    // Counted only after the loop, while all 14 files and the fixture's three are open together.
    for (auto& f : more) EXPECT_EQ(f->records(), 1);
}

}  // namespace

namespace {

TEST_F(ThreeFiles, ATransactionOverMoreThanTenFilesOfOneDirectory) {
    // SQLite's default limit of ten attached files would put them on two connections, whose
    // transactions would lock each other out; one transaction over all of them begins,
    // commits and rolls back.
    std::vector<std::unique_ptr<qv::DataFile>> more;
    std::vector<qv::DataFile*> all;
    for (int i = 0; i < 12; ++i) {
        auto f = std::make_unique<qv::DataFile>(qvtest::txDecl("M"));
        f->setName(dir.file("M" + std::to_string(i) + ".TPS"));
        ASSERT_TRUE(f->create()) << i << f->errorText();
        ASSERT_TRUE(f->open()) << i << f->errorText();
        // The raw pointer is taken before the move, which leaves f null. The object itself stays
        // where it is, so the pointer holds as long as more does.
        all.push_back(f.get());
        more.push_back(std::move(f));
    }
    // Rollback comes first and leaves the files empty, so the expected counts are 0, then 1. In
    // the other order the committed row would still be there after the rollback.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "commit" : "rollback");
        ASSERT_TRUE(qv::logout(1, all)) << qv::errorText();
        for (auto& f : more) {
            f->clear();
            f->field("RUN") = 7;
            ASSERT_TRUE(f->add()) << f->errorText();
        }
        ASSERT_TRUE(keep ? qv::commit() : qv::rollback()) << qv::errorText();
        for (auto& f : more) EXPECT_EQ(f->records(), keep ? 1 : 0);
    }
}

}  // namespace
