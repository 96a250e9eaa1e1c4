// Professional search benchmark: a one-word search, a two-word AND and a phrase search through
// the word index of a forum of 100,000 generated messages, beside the same queries answered by
// an FTS5 table of the same texts in the same run.
//
// The forum (MsgNmbr, MsgText, Threads) and its word index (WordList with the words' counts,
// MasIdx with one pair per message and distinct word and its positions in the message's texts,
// as the indexer leaves them) are made once
// through the drivers in the benchmark's folder and kept there; the FTS5 twin is made beside
// them from the same texts. The words come from a vocabulary of 3,000 made-up words drawn with
// a skew, so that the query words stand in some thousands of messages; every 200th message also
// ends with the phrase. Each figure is the median of five runs after a warm-up, and the goal is
// at most the FTS5 time. A made folder of an older build is made anew (its marker names the
// layout).
//
// Usage: bench_prosearch [folder] [messages]
#include <sqlite3.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/filelayer.h"
#include "dictionary/dictionary.h"
#include "frame/startup.h"
#include "runtime/errors.h"
#include "runtime/keycodec.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"
#include "wordindex/evaluation.h"
#include "wordindex/wordchars.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kThreads = 2000;
constexpr std::uint32_t kBatch = 5000;
constexpr int kVocabulary = 3000;
constexpr int kWordsPerMessage = 40;
constexpr int kRuns = 5;
constexpr double kGoal = 1.0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s (%s)\n", what, qv::errorText().c_str());
        std::exit(1);
    }
}

// Syllables that each hold a letter of index-word class 0, so every made-up word is indexed.
const char* const kSyllables[] = {"ko", "ri", "lu", "no", "si", "tu",
                                  "vo", "gi", "zu", "ro", "ni", "wo"};

std::string madeWord(int i) {
    std::string w;
    for (int v = i + 144; v > 0; v /= 12) w += kSyllables[v % 12];
    return w;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(qv::UpperCaseMap()[static_cast<unsigned char>(c)]);
    return s;
}

struct Queries {
    std::string a, b;  // upper case
};

