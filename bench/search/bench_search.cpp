// Standard Search benchmark: the forum browse's find walk over a database of 100,000 generated
// messages for a text that only the last message of the walk holds, beside a hand-written scan
// of the same texts (a plain SQLite table read in the same order, each subject and body
// upper-cased and searched with memmem) in the same run.
//
// The database is made once through the driver (MsgNmbr, MsgText, Threads) in the benchmark's
// folder and kept there; the plain twin is made beside it from the same generator. Both scans
// are case-blind and test the thread subject, then the body, of every message, newest number
// first. The figure is messages per second, each side at its best of three rounds taken in
// turn; the goal is at least half the hand-written rate.
//
// Usage: bench_search [folder] [messages]
#include <sqlite3.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "browse/browseservices.h"
#include "browse/standardsearch.h"
#include "core/filelayer.h"
#include "dictionary/dictionary.h"
#include "frame/startup.h"
#include "runtime/bytestring.h"
#include "runtime/errors.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kThreads = 2000;
constexpr std::uint32_t kBatch = 5000;
constexpr int kTickBatch = 1000;  // records a timer tick of the find window examines
constexpr const char* kNeedle = "QUOKKAPIE";
constexpr int kRounds = 3;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s (%s)\n", what, qv::errorText().c_str());
        std::exit(1);
    }
}

const char* const kWords[] = {"printer", "modem",  "driver", "paper", "the",   "a",
                              "network", "signal", "cable",  "board", "error", "reply",
                              "forum",   "thanks", "which",  "port",  "line",  "disk"};

std::string heading(std::uint32_t thread) {
    return "Thread " + std::to_string(thread) + " about " + kWords[thread % 18];
}

// About 1,200 bytes of words; message 1, the last of the walk, also holds the needle.
std::string body(std::uint32_t number, std::mt19937& rng) {
    std::string text;
    while (text.size() < 1200) {
        text += kWords[rng() % 18];
        text += (rng() % 12 == 0) ? "\r\n" : " ";
    }
    if (number == 1) text += std::string(" and a ") + "quokkapie" + " at the end";
    return text;
}

