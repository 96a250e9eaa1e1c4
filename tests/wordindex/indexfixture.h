// Test support for the indexer: a database of a few messages written record by record, runs of
// the indexer job without its window, and the word index read back as words and messages.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../core/installation.h"
#include "../support/recorder.h"
#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "wordindex/indexer.h"
#include "wordindex/wordchars.h"

namespace qvtest {

// What the word index holds: each word with its stored count and the messages of its records.
struct IndexContents {
    std::map<std::string, std::int32_t> counts;
    std::map<std::string, std::set<std::uint32_t>> messages;
};

// The word index of the active database read back; every pair's word must be in WordList, and
// every count must be the number of its word's pairs.
inline IndexContents indexContents() {
    IndexContents c;
    std::map<std::int32_t, std::string> byId;
    qv::OP_CLOSE(qv::kOpen, 28, 29);
    qv::WordList.set(qv::WOR.by_WordId);
    while (qv::WordList.next()) {
        byId[qv::WOR.WORDID] = qv::WOR.THEWORD.str();
        c.counts[qv::WOR.THEWORD.str()] = qv::WOR.WORDCOUNT;
        c.messages[qv::WOR.THEWORD.str()];
    }
    qv::MasIdx.set(qv::MAS.by_SysID);
    while (qv::MasIdx.next()) {
        const auto it = byId.find(static_cast<std::int32_t>(qv::MAS.WORDID.get()));
        EXPECT_NE(it, byId.end()) << "word id " << qv::MAS.WORDID.get();
        if (it != byId.end()) c.messages[it->second].insert(qv::MAS.SYSID.get());
    }
    qv::OP_CLOSE(qv::kClose, 28, 29);
    for (const auto& [word, count] : c.counts)
        EXPECT_EQ(count, static_cast<std::int32_t>(c.messages[word].size())) << word;
    return c;
}

class IndexDatabase {
public:
    explicit IndexDatabase(std::uint8_t type = 1) : type_(type) {
        qv::ResetWordDefinition();
        std::string text;
        std::uint8_t flag = 0;
        std::int32_t value = 0;
        qv::WSVars(1, 0, text, flag, value);
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.file.clear();
        qv::FOR.ID = 1u;
        qv::FOR.DESCRIPTION = "Test";
        qv::FOR.DIRNUMBER = 1u;
        qv::FOR.TYPE = type;
        qv::FOR.LASTMSGID = qv::kNoPosition;
        EXPECT_EQ(qv::UppDat(qv::Forums, qv::kOpAdd, qv::kReport), 1);
        qv::Mem.ForumNumber = 1;
        qv::Mem.ForumType = type;
        qv::Mem.Description = "Test";
    }
    ~IndexDatabase() { qv::ResetWordDefinition(); }

    void setOption(int item, std::uint8_t value) {
        std::string text;
        std::int32_t number = 0;
        qv::WSVars(2, item, text, value, number);
    }

    // A message with its header record (a thread heading or a mail subject) and body; returns
    // its MsgText record.
    std::int64_t add(std::uint32_t number, const std::string& subject, const std::string& body,
                     bool withHeader = true) {
        qv::OP_CLOSE(qv::kOpen, 3, 4, 7, 13);
        const std::int64_t record = write(number, subject, body, withHeader);
        qv::OP_CLOSE(qv::kClose, 3, 4, 7, 13);
        return record;
    }

    // Messages (number, body) with their headers and no subject, written in one stream per file.
    void addMany(const std::vector<std::pair<std::uint32_t, std::string>>& messages) {
        qv::OP_CLOSE(qv::kOpen, 3, 4, 7, 13);
        qv::DataFile* const files[] = {&qv::Mail, &qv::Threads, &qv::MsgNmbr, &qv::MsgText};
        for (qv::DataFile* f : files) f->stream();
        for (const auto& [number, body] : messages) write(number, "", body, true);
        for (qv::DataFile* f : files) EXPECT_TRUE(f->flush());
        qv::OP_CLOSE(qv::kClose, 3, 4, 7, 13);
    }

    void removeText(std::uint32_t number) {
        qv::OP_CLOSE(qv::kOpen, 4);
        qv::TXT.MSGNUMBER = number;
        ASSERT_TRUE(qv::MsgText.get(qv::TXT.IdKey));
        ASSERT_TRUE(qv::MsgText.remove());
        qv::OP_CLOSE(qv::kClose, 4);
    }