// Makes the forum, its index and the FTS5 twin; returns the query words.
Queries make(std::uint32_t count, sqlite3* fts) {
    sqlite3_exec(fts, "CREATE VIRTUAL TABLE msg USING fts5(body); BEGIN", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* add = nullptr;
    sqlite3_prepare_v2(fts, "INSERT INTO msg(rowid, body) VALUES(?,?)", -1, &add, nullptr);
    check(qv::logout(30, {&qv::Threads}), "logout");
    for (std::uint32_t t = 1; t <= kThreads; ++t) {
        qv::Threads.clear();
        qv::THR.THREADNUMBER = t;
        qv::THR.HEADING = "Thread " + std::to_string(t);
        check(qv::Threads.add(), "add a thread");
    }
    check(qv::commit(), "commit");

    // Two passes of one generator: the first counts the words, so that the query words can be
    // chosen and planted as a phrase in the second.
    auto bodies = [count](const std::function<void(std::uint32_t, std::string&)>& each) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::string text;
        for (std::uint32_t n = 1; n <= count; ++n) {
            text.clear();
            for (int k = 0; k < kWordsPerMessage; ++k) {
                text += madeWord(static_cast<int>(kVocabulary * std::pow(u(rng), 2.5)));
                text += k % 9 == 8 ? ".\r\n" : " ";
            }
            each(n, text);
        }
    };
    std::vector<std::uint32_t> df(kVocabulary, 0);
    std::unordered_map<std::string, int> idOf;
    for (int i = 0; i < kVocabulary; ++i) idOf[upper(madeWord(i))] = i;
    bodies([&](std::uint32_t, std::string& text) {
        std::unordered_set<int> seen;
        qv::WordCutter cut(text);
        while (cut.next()) seen.insert(idOf[upper(std::string(cut.word()))]);
        for (int w : seen) ++df[static_cast<std::size_t>(w)];
    });
    auto nearest = [&](std::uint32_t target, int not_) {
        int best = 0;
        for (int i = 0; i < kVocabulary; ++i)
            if (i != not_ && std::abs(static_cast<long>(df[i]) - static_cast<long>(target)) <
                                 std::abs(static_cast<long>(df[best]) - static_cast<long>(target)))
                best = i;
        return best;
    };
    const int a = nearest(count / 20, -1), b = nearest(count / 33, a);
    const std::string phrase = " " + madeWord(a) + " " + madeWord(b);

    std::unordered_map<std::string, std::pair<std::int32_t, std::int32_t>> words;  // id, count
    std::int32_t nextId = 0;
    std::uint32_t inBatch = 0;
    // Appends whose lists are written at each batch's build, as the indexer's flushes do.
    qv::MasIdx.send("FULLBUILD=OFF");
    check(qv::logout(30, {&qv::MsgNmbr, &qv::MsgText, &qv::MasIdx}), "logout");
    std::unordered_map<std::int32_t, std::vector<std::uint32_t>> positions;
    std::vector<std::int32_t> order;
    bodies([&](std::uint32_t n, std::string& text) {
        if (n % 200 == 0) text += phrase;
        const std::uint32_t thread = 1 + n % kThreads;
        qv::MsgNmbr.clear();
        qv::MSG.MSGNUMBER = n;
        qv::MSG.THREADNUMBER = thread;
        qv::MSG.THREADALPHA = "Thread " + std::to_string(thread);
        check(qv::MsgNmbr.add(), "add a message");
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = n;
        qv::TXT.MsgText = text;
        check(qv::MsgText.add(), "add a text");
        sqlite3_bind_int64(add, 1, n);
        sqlite3_bind_text(add, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(add);
        sqlite3_reset(add);
        // The body's word positions follow the subject's ("Thread n") after a gap.
        std::uint32_t at = 0;
        const std::string heading = "Thread " + std::to_string(thread);
        for (qv::WordCutter h(heading); h.next();) ++at;
        ++at;
        positions.clear();
        order.clear();
        qv::WordCutter cut(text);
        for (; cut.next(); ++at) {
            if (!qv::IsIndexWord(cut.word(), true)) continue;
            auto [it, added] = words.try_emplace(upper(std::string(cut.word())), nextId + 1, 0);
            if (added) ++nextId;
            std::vector<std::uint32_t>& where = positions[it->second.first];
            if (where.empty()) {
                order.push_back(it->second.first);
                ++it->second.second;
            }
            where.push_back(at);
        }
        for (const std::int32_t id : order) {
            const std::vector<std::uint32_t>& where = positions[id];
            qv::MasIdx.clear();
            qv::MAS.SYSID = n;
            qv::MAS.WORDID = static_cast<std::uint32_t>(id);
            qv::MasIdx.setPositions(where.data(), where.size());
            check(qv::MasIdx.append(), "add a pair");
        }
        if (++inBatch == kBatch) {
            check(qv::MasIdx.build(), "build");
            check(qv::commit(), "commit");
            check(qv::logout(30, {&qv::MsgNmbr, &qv::MsgText, &qv::MasIdx}), "logout");
            inBatch = 0;
        }
    });
    check(qv::MasIdx.build(), "build");
    check(qv::commit(), "commit");
    check(qv::logout(30, {&qv::WordList}), "logout");
    for (const auto& [word, idCount] : words) {
        qv::WordList.clear();
        qv::WOR.WORDID = idCount.first;
        qv::WOR.THEWORD = word;
        qv::WOR.WORDCOUNT = idCount.second;
        check(qv::WordList.add(), "add a word");
    }
    check(qv::commit(), "commit");
    sqlite3_finalize(add);
    sqlite3_exec(fts, "COMMIT", nullptr, nullptr, nullptr);
    return {upper(madeWord(a)), upper(madeWord(b))};
}

qv::SearchTerm term(const std::string& word) {
    qv::WordList.clear();
    qv::WOR.THEWORD = word;
    check(qv::WordList.get(qv::WOR.by_theWord), "read a query word");
    qv::SearchTerm t;
    t.word = word;
    t.count = qv::WOR.WORDCOUNT;
    t.wordId = qv::WOR.WORDID;
    return t;
}

// One evaluation of an AND list, as Get Msgs (or a phrase search) starts it.
std::size_t searchIndex(const std::vector<std::string>& andWords, bool phrase) {
    qv::SearchTermList andList, orList;
    for (const std::string& w : andWords) andList.push_back(term(w));
    qv::SearchHitQueue hits;
    qv::SearchWordQueue marks;
    qv::TypedWordQueue typed;
    qv::SearchState state;
    if (phrase) {
        state.PhraseSearch = 1;
        for (const std::string& w : andWords) typed.push_back({qv::FixedString<40>(w), 0});
    }
    qv::Evaluation e{andList, orList, hits, marks, typed, state, 1, 1 << 30};
    qv::GetMessages(e);
    return hits.size();
}

std::size_t searchFts(sqlite3* fts, const std::string& match) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(fts, "SELECT rowid FROM msg WHERE msg MATCH ?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::uint32_t> ids;
    while (sqlite3_step(s) == SQLITE_ROW)
        ids.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(s, 0)));
    sqlite3_finalize(s);
    std::sort(ids.begin(), ids.end());
    return ids.size();
}