void make(std::uint32_t count, sqlite3* twin) {
    sqlite3_exec(twin,
                 "CREATE TABLE thread(number INTEGER PRIMARY KEY, heading BLOB);"
                 "CREATE TABLE msg(number INTEGER PRIMARY KEY, thread INTEGER, body BLOB);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* addThread = nullptr;
    sqlite3_stmt* addMsg = nullptr;
    sqlite3_prepare_v2(twin, "INSERT INTO thread VALUES(?,?)", -1, &addThread, nullptr);
    sqlite3_prepare_v2(twin, "INSERT INTO msg VALUES(?,?,?)", -1, &addMsg, nullptr);
    check(qv::logout(30, {&qv::Threads}), "logout");
    for (std::uint32_t t = 1; t <= kThreads; ++t) {
        const std::string h = heading(t);
        qv::Threads.clear();
        qv::THR.THREADNUMBER = t;
        qv::THR.HEADING = h;
        check(qv::Threads.add(), "add a thread");
        sqlite3_bind_int64(addThread, 1, t);
        sqlite3_bind_blob(addThread, 2, h.data(), static_cast<int>(h.size()), SQLITE_TRANSIENT);
        sqlite3_step(addThread);
        sqlite3_reset(addThread);
    }
    check(qv::commit(), "commit");
    std::mt19937 rng(42);
    for (std::uint32_t i = 1; i <= count; i += kBatch) {
        check(qv::logout(30, {&qv::MsgNmbr, &qv::MsgText}), "logout");
        for (std::uint32_t n = i; n <= count && n < i + kBatch; ++n) {
            const std::uint32_t thread = 1 + rng() % kThreads;
            const std::string h = heading(thread);
            const std::string text = body(n, rng);
            qv::MsgNmbr.clear();
            qv::MSG.MSGNUMBER = n;
            qv::MSG.THREADNUMBER = thread;
            qv::MSG.THREADALPHA = h;
            qv::MSG.DATE = 70000 + static_cast<std::int32_t>(n / 100);
            check(qv::MsgNmbr.add(), "add a message");
            qv::MsgText.clear();
            qv::TXT.MSGNUMBER = n;
            qv::TXT.MsgText = text;
            check(qv::MsgText.add(), "add a text");
            sqlite3_bind_int64(addMsg, 1, n);
            sqlite3_bind_int64(addMsg, 2, thread);
            sqlite3_bind_blob(addMsg, 3, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            sqlite3_step(addMsg);
            sqlite3_reset(addMsg);
        }
        check(qv::commit(), "commit");
    }
    sqlite3_finalize(addThread);
    sqlite3_finalize(addMsg);
    sqlite3_exec(twin, "COMMIT", nullptr, nullptr, nullptr);
}

void upperInto(std::string& out, const void* data, int size) {
    out.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    for (char& c : out) c = static_cast<char>(qv::upperByte(static_cast<unsigned char>(c)));
}

// The hand-written scan: every message newest number first, its subject then its body.
std::uint32_t scanTwin(sqlite3* twin, std::uint64_t* examined) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(twin,
                       "SELECT m.number, t.heading, m.body FROM msg m "
                       "LEFT JOIN thread t ON t.number = m.thread ORDER BY m.number DESC",
                       -1, &s, nullptr);
    const std::size_t m = std::strlen(kNeedle);
    std::string subject, text;
    std::uint32_t hit = 0;
    *examined = 0;
    while (hit == 0 && sqlite3_step(s) == SQLITE_ROW) {
        ++*examined;
        upperInto(subject, sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
        if (memmem(subject.data(), subject.size(), kNeedle, m) != nullptr) {
            hit = static_cast<std::uint32_t>(sqlite3_column_int64(s, 0));
            break;
        }
        upperInto(text, sqlite3_column_blob(s, 2), sqlite3_column_bytes(s, 2));
        if (memmem(text.data(), text.size(), kNeedle, m) != nullptr)
            hit = static_cast<std::uint32_t>(sqlite3_column_int64(s, 0));
    }
    sqlite3_finalize(s);
    return hit;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path folder = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path("search-data"));
    const std::uint32_t count = argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[2])) : 100000;
    qv::setResourceDir(QV_RESOURCES);
    fs::create_directories(folder);
    fs::current_path(folder);
    const bool made = fs::exists(folder / "made");
    if (qv::StartUpInit() == qv::kStartFailed) return 1;
    fs::create_directories(folder / "F1");
    qv::Mem.Dirnamn = "F1";
    qv::OP_CLOSE(qv::kOpen, {3, 4, 7, 32});
    sqlite3* twin = nullptr;
    if (!made) {
        std::printf("making a forum of %u messages in %s ...\n", count, folder.c_str());
        fs::remove(folder / "plain.db");
        sqlite3_open((folder / "plain.db").c_str(), &twin);
        const auto at = Clock::now();
        make(count, twin);
        std::FILE* marker = std::fopen((folder / "made").c_str(), "w");
        std::fclose(marker);
        std::printf("made in %.0f s\n", since(at));
    } else {
        sqlite3_open((folder / "plain.db").c_str(), &twin);
    }

    // The find walk over the message-number view, case-blind, subject and body, and the twin's
    // scan, in turn; each at its best of the rounds, as the machine may be busy otherwise.
    double findTime = 0, twinTime = 0;
    std::uint64_t examined = 0, twinExamined = 0;
    bool findHit = true;
    std::uint32_t twinHit = 1;
    for (int round = 0; round < kRounds; ++round) {
        qv::FindString = "quokkapie";
        qv::FindMatchCase = 0;
        qv::FindWholeWord = 0;
        qv::MsgBrowseContext context;
        context.ViewCode = 1;
        qv::StandardSearch find;
        find.reset(context);
        find.begin(context);
        auto at = Clock::now();
        qv::StandardSearch::Result r;
        while ((r = find.step(kTickBatch)) == qv::StandardSearch::Result::Going) {
        }
        const double t = since(at);
        findTime = round == 0 ? t : std::min(findTime, t);
        findHit = findHit && r == qv::StandardSearch::Result::Hit && qv::ShowMsgId == 1;
        examined = find.examined();

        at = Clock::now();
        const std::uint32_t hit = scanTwin(twin, &twinExamined);
        const double tt = since(at);
        twinTime = round == 0 ? tt : std::min(twinTime, tt);
        if (hit != 1) twinHit = hit;
    }
    sqlite3_close(twin);
    qv::OP_CLOSE(qv::kClose, {3, 4, 7, 32});

    const double findRate = static_cast<double>(examined) / findTime;
    const double twinRate = static_cast<double>(twinExamined) / twinTime;
    std::printf("Standard Search over %u messages, text only in the last one\n", count);
    std::printf("  find walk    %8llu messages %7.2f s %10.0f messages/s  %s\n",
                static_cast<unsigned long long>(examined), findTime, findRate,
                findHit ? "found" : "NOT FOUND");
    std::printf("  sqlite scan  %8llu messages %7.2f s %10.0f messages/s  %s\n",
                static_cast<unsigned long long>(twinExamined), twinTime, twinRate,
                twinHit == 1 ? "found" : "NOT FOUND");
    std::printf("  rate ratio %.2f (goal: at least 0.50)\n", findRate / twinRate);
    return findHit && twinHit == 1 ? 0 : 1;
}
