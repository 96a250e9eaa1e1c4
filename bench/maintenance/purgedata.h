// Shared by the purge benchmark and kill run: a generated newsgroup database (sections,
// threads, messages with bodies, persons, topics with their links, a word index written through
// the index file's record interface), a headless run of the purge or count job with each step
// timed, and the checks of a database after a purge.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/filelayer.h"
#include "core/owners.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "maintenance/purgemess.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "wordindex/indexer.h"
#include "wordindex/wordchars.h"

namespace qvbench {

using Clock = std::chrono::steady_clock;

// Seconds from t to now. The clock is steady, so a change of the system time during a run cannot
// bend a measurement.
inline double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The files of the purge, by number.
struct JobFile {
    // The number is what OP_CLOSE and FileNrPath take; file is the global object for the same
    // file. The two must match, because useFolder closes by number while checkFilesOpen finds the
    // path by number and the layout by file.
    int number;
    qv::DataFile* file;
};
inline std::vector<JobFile> jobFiles() {
    return {{7, &qv::Threads}, {3, &qv::MsgNmbr}, {4, &qv::MsgText}, {9, &qv::SIndex},
            {1, &qv::Codes},   {5, &qv::Person},  {6, &qv::Sections}, {2, &qv::Forums},
            {23, &qv::PLINK},  {28, &qv::WordList}, {29, &qv::MasIdx}};
}

// Boxes are answered by their default button and counted; a halt is counted and returns.
struct Boxes {
    // Both handlers keep the address of this object, so it must stay in place and alive while a
    // job can show a box. Without them a headless run would have nobody to answer.
    Boxes() {
        qv::setMessageHandler([this](const qv::MessageRequest& r) {
            ++count;
            last = r.caption + ": " + r.text;
            return r.defaultButton;
        });
        qv::setHaltHandler([this](const std::string& text) {
            ++count;
            last = "halt: " + text;
        });
    }
    // Puts back empty handlers, not the ones that were there before, so two objects of this type
    // should not overlap in one process.
    ~Boxes() {
        qv::setMessageHandler({});
        qv::setHaltHandler({});
    }
    int count = 0;
    std::string last;
};

// Points the globals at the installation in `dir` (made when missing), database 1, newsgroup.
inline void useFolder(const std::string& dir) {
    namespace fs = std::filesystem;
    // Folders that are already there are left as they are, so the same call serves a new folder, a
    // copied one and the child's start in a folder its parent prepared.
    for (const char* sub : {"CFG", "TEMP", "DATA/F1", "WIDX"}) fs::create_directories(fs::path(dir) / sub);
    // Closing comes before the globals below change, so that no file stays open in the folder used
    // before. Callers rely on this when they copy or remove a folder after pointing the globals
    // elsewhere.
    for (const JobFile& f : jobFiles()) qv::OP_CLOSE(qv::kCloseNow, f.number);
    qv::Mem.Net = dir;
    qv::Mem.TempDir = (fs::path(dir) / "TEMP").string();
    qv::Mem.FileDir = (fs::path(dir) / "DATA").string();
    qv::MasIdxPath = (fs::path(dir) / "WIDX").string();
    qv::Mem.Dirnamn = "F1";
    qv::Mem.DoTask = 0;
    qv::IndexingInProgress = 0;
    // The parent and its child processes open the same files, and each comes through here, so they
    // all work with the same owner strings.
    qv::SetOwnerStrings("Short-1", "Long-Owner-2");
    qv::ResetWordDefinition();
    std::string text;
    std::uint8_t flag = 0;
    std::int32_t value = 0;
    qv::WSVars(1, 0, text, flag, value);
    // These values have to agree with the record makeDatabase writes to Forums: ID and DIRNUMBER
    // 1, TYPE 3, description "Bench", and the folder F1 named above.
    qv::Mem.ForumNumber = 1;
    qv::Mem.ForumType = 3;
    qv::Mem.Description = "Bench";
}

// Sizes of the generated database. perThread, sections, persons, topics and vocabulary are used as
// divisors and must be above zero; vocabulary must also be at least wordsPerMessage, or the draw
// of distinct words in makeDatabase cannot end. The same seed gives the same marks, persons and
// words, while the dates follow the current day.
struct Shape {
    int messages = 2000;
    int perThread = 10;
    int sections = 10;
    int persons = 200;
    int topics = 40;
    int vocabulary = 5000;
    int wordsPerMessage = 12;
    unsigned seed = 7;
};

// Writes id in base 26 with the lowest digit first, a for 0 to z for 25, after a leading w. So 1
// gives "wb", 26 gives "wab" and 27 gives "wbb". The last letter stands for a digit that is not
// zero, so two different positive ids never give the same word.
inline std::string wordText(int id) {
    std::string w = "w";
    for (int n = id; n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
    return w;
}

// Writes the database of `shape` into the folder in use. Counts are stale (77) so that the
// recount has work; 10% of the messages and 2% of the threads are marked for deletion, 1% of
// the messages kept. Stream mode, flushed every 5,000 records; the index pairs are appended
// with FULLBUILD=OFF and built every 50,000 pairs, as the indexer writes them.
inline void makeDatabase(const Shape& shape) {
    std::mt19937 rng(shape.seed);
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = 1u;
    qv::FOR.DESCRIPTION = "Bench";
    qv::FOR.DIRNUMBER = 1u;
    qv::FOR.TYPE = 3;
    qv::FOR.MSGCOUNT = 77u;
    qv::FOR.LASTMSGID = qv::kNoPosition;
    qv::UppDat(qv::Forums, qv::kOpAdd, qv::kReport);
    qv::OP_CLOSE(qv::kClose, 2);

    qv::OP_CLOSE(qv::kOpen, 1, 3, 4, 5, 6, 7, 9, 23, 28, 29);
    // MasIdx and WordList are left out of this list: they are filled with append and build, and
    // are streamed and flushed on their own below.
    std::vector<qv::DataFile*> streamed = {&qv::Sections, &qv::Threads, &qv::Person, &qv::MsgNmbr,
                                           &qv::MsgText,  &qv::SIndex,  &qv::Codes};
    // Flushing ends the stream, so it is started again at once for the records that follow.
    auto restream = [&] {
        for (qv::DataFile* f : streamed) {
            f->flush();
            f->stream();
        }
    };
    for (qv::DataFile* f : streamed) f->stream();
    for (int s = 1; s <= shape.sections; ++s) {
        qv::Sections.clear();
        qv::SEC.SECSYSID = static_cast<std::uint32_t>(s);
        qv::SEC.DESCRIPTION = "Section " + std::to_string(s);
        qv::SEC.MSGCOUNT = 77u;
        qv::UppDat(qv::Sections, qv::kOpAdd, qv::kReport);
    }
    std::vector<std::string> lastNames;
    for (int p = 1; p <= shape.persons; ++p) {
        lastNames.push_back("Name" + std::to_string(p));
        qv::Person.clear();
        qv::PER.PERSONID = static_cast<std::uint32_t>(p);
        qv::PER.LASTNAME = lastNames.back();
        qv::PER.PERSONSTRING = lastNames.back();
        qv::PER.FROMCOUNT = 77u;
        qv::UppDat(qv::Person, qv::kOpAdd, qv::kReport);
    }
    for (int t = 0; t < shape.topics; ++t) {
        qv::Codes.clear();
        qv::COD.TYPE = 2;
        qv::COD.INDEX = "Topic " + std::to_string(t);
        qv::COD.ID = static_cast<std::uint32_t>(1000 + t);
        qv::COD.COUNT = 77u;
        qv::UppDat(qv::Codes, qv::kOpAdd, qv::kReport);
    }
    qv::MasIdx.send("FULLBUILD=OFF");
    qv::MasIdx.stream();
    // Index 0 stays unused because word ids start at 1. Each entry counts the index pairs written
    // for that word and later becomes its WORDCOUNT.
    std::vector<std::int32_t> wordCounts(static_cast<std::size_t>(shape.vocabulary) + 1, 0);
    const int threads = (shape.messages + shape.perThread - 1) / shape.perThread;
    std::string alpha;
    std::int64_t records = 0, pairs = 0;
    for (int i = 0; i < shape.messages; ++i) {
        // Messages, threads and sections count from 1 while i counts from 0. With the default
        // shape i = 105 is message 106 in thread 11, and thread 11 is back in section 1 after ten
        // sections.
        const auto number = static_cast<std::uint32_t>(i + 1);
        const auto thread = static_cast<std::uint32_t>(i / shape.perThread + 1);
        const auto section = static_cast<std::uint32_t>((thread - 1) % shape.sections + 1);
        // The first message of a group writes the thread record, so a thread exists before the
        // messages that name it.
        if (i % shape.perThread == 0) {
            qv::Threads.clear();
            qv::THR.THREADNUMBER = thread;
            qv::THR.SECSYSID = section;
            qv::THR.HEADING = "Thread " + std::to_string(thread);
            // Marks threads 7, 57, 107 and so on. With 3000 messages at 10 a thread there are 300
            // threads, of which 6 are marked.
            qv::THR.DUMMY = static_cast<std::uint8_t>(thread % 50 == 7 ? 2 : 0);
            qv::THR.MSGCOUNT = 77u;
            qv::UppDat(qv::Threads, qv::kOpAdd, qv::kReport);
            // Nothing here sets ALPHA, so it is read back after the record is added, and the
            // messages of the thread below carry the same value.
            alpha = qv::THR.ALPHA.str();
        }
        // The order of the draws is part of the database: roll, sender, receiver, then the words.
        // One more draw or another order changes everything generated after it for the same seed.
        const unsigned roll = rng() % 100;
        const auto from = static_cast<std::uint32_t>(rng() % shape.persons + 1);
        const auto to = static_cast<std::uint32_t>(rng() % shape.persons + 1);
        qv::MsgNmbr.clear();
        qv::MSG.MSGNUMBER = number;
        qv::MSG.THREADNUMBER = thread;
        qv::MSG.THREADALPHA = alpha;
        qv::MSG.SECSYSID = section;
        // A roll of 0 to 9 marks the message for deletion, 10 marks it as kept, and 11 to 99 leave
        // it plain.
        qv::MSG.DUMMY = static_cast<std::uint8_t>(roll < 10 ? 2 : roll == 10 ? 1 : 0);
        // Messages are 100 to 149 days old, counted from the day the database is made.
        qv::MSG.DATE = qv::today() - 100 - i % 50;
        // Replies form a chain within the thread: message 11 starts thread 2 and refers to
        // nothing, 12 refers to 11, 13 to 12. Deleting a marked message can therefore leave a
        // reply whose reference is gone.
        qv::MSG.REFNUMBER = i % shape.perThread == 0 ? 0u : number - 1;
        qv::MSG.FROMID = from;
        qv::MSG.FROMALPHA = lastNames[from - 1];
        qv::MSG.TOID = to;
        qv::MSG.TOALPHA = lastNames[to - 1];
        qv::UppDat(qv::MsgNmbr, qv::kOpAdd, qv::kReport);
        // A set, so a word drawn twice counts once. Each message then has exactly wordsPerMessage
        // index pairs, and the count of a word equals the number of messages that hold it.
        std::set<int> words;
        while (static_cast<int>(words.size()) < shape.wordsPerMessage)
            words.insert(static_cast<int>(rng() % shape.vocabulary) + 1);
        std::string body;
        for (int w : words) body += wordText(w) + ' ';
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = number;
        qv::TXT.MsgText = body;
        qv::UppDat(qv::MsgText, qv::kOpAdd, qv::kReport);
        for (int w : words) {
            qv::MasIdx.clear();
            qv::MAS.SYSID = number;
            qv::MAS.WORDID = static_cast<std::uint32_t>(w);
            qv::MasIdx.append();
            ++wordCounts[static_cast<std::size_t>(w)];
            // The count runs over all messages, so a build can fall in the middle of one. At 12
            // words a message the first comes at the eighth word of message 4167, since 4166
            // messages make 49,992 pairs.
            if (++pairs % 50000 == 0) {
                qv::MasIdx.build();
                qv::MasIdx.stream();
            }
        }
        // Multiples of 4 get one link and multiples of 6 another; adding k keeps the two on
        // different topics when there is more than one. Message 12 is linked to topics 1012 and
        // 1013, message 4 only to 1004. The ids stay within the range written to Codes above.
        for (int k = 0; k < 2; ++k) {
            if (number % (k == 0 ? 4 : 6) != 0) continue;
            qv::SIndex.clear();
            qv::SIN.ID = 1000 + (number + static_cast<std::uint32_t>(k)) % shape.topics;
            qv::SIN.MSGNUMBER = number;
            qv::UppDat(qv::SIndex, qv::kOpAdd, qv::kReport);
        }
        // Counts messages, not the rows of the other files, so all streamed files are flushed
        // together between two messages.
        if (++records % 5000 == 0) restream();
    }
    (void)threads;
    // Takes in the pairs since the last build. A database of 3000 messages has 36,000 pairs, so
    // for it this is the only build.
    qv::MasIdx.build();
    qv::MasIdx.flush();
    for (qv::DataFile* f : streamed) f->flush();
    qv::WordList.stream();
    for (int w = 1; w <= shape.vocabulary; ++w) {
        // Words that no message drew get no row. The counts written here are right from the start,
        // unlike the stale 77 elsewhere, so a purge has to lower them along with the index rows it
        // removes.
        if (wordCounts[static_cast<std::size_t>(w)] == 0) continue;
        qv::WordList.clear();
        qv::WOR.WORDID = w;
        qv::WOR.THEWORD = wordText(w);
        qv::WOR.WORDCOUNT = wordCounts[static_cast<std::size_t>(w)];
        qv::WordList.append();
    }
    qv::WordList.build();
    qv::WordList.flush();
    qv::OP_CLOSE(qv::kClose, 1, 3, 4, 5, 6, 7, 9, 23, 28, 29);
}

// One step of a run and the seconds it took.
struct StepTime {
    int step;
    double seconds;
};

// What runJob returns. The defaults describe a job that could not be opened: not ok, no ticks and
// no steps.
struct JobRun {
    bool ok = false;
    int ticks = 0;
    double seconds = 0;
    std::vector<StepTime> steps;  // in the order they ran
};

// Runs the job (1 purge, 2 count) to its end without its window, `batch` operations a tick,
// the walks held between two ticks as between two timer events.
inline JobRun runJob(std::int32_t request, std::int32_t batch = 275) {
    JobRun out;
    const auto start = Clock::now();
    qv::PurgeMessJob job(request);
    qv::JobCore core(true);
    core.batchSize = batch;
    if (!job.open(core)) return out;
    job.start(core);
    qv::StepResult r = qv::StepResult::more;
    while (r == qv::StepResult::more) {
        // Read before the tick, because the tick may move the job on to another step; the time
        // belongs to the step that did the work.
        const int step = job.step();
        const auto t = Clock::now();
        r = job.tick(core);
        // Inside the timed part, so the cost of holding and resuming the walks counts towards the
        // step, as it would in real use.
        job.pause();
        const double s = since(t);
        // Only neighbouring ticks of one step are added up. If a job came back to an earlier step,
        // that step would get a second entry.
        if (out.steps.empty() || out.steps.back().step != step)
            out.steps.push_back({step, s});
        else
            out.steps.back().seconds += s;
        ++out.ticks;
    }
    // Runs before the files are closed and whichever way the loop ended, so that no batch is left
    // open behind a job that stopped early.
    core.commitOpen();
    job.closeFiles();
    // Both must hold: the last tick reported the end, and the core itself was marked done.
    out.ok = r == qv::StepResult::done && core.done;
    out.seconds = since(start);
    return out;
}

// The cases stand in no numeric order, and 22 and 23 share one name. A number without a case gives
// "other", so a new step still prints.
inline const char* stepName(int step) {
    switch (step) {
        case 0: return "count marked threads";
        case 1: return "threads marked for deletion";
        case 2: return "messages marked for deletion";
        case 21: return "section list";
        case 22: case 23: return "sections marked for deletion";
        case 3: return "A topic links";
        case 4: return "B topic counts";
        case 25: return "C word-index rows";
        case 24: return "D word counts";
        case 26: return "E word-count key";
        case 8: return "F alias rows";
        case 10: return "receivers of replies";
        case 5: return "persons' counts";
        case 6: return "threads' counts";
        case 7: return "sections' counts";
        default: return "other";
    }
}

// --- checks ---

using Faults = std::vector<std::string>;

// Each file of the job opens as it is on disk, without the layer's repairs.
inline void checkFilesOpen(Faults& faults) {
    qv::OP_CLOSE(qv::kOpen, 2);  // the owner string of the encrypted file
    const std::string owner = qv::Forums.owner();
    qv::OP_CLOSE(qv::kClose, 2);
    for (const JobFile& f : jobFiles()) {
        const std::string path = qv::FileNrPath(f.number);
        if (!std::filesystem::exists(path)) continue;  // made at the first open
        qv::DataFile copy(f.file->decl());
        copy.setName(path);
        if (f.number == 2) copy.setOwner(owner);
        if (!copy.open()) {
            faults.push_back(f.file->decl().label() + " does not open: " + copy.errorText());
            continue;
        }
        // Opening alone would not show damage further in, so the whole file is walked and the
        // error left by the last read is looked at.
        copy.set();
        while (copy.next()) {
        }
        // A walk that reads damage ends with 36 or 46 instead of at the end of the file.
        if (copy.errorCode() == qv::err::kInvalidDataFile || copy.errorCode() == qv::err::kKeysInvalid)
            faults.push_back(f.file->decl().label() + " does not read: " + copy.errorText());
        copy.close();
    }
}

// Opens and closes file 3 itself, so callers take the set before they open files of their own. The
// result is also what the kill run compares with an uninterrupted purge.
inline std::set<std::uint32_t> messageNumbers() {
    std::set<std::uint32_t> out;
    qv::OP_CLOSE(qv::kOpen, 3);
    qv::MsgNmbr.set();
    while (qv::MsgNmbr.next()) out.insert(qv::MSG.MSGNUMBER);
    qv::OP_CLOSE(qv::kClose, 3);
    return out;
}

// Every message has its body.
inline void checkBodies(Faults& faults) {
    const std::set<std::uint32_t> messages = messageNumbers();
    qv::OP_CLOSE(qv::kOpen, 4);
    int missing = 0;
    // Looks up each text by its key. The check goes one way: a text without a message is not
    // reported here.
    for (std::uint32_t m : messages) {
        qv::TXT.MSGNUMBER = m;
        if (!qv::MsgText.get(qv::TXT.IdKey)) ++missing;
    }
    qv::OP_CLOSE(qv::kClose, 4);
    if (missing > 0) faults.push_back(std::to_string(missing) + " messages without their text");
}

// Word-index rows and topic links name only messages that are there; the stored counts of
// words, threads, sections and the database, and after a purge (`purged`) those of the topics,
// are those of the rows.
inline void checkAfterPurge(Faults& faults, bool purged) {
    const std::set<std::uint32_t> messages = messageNumbers();
    qv::OP_CLOSE(qv::kOpen, 1, 2, 3, 6, 7, 9, 28, 29);
    // Rows found in the index for each word, compared below with the word list.
    std::map<std::int32_t, std::int32_t> wordRows;
    int orphans = 0;
    qv::MasIdx.set(qv::MAS.by_SysID);
    while (qv::MasIdx.next()) {
        if (!messages.count(qv::MAS.SYSID)) ++orphans;
        ++wordRows[static_cast<std::int32_t>(qv::MAS.WORDID.get())];
    }
    if (orphans > 0) faults.push_back(std::to_string(orphans) + " word-index rows of missing messages");
    int wrongWords = 0;
    qv::WordList.set(qv::WOR.by_WordId);
    while (qv::WordList.next()) {
        const auto it = wordRows.find(qv::WOR.WORDID);
        const std::int32_t rows = it == wordRows.end() ? 0 : it->second;
        if (qv::WOR.WORDCOUNT != rows) ++wrongWords;
        // A word met in the list is taken out, so what remains afterwards are words that have rows
        // but no entry in the list. A word without rows must have a stored count of 0; one with 3
        // rows and a stored 4 is counted as wrong.
        if (it != wordRows.end()) wordRows.erase(it);
    }
    if (wrongWords > 0) faults.push_back(std::to_string(wrongWords) + " word counts differ from their rows");
    if (!wordRows.empty()) faults.push_back(std::to_string(wordRows.size()) + " indexed words not in the word list");

    std::map<std::uint32_t, std::uint32_t> topicRows;
    orphans = 0;
    qv::SIndex.set();
    while (qv::SIndex.next()) {
        if (!messages.count(qv::SIN.MSGNUMBER)) ++orphans;
        ++topicRows[qv::SIN.ID];
    }
    if (orphans > 0) faults.push_back(std::to_string(orphans) + " topic rows of missing messages");
    int wrongTopics = 0;
    qv::Codes.set();
    // The lookup gives 0 for a topic without links, so such a topic must have a stored count of 0.
    // The same holds for threads and sections below.
    while (qv::Codes.next())
        if (qv::COD.COUNT != topicRows[qv::COD.ID]) ++wrongTopics;
    if (purged && wrongTopics > 0) faults.push_back(std::to_string(wrongTopics) + " topic counts differ");

    std::map<std::uint32_t, std::uint32_t> perThread;
    qv::MsgNmbr.set();
    while (qv::MsgNmbr.next()) ++perThread[qv::MSG.THREADNUMBER];
    std::map<std::uint32_t, std::uint32_t> perSection;
    int wrongThreads = 0;
    qv::Threads.set();
    while (qv::Threads.next()) {
        if (qv::THR.MSGCOUNT != perThread[qv::THR.THREADNUMBER]) ++wrongThreads;
        // Adds up the stored thread counts, not the messages themselves, so one wrong thread count
        // can show up as a wrong section as well.
        perSection[qv::THR.SECSYSID] += qv::THR.MSGCOUNT;
    }
    if (wrongThreads > 0) faults.push_back(std::to_string(wrongThreads) + " thread counts differ");
    int wrongSections = 0;
    qv::Sections.set();
    while (qv::Sections.next())
        if (qv::SEC.MSGCOUNT != perSection[qv::SEC.SECSYSID]) ++wrongSections;
    if (wrongSections > 0) faults.push_back(std::to_string(wrongSections) + " section counts differ");
    qv::FOR.ID = 1u;
    // A missing database record is reported like a wrong count. The expected value is the number
    // of messages present, those marked as kept included.
    if (!qv::Forums.get(qv::FOR.ForumKey) || qv::FOR.MSGCOUNT != messages.size())
        faults.push_back("the database's count differs");
    qv::OP_CLOSE(qv::kClose, 1, 2, 3, 6, 7, 9, 28, 29);
}

// Every stored count, for a comparison with a fresh recount.
inline std::map<std::string, std::uint32_t> storedCounts() {
    std::map<std::string, std::uint32_t> out;
    qv::OP_CLOSE(qv::kOpen, 2, 5, 6, 7);
    qv::Person.set();
    while (qv::Person.next()) {
        out["person " + std::to_string(qv::PER.PERSONID.get()) + " sent"] = qv::PER.FROMCOUNT;
        out["person " + std::to_string(qv::PER.PERSONID.get()) + " received"] = qv::PER.TOCOUNT;
    }
    qv::Threads.set();
    while (qv::Threads.next()) out["thread " + std::to_string(qv::THR.THREADNUMBER.get())] = qv::THR.MSGCOUNT;
    qv::Sections.set();
    while (qv::Sections.next()) out["section " + std::to_string(qv::SEC.SECSYSID.get())] = qv::SEC.MSGCOUNT;
    qv::FOR.ID = 1u;
    if (qv::Forums.get(qv::FOR.ForumKey)) out["database"] = qv::FOR.MSGCOUNT;
    qv::OP_CLOSE(qv::kClose, 2, 5, 6, 7);
    return out;
}

inline void compareCounts(const std::map<std::string, std::uint32_t>& before,
                          const std::map<std::string, std::uint32_t>& recount, Faults& faults) {
    int differ = 0;
    std::string first;
    // Finds counts that changed and those that only the recount has. With thread 1 at 10 and
    // thread 2 at 5 before, and thread 1 at 9 and section 1 at 9 after, this loop finds two and
    // the next one finds the vanished thread 2: three differences, the first being "section 1".
    for (const auto& [name, n] : recount) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != n) {
            if (differ++ == 0) first = name;
        }
    }
    // The counter goes up only when the name is missing from the recount, and first is set only if
    // the loop above found nothing.
    for (const auto& [name, n] : before)
        if (!recount.count(name) && differ++ == 0) first = name;
    if (differ > 0)
        faults.push_back(std::to_string(differ) + " counts differ from a fresh recount (first: " + first + ")");
}

}  // namespace qvbench
