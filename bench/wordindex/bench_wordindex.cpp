// Word indexing benchmark: a mail database of at least 100,000 generated mails indexed in full
// by the indexer, window and all (offscreen); then an FTS4 table of the same subjects and
// bodies built by the same SQLite library in the same run, as the limit to measure it against.
//
//   bench_wordindex [--messages N]
//
// Prints messages/s of both builds, the indexer's pairs and words, and the ratio of the two
// times (goal: the indexer at least as fast as the FTS4 build, a ratio of at most 1). Beside
// them, the indexer's pairs written by hand-written SQL into the most favourable table of one
// record per message and word (keyed by message and word, indexed by word, one transaction):
// the least that this layout of the index costs to build.
#include <sqlite3.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/installation.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "wordindex/indexer.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kVocabulary = 30000;
constexpr int kSubjectWords = 6, kBodyWords = 80;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Mail {
    std::string subject, body;
};

// Pronounceable words, drawn with a Zipf-like skew so that some are common and most are rare.
std::vector<Mail> generate(int count) {
    std::mt19937 rng(42);
    std::vector<std::string> words;
    const char* syllables[] = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",  "to",   "vi",
                               "ber", "dan", "gor", "hul", "pim", "qua", "sten", "wex"};
    for (int i = 0; i < kVocabulary; ++i) {
        std::string w;
        int n = i;
        do {
            w += syllables[n % 16];
            n /= 16;
        } while (n > 0);
        words.push_back(w);
    }
    std::vector<double> weights(kVocabulary);
    for (int i = 0; i < kVocabulary; ++i) weights[i] = 1.0 / (i + 10);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    auto text = [&](int n) {
        std::string s;
        for (int k = 0; k < n; ++k) {
            s += words[pick(rng)];
            s += (k % 12 == 11) ? ".\r\n" : " ";
        }
        return s;
    };
    std::vector<Mail> mails;
    mails.reserve(count);
    for (int i = 0; i < count; ++i)
        mails.push_back({text(kSubjectWords).substr(0, 50), "Message-ID: <" + std::to_string(i) +
                                                                "@bench>\r\nFrom: a@b\r\n\r\n" +
                                                                text(kBodyWords)});
    return mails;
}

void writeDatabase(const std::vector<Mail>& mails) {
    qv::OP_CLOSE(qv::kOpen, 2, 4, 13);
    qv::FOR.file.clear();
    qv::FOR.ID = 1u;
    qv::FOR.DESCRIPTION = "Bench";
    qv::FOR.DIRNUMBER = 1u;
    qv::FOR.TYPE = 2;
    qv::FOR.LASTMSGID = qv::kNoPosition;
    qv::Forums.add();
    qv::MsgText.stream();
    qv::Mail.stream();
    for (std::size_t i = 0; i < mails.size(); ++i) {
        const std::uint32_t id = 250000 + static_cast<std::uint32_t>(i);
        qv::Mail.clear();
        qv::MAI.MAILID = id;
        qv::MAI.SUBJECT = mails[i].subject;
        qv::Mail.append();
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = id;
        qv::TXT.MsgText = mails[i].body;
        qv::MsgText.append();
    }
    qv::MsgText.flush();
    qv::Mail.flush();
    qv::OP_CLOSE(qv::kClose, 4, 13);
}

// Ends a timed run of inserts through `s`: the commit counts, the close does not.
double commitTimed(sqlite3* db, sqlite3_stmt* s, Clock::time_point start) {
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = since(start);
    sqlite3_close_v2(db);
    return seconds;
}