// The median time of `run` over kRuns runs after one warm-up, and what it found.
std::pair<double, std::size_t> timed(const std::function<std::size_t()>& run) {
    std::size_t found = run();
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto at = Clock::now();
        found = run();
        times.push_back(std::chrono::duration<double>(Clock::now() - at).count());
    }
    std::sort(times.begin(), times.end());
    return {times[kRuns / 2], found};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path folder = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path("prosearch-data"));
    const std::uint32_t count = argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[2])) : 100000;
    qv::setResourceDir(QV_RESOURCES);
    // A folder an older build made (its own marker) holds another layout: it is made anew.
    const fs::path marker = folder / "made-pages";
    if (!fs::exists(marker) && (fs::exists(folder / "made") || fs::exists(folder / "made-fts5") ||
                                fs::exists(folder / "made-positions")))
        fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    if (qv::StartUpInit() == qv::kStartFailed) return 1;
    fs::create_directories(folder / "F1");
    qv::Mem.Dirnamn = "F1";
    qv::OP_CLOSE(qv::kOpen, {3, 4, 7, 28, 29});
    sqlite3* fts = nullptr;
    Queries q;
    if (!fs::exists(marker)) {
        std::printf("making a forum of %u messages and its index in %s ...\n", count,
                    folder.c_str());
        fs::remove(folder / "fts.db");
        sqlite3_open((folder / "fts.db").c_str(), &fts);
        const auto at = Clock::now();
        q = make(count, fts);
        std::ofstream(marker) << q.a << "\n" << q.b << "\n";
        std::printf("made in %.0f s\n", std::chrono::duration<double>(Clock::now() - at).count());
    } else {
        sqlite3_open((folder / "fts.db").c_str(), &fts);
        std::ifstream(marker) >> q.a >> q.b;
    }
    // The phrase filter says when it keeps nothing; a benchmark answers nothing.
    qv::setMessageHandler([](const qv::MessageRequest& r) { return r.defaultButton; });

    struct Case {
        const char* what;
        std::function<std::size_t()> index, fts;
    };
    const Case cases[] = {
        {"one word", [&] { return searchIndex({q.a}, false); }, [&] { return searchFts(fts, q.a); }},
        {"two-word AND",
         [&] {
             return searchIndex({q.a, q.b}, false);
         },
         [&] { return searchFts(fts, q.a + " " + q.b); }},
        {"phrase",
         [&] {
             return searchIndex({q.a, q.b}, true);
         },
         [&] { return searchFts(fts, "\"" + q.a + " " + q.b + "\""); }},
    };
    std::printf("Professional search over %u messages (words %s, %s), median of %d runs\n", count,
                q.a.c_str(), q.b.c_str(), kRuns);
    bool ok = true;
    for (const Case& c : cases) {
        const auto [indexTime, indexHits] = timed(c.index);
        const auto [ftsTime, ftsHits] = timed(c.fts);
        const double ratio = indexTime / ftsTime;
        std::printf(
            "  %-13s index %8.2f ms %6zu hits   fts5 %8.2f ms %6zu hits   ratio %5.2f "
            "(goal: at most %.2f) %s%s\n",
            c.what, indexTime * 1000, indexHits, ftsTime * 1000, ftsHits, ratio, kGoal,
            ratio <= kGoal ? "met" : "NOT met", indexHits == ftsHits ? "" : "  HITS DIFFER");
        ok = ok && indexHits == ftsHits;
    }
    sqlite3_close(fts);
    qv::OP_CLOSE(qv::kClose, {3, 4, 7, 28, 29});
    return ok ? 0 : 1;
}
