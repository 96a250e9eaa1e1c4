// Word indexing benchmark: a mail database of at least 100,000 generated mails indexed in full
// by the indexer, window and all (offscreen); then an FTS5 table of the same subjects and
// bodies built by the same SQLite library in the same run, as the limit to measure it against.
//
//   bench_wordindex [--messages N]
//
// Prints messages/s of both builds and their ratio (goal: at most 1.5), the longest timer event
// of the full run, a partial run after a tenth more mails beside the full run (goal: at most
// 0.2 of it), and the cost per mail at a tenth of the size beside the full size (goal: at most
// 1.2 times). Beside them, the pairs
// written by hand-written SQL into one record per message and word: the least that the older
// layout of the index cost to build.
#include <sqlite3.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Times every timer event it delivers: the indexer's window works in timer events, and none may
// keep the window from answering for long.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Timer) return QApplication::notify(receiver, event);
        const auto start = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        longest = std::max(longest, since(start));
        return done;
    }
    double longest = 0;  // seconds
};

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

// Database `forum` made current: its files live in a folder of its own.
void useDatabase(std::uint32_t forum) {
    qv::Mem.ForumNumber = forum;
    qv::Mem.Dirnamn = "F" + std::to_string(forum);
    for (const auto* root : {&qv::Mem.FileDir, &qv::MasIdxPath})
        std::filesystem::create_directories(std::filesystem::path(root->str()) /
                                            qv::Mem.Dirnamn.str());
}