double buildFts4(const std::string& path, const std::vector<Mail>& mails) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto start = Clock::now();
    sqlite3_exec(db, "CREATE VIRTUAL TABLE mail USING fts4(subject, body); BEGIN", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO mail(subject, body) VALUES(?1, ?2)", -1, &s, nullptr);
    for (const Mail& m : mails) {
        sqlite3_bind_text(s, 1, m.subject.data(), static_cast<int>(m.subject.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(s, 2, m.body.data(), static_cast<int>(m.body.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) {
            std::fprintf(stderr, "FTS4: %s\n", sqlite3_errmsg(db));
            break;
        }
        sqlite3_reset(s);
    }
    return commitTimed(db, s, start);
}

// The pairs of the index file in message order, written into a new table of the same layout
// with no driver in between; the seconds of the writing.
double pairsBySql(const std::string& indexPath, const std::string& path) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    sqlite3* index = nullptr;
    sqlite3_open_v2(indexPath.c_str(), &index, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* r = nullptr;
    sqlite3_prepare_v2(index, "SELECT img FROM rec ORDER BY k0", -1, &r, nullptr);
    while (sqlite3_step(r) == SQLITE_ROW) {
        if (sqlite3_column_bytes(r, 0) != static_cast<int>(qv::MasIdx.recordSize())) continue;
        std::memcpy(qv::MasIdx.record(), sqlite3_column_blob(r, 0), qv::MasIdx.recordSize());
        pairs.emplace_back(qv::MAS.SYSID, qv::MAS.WORDID);
    }
    sqlite3_finalize(r);
    sqlite3_close_v2(index);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto start = Clock::now();
    sqlite3_exec(db,
                 "CREATE TABLE pair(sysid INTEGER, wordid INTEGER, PRIMARY KEY(sysid, wordid)) "
                 "WITHOUT ROWID; CREATE INDEX by_word ON pair(wordid); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pair VALUES(?1, ?2)", -1, &s, nullptr);
    for (const auto& [message, word] : pairs) {
        sqlite3_bind_int64(s, 1, message);
        sqlite3_bind_int64(s, 2, word);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    return commitTimed(db, s, start);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--messages") == 0) count = std::atoi(argv[i + 1]);
    QApplication app(argc, argv);
    qvtest::Installation install;
    qv::Mem.DoTask = 2;  // no boxes
    std::string text;
    std::uint8_t flag = 0;
    std::int32_t value = 0;
    qv::WSVars(1, 0, text, flag, value);
    qv::Mem.ForumNumber = 1;
    qv::Mem.ForumType = 2;
    qv::Mem.Description = "Bench";

    const std::vector<Mail> mails = generate(count);
    writeDatabase(mails);

    qv::FOR.ID = 1u;
    qv::Forums.get(qv::FOR.ForumKey);
    const auto start = Clock::now();
    const std::uint8_t result = qv::INDEXFILE1(
        1, 7, qv::FOR.LASTMSGID, 1, 2, qv::FOR.WORDLISTINDEXNEEDSUPDATE, qv::FOR.RECSLASTTIME);
    const double indexSeconds = since(start);
    qv::OP_CLOSE(qv::kOpen, 28, 29);
    const std::int64_t words = qv::WordList.records(), pairs = qv::MasIdx.records();
    const std::string indexPath = qv::MasIdx.name();
    qv::OP_CLOSE(qv::kClose, 28, 29, 2);

    const double ftsSeconds = buildFts4(install.path("fts4.db"), mails);
    std::printf("messages: %d (result %d, %lld words, %lld pairs)\n", count, result,
                static_cast<long long>(words), static_cast<long long>(pairs));
    std::printf("indexer: %.2f s, %.0f messages/s\n", indexSeconds, count / indexSeconds);
    std::printf("FTS4:    %.2f s, %.0f messages/s (the limit)\n", ftsSeconds, count / ftsSeconds);
    std::printf("ratio indexer/FTS4: %.2f (goal: at most 1.00)\n", indexSeconds / ftsSeconds);
    const double sqlSeconds = pairsBySql(indexPath, install.path("pairs.db"));
    std::printf(
        "the same pairs by hand-written SQL into one record per message and word: %.2f s, "
        "ratio to FTS4 %.2f\n",
        sqlSeconds, sqlSeconds / ftsSeconds);
    return result == 1 ? 0 : 1;
}
