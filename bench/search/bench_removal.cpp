// Word index removal benchmark: the cleanup's removal of the most frequent word, and a purge's
// removal of the index rows of every tenth message, through the word index of the forum that
// bench_prosearch makes, beside deleting the same from the FTS5 table of the same texts (the
// rows of the documents that hold the word; every tenth document). Each run works on fresh
// copies of the two files; each figure is the median of five runs, and the goal is at most 1.5
// times the FTS5 time.
//
// Usage: bench_removal [folder]   (the folder bench_prosearch made, "prosearch-data" by default)
#include <sqlite3.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "frame/startup.h"
#include "runtime/errors.h"
#include "runtime/transaction.h"
#include "wordindex/wordchars.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kGoal = 1.5;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s (%s)\n", what, qv::errorText().c_str());
        std::exit(1);
    }
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "failed: %s (%s)\n", sql.c_str(), error ? error : "");
        std::exit(1);
    }
}

// The median time of `run` over kRuns runs, each after `prepare` (not timed) made fresh copies.
double timed(const std::function<void()>& prepare, const std::function<void()>& run,
             const std::function<void()>& after) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        const auto at = Clock::now();
        run();
        times.push_back(std::chrono::duration<double>(Clock::now() - at).count());
        after();
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path folder = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path("prosearch-data"));
    if (!fs::exists(folder / "made-pages")) {
        std::fprintf(stderr, "%s holds no forum of bench_prosearch: run that first\n",
                     folder.c_str());
        return 1;
    }
    qv::setResourceDir(QV_RESOURCES);
    fs::current_path(folder);
    if (qv::StartUpInit() == qv::kStartFailed) return 1;
    const fs::path scratch = folder / "removal";
    fs::remove_all(scratch);
    fs::create_directories(scratch);

    // The most frequent word, as FTS5 counts its documents, and its id in the word list.
    sqlite3* fts = nullptr;
    sqlite3_open((folder / "fts.db").c_str(), &fts);
    exec(fts, "CREATE VIRTUAL TABLE temp.vocabulary USING fts5vocab(main, msg, 'row')");
    std::string word;
    long documents = 0;
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(fts, "SELECT term, doc FROM temp.vocabulary ORDER BY doc DESC LIMIT 1",
                           -1, &s, nullptr);
        check(sqlite3_step(s) == SQLITE_ROW, "the most frequent word");
        word = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        documents = sqlite3_column_int64(s, 1);
        sqlite3_finalize(s);
    }
    sqlite3_close(fts);
    for (char& c : word) c = static_cast<char>(qv::UpperCaseMap()[static_cast<unsigned char>(c)]);
    qv::DataFile words{qv::WordList.decl()};
    words.setName((folder / "F1" / "IDX028.DAT").string());
    check(words.open(qv::Access::ReadOnlyShared), "open the word list");
    words.field("THEWORD") = word;
    check(words.get(words.key("by_theWord")), "read the word");
    const auto wordId = static_cast<std::uint32_t>(words.field("WORDID").num());
    words.close();

    const fs::path indexCopy = scratch / "IDX029.TPS", ftsCopy = scratch / "fts.db";
    qv::DataFile index{qv::MasIdx.decl()};
    index.setName(indexCopy.string());
    sqlite3* copy = nullptr;
    auto freshIndex = [&] {
        fs::copy_file(folder / "F1" / "IDX029.TPS", indexCopy,
                      fs::copy_options::overwrite_existing);
        check(index.open(qv::Access::Exclusive), "open the copy of the index");
    };
    auto closeIndex = [&] { check(index.close(), "close the copy of the index"); };
    auto freshFts = [&] {
        fs::copy_file(folder / "fts.db", ftsCopy, fs::copy_options::overwrite_existing);
        sqlite3_open(ftsCopy.c_str(), &copy);
    };
    auto closeFts = [&] { sqlite3_close(copy); };
    std::int64_t records = 0;
    {
        freshIndex();
        records = index.records();
        closeIndex();
    }

    struct Case {
        const char* what;
        std::function<void()> index, fts;
    };
    std::uint32_t highest = 0;
    {
        sqlite3* db = nullptr;
        sqlite3_open((folder / "fts.db").c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT max(rowid) FROM msg", -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW)
            highest = static_cast<std::uint32_t>(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    const Case cases[] = {
        {"most frequent word",
         [&] {
             index.field("WORDID") = wordId;
             std::int64_t removed = 0;
             check(index.removeAll(1, 1, &removed), "remove the word");
         },
         [&] {
             exec(copy,
                  "BEGIN; DELETE FROM msg WHERE rowid IN (SELECT rowid FROM msg WHERE msg "
                  "MATCH '\"" +
                      word + "\"'); COMMIT");
         }},
        {"10% of messages",
         [&] {
             check(qv::logout(30, {&index}), "logout");
             std::int64_t removed = 0;
             for (std::uint32_t n = 10; n <= highest; n += 10) {
                 index.field("SYSID") = n;
                 index.field("WORDID") = 0u;
                 check(index.removeAll(0, 1, &removed), "remove a message");
             }
             check(qv::commit(), "commit");
         },
         [&] { exec(copy, "BEGIN; DELETE FROM msg WHERE rowid % 10 = 0; COMMIT"); }},
    };
    std::printf(
        "Word index removals over %lld records (word %s in %ld documents), median of %d runs\n",
        static_cast<long long>(records), word.c_str(), documents, kRuns);
    for (const Case& c : cases) {
        const double indexTime = timed(freshIndex, c.index, closeIndex);
        const double ftsTime = timed(freshFts, c.fts, closeFts);
        const double ratio = indexTime / ftsTime;
        std::printf(
            "  %-19s index %8.2f ms   fts5 %8.2f ms   ratio %5.2f (goal: at most %.2f) %s\n",
            c.what, indexTime * 1000, ftsTime * 1000, ratio, kGoal,
            ratio <= kGoal ? "met" : "NOT met");
    }
    fs::remove_all(scratch);
    return 0;
}