    void addStopWord(const std::string& word) {
        qv::OP_CLOSE(qv::kOpen, 30);
        qv::STO.file.clear();
        qv::STO.THEWORD = word;
        EXPECT_TRUE(qv::STO.file.add());
        qv::OP_CLOSE(qv::kClose, 30);
    }

    std::set<std::string> stopWords() {
        std::set<std::string> words;
        qv::OP_CLOSE(qv::kOpen, 30);
        qv::STO.file.set();
        while (qv::STO.file.next()) words.insert(qv::STO.THEWORD.str());
        qv::OP_CLOSE(qv::kClose, 30);
        return words;
    }

    // The id of a word in WordList, 0 when it has none.
    std::int32_t wordId(const std::string& word) {
        qv::OP_CLOSE(qv::kOpen, 28);
        qv::WOR.THEWORD = word;
        const std::int32_t id = qv::WordList.get(qv::WOR.by_theWord) ? qv::WOR.WORDID.get() : 0;
        qv::OP_CLOSE(qv::kClose, 28);
        return id;
    }

    void mark(std::int32_t wordId) {
        qv::OP_CLOSE(qv::kOpen, 33);
        qv::PUR.file.clear();
        qv::PUR.WORDID = wordId;
        EXPECT_TRUE(qv::PUR.file.append());
        qv::OP_CLOSE(qv::kClose, 33);
    }

    std::vector<std::pair<std::int32_t, std::int32_t>> purRecords() {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        qv::OP_CLOSE(qv::kOpen, 33);
        qv::PUR.file.set();
        while (qv::PUR.file.next()) out.emplace_back(qv::PUR.SYSID.get(), qv::PUR.WORDID.get());
        qv::OP_CLOSE(qv::kClose, 33);
        return out;
    }

    // The Forums record's bookkeeping, as the index control window keeps it.
    void readForum() {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = 1u;
        EXPECT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    }
    void writeForum() {
        qv::FOR.ID = 1u;
        const std::vector<std::uint8_t> image(qv::FOR.file.record(),
                                              qv::FOR.file.record() + qv::FOR.file.recordSize());
        ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        std::copy(image.begin(), image.end(), qv::FOR.file.record());
        ASSERT_TRUE(qv::Forums.put());
    }

    // One run of the indexer without its window, the Forums buffer holding its arguments
    // (stored afterwards). Returns its result.
    std::uint8_t run(std::int32_t mode, std::int32_t speed = 7) {
        readForum();
        qv::WordIndexer job({mode, speed, qv::FOR.LASTMSGID, 1, type_,
                             qv::FOR.WORDLISTINDEXNEEDSUPDATE, qv::FOR.RECSLASTTIME});
        if (!job.start()) return 2;
        if (job.opened())
            while (job.step()) {
            }
        const std::uint8_t result = job.finish();
        writeForum();
        return result;
    }

    // The index read back (see indexContents).
    IndexContents contents() { return indexContents(); }

    Installation install;
    Recorder boxes;

private:
    // One message's records, into files the caller opened; its MsgText record.
    std::int64_t write(std::uint32_t number, const std::string& subject, const std::string& body,
                       bool withHeader) {
        if (withHeader && type_ == 2) {
            qv::Mail.clear();
            qv::MAI.MAILID = number;
            qv::MAI.SUBJECT = subject;
            EXPECT_TRUE(qv::Mail.add());
        } else if (withHeader) {
            qv::THR.file.clear();
            qv::THR.THREADNUMBER = number;
            qv::THR.HEADING = subject;
            EXPECT_TRUE(qv::Threads.add());
            qv::MsgNmbr.clear();
            qv::MSG.MSGNUMBER = number;
            qv::MSG.THREADNUMBER = number;
            EXPECT_TRUE(qv::MsgNmbr.add());
        }
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = number;
        qv::TXT.MsgText = body;
        EXPECT_TRUE(qv::MsgText.add());
        return qv::MsgText.pointer();
    }

    std::uint8_t type_;
};

using Messages = std::set<std::uint32_t>;

}  // namespace qvtest