// Mails [from, to) of `mails` into database `forum` (made when missing), numbered from `firstId`.
void writeDatabase(const std::vector<Mail>& mails, std::size_t from, std::size_t to,
                   std::uint32_t forum, std::uint32_t firstId) {
    useDatabase(forum);
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = forum;
    if (!qv::Forums.get(qv::FOR.ForumKey)) {
        qv::FOR.file.clear();
        qv::FOR.ID = forum;
        qv::FOR.DESCRIPTION = "Bench " + std::to_string(forum);
        qv::FOR.DIRNUMBER = forum;
        qv::FOR.TYPE = 2;
        qv::FOR.LASTMSGID = qv::kNoPosition;
        qv::Forums.add();
    }
    qv::OP_CLOSE(qv::kOpen, 4, 13);
    qv::MsgText.stream();
    qv::Mail.stream();
    for (std::size_t i = from; i < to; ++i) {
        const std::uint32_t id = firstId + static_cast<std::uint32_t>(i - from);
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

// One run of the indexer over database `forum`, in full (mode 1) or from where the last run
// ended (mode 0); its seconds.
double indexRun(std::uint32_t forum, std::int32_t mode, std::uint8_t* result) {
    useDatabase(forum);
    qv::Mem.Description = "Bench " + std::to_string(forum);
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = forum;
    qv::Forums.get(qv::FOR.ForumKey);
    const auto start = Clock::now();
    *result = qv::INDEXFILE1(mode, 7, qv::FOR.LASTMSGID, 1, 2, qv::FOR.WORDLISTINDEXNEEDSUPDATE,
                             qv::FOR.RECSLASTTIME);
    const double seconds = since(start);
    // Where the run ended, as the index window's caller keeps it: the next partial run starts
    // there.
    if (!qv::Forums.put()) std::fprintf(stderr, "Forums: %s\n", qv::Forums.errorText().c_str());
    return seconds;
}

// Ends a timed run of inserts through `s`: the commit counts, the close does not.
double commitTimed(sqlite3* db, sqlite3_stmt* s, Clock::time_point start) {
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = since(start);
    sqlite3_close_v2(db);
    return seconds;
}

// FTS5 of the first `count` mails, committed every `commitEvery` mails (0: once, at the end).
double buildFts5(const std::string& path, const std::vector<Mail>& mails, std::size_t count,
                 std::size_t commitEvery = 0) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto start = Clock::now();
    sqlite3_exec(db, "CREATE VIRTUAL TABLE mail USING fts5(subject, body); BEGIN", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO mail(subject, body) VALUES(?1, ?2)", -1, &s, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        const Mail& m = mails[i];
        sqlite3_bind_text(s, 1, m.subject.data(), static_cast<int>(m.subject.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(s, 2, m.body.data(), static_cast<int>(m.body.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) {
            std::fprintf(stderr, "FTS5: %s\n", sqlite3_errmsg(db));
            break;
        }
        sqlite3_reset(s);
        if (commitEvery != 0 && (i + 1) % commitEvery == 0 && i + 1 < count)
            sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
    }
    return commitTimed(db, s, start);
}

// The pairs of the index file in message order, written into a table of one row per message
// and word (keyed by both, indexed by word, one transaction) with no driver in between: what
// the older layout of the index cost at the least. The seconds of the writing.
double pairsBySql(const std::string& path) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    qv::MasIdx.set(qv::MAS.by_SysID);
    while (qv::MasIdx.next()) pairs.emplace_back(qv::MAS.SYSID, qv::MAS.WORDID);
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
    TimedApplication app(argc, argv);
    qvtest::Installation install;
    qv::Mem.DoTask = 2;  // no boxes
    std::string text;
    std::uint8_t flag = 0;
    std::int32_t value = 0;
    qv::WSVars(1, 0, text, flag, value);
    qv::Mem.ForumNumber = 1;
    qv::Mem.ForumType = 2;
    qv::Mem.Description = "Bench";

    // Database 1: the full run over `count` mails, then a partial run after a tenth more.
    // Database 2: a full run over a tenth as many, for the cost per mail as the index grows.
    const std::size_t tenth = static_cast<std::size_t>(count) / 10;
    const std::vector<Mail> mails = generate(count + static_cast<int>(tenth));
    writeDatabase(mails, 0, static_cast<std::size_t>(count), 1, 250000);
    writeDatabase(mails, 0, tenth, 2, 250000);
    std::uint8_t result = 0, smallResult = 0, partialResult = 0;
    const double indexSeconds = indexRun(1, 1, &result);
    const double longestEvent = app.longest;
    qv::OP_CLOSE(qv::kOpen, 28, 29);
    const std::int64_t words = qv::WordList.records(), pairs = qv::MasIdx.records();
    const double sqlSeconds = pairsBySql(install.path("pairs.db"));
    qv::OP_CLOSE(qv::kClose, 28, 29, 2);
    writeDatabase(mails, static_cast<std::size_t>(count), static_cast<std::size_t>(count) + tenth, 1,
                  250000 + static_cast<std::uint32_t>(count));
    const double partialSeconds = indexRun(1, 0, &partialResult);
    qv::OP_CLOSE(qv::kClose, 2);
    const double smallSeconds = indexRun(2, 1, &smallResult);
    qv::OP_CLOSE(qv::kClose, 28, 29, 2);

    const double ftsSeconds = buildFts5(install.path("fts5.db"), mails, static_cast<std::size_t>(count));
    // The indexer makes its writes durable at every flush (a flush at each 50,000 pairs); FTS5
    // brought to the disk as often, beside the limit.
    const std::int64_t flushes = std::max<std::int64_t>(1, (pairs + 49999) / 50000);
    const double ftsFlushedSeconds =
        buildFts5(install.path("fts5.db"), mails, static_cast<std::size_t>(count),
                  static_cast<std::size_t>(std::max<std::int64_t>(1, count / flushes)));
    const double perMail = indexSeconds / count, perMailSmall = smallSeconds / static_cast<double>(tenth);
    std::printf("messages: %d (result %d, %lld words, %lld pairs)\n", count, result,
                static_cast<long long>(words), static_cast<long long>(pairs));
    std::printf("indexer, full run: %.2f s, %.0f messages/s\n", indexSeconds, count / indexSeconds);
    std::printf("FTS5 of the same subjects and bodies: %.2f s, %.0f messages/s (the limit)\n",
                ftsSeconds, count / ftsSeconds);
    std::printf("ratio indexer/FTS5: %.2f (goal: at most 1.50) %s\n", indexSeconds / ftsSeconds,
                indexSeconds <= 1.5 * ftsSeconds ? "met" : "NOT met");
    std::printf(
        "FTS5 committed as often as the indexer's %lld flushes: %.2f s, ratio indexer/it "
        "%.2f\n",
        static_cast<long long>(flushes), ftsFlushedSeconds, indexSeconds / ftsFlushedSeconds);
    std::printf("longest timer event of the full run: %.0f ms (goal: a fraction of a second)\n",
                longestEvent * 1e3);
    std::printf("partial run after %zu new mails: %.2f s, ratio to the full run %.3f (goal: at most "
                "0.20) %s\n",
                tenth, partialSeconds, partialSeconds / indexSeconds,
                partialSeconds <= 0.2 * indexSeconds ? "met" : "NOT met");
    std::printf("cost per mail at %d: %.1f us, at %zu: %.1f us, ratio %.2f (goal: at most 1.20) %s\n",
                count, perMail * 1e6, tenth, perMailSmall * 1e6, perMail / perMailSmall,
                perMail <= 1.2 * perMailSmall ? "met" : "NOT met");
    std::printf(
        "the same pairs by hand-written SQL into one record per message and word (the older "
        "layout at the least): %.2f s, ratio to FTS5 %.2f\n",
        sqlSeconds, sqlSeconds / ftsSeconds);
    return result == 1 && partialResult == 1 && smallResult == 1 ? 0 : 1;
}
