// Test support: a reader context over a source held in memory that records what is staged.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "readers/readercontext.h"
#include "runtime/bytestring.h"

namespace qvtest {

class FakeContext : public qv::ReaderContext {
public:
    explicit FakeContext(std::string source = {}, std::string typeName = "Unix Mail")
        : source_(std::move(source)), typeName_(std::move(typeName)) {}

    // The source as a file's bytes; reading starts again at its beginning.
    void setSource(std::string source) {
        source_ = std::move(source);
        offset_ = 0;
    }
    // Blocks after this many reads fail, as a damaged disk would.
    void failBlocksAfter(int reads) { failAfter_ = reads; }
    // Whether readBlockTo() fills its buffer itself (else it goes through readBlock(), as for a
    // context that does not override it). A failed read then leaves litter in the buffer.
    void readInPlace(bool inPlace) { inPlace_ = inPlace; }

    std::uint64_t sourceFileSize() const override { return source_.size(); }
    bool readBlock(std::string& block) override {
        if (failAfter_ >= 0 && reads_ >= failAfter_) return false;
        if (offset_ >= source_.size()) return false;
        ++reads_;
        block = source_.substr(offset_, kBlockSize);
        offset_ += block.size();
        return true;
    }
    std::size_t readBlockTo(char* dest, std::string& scratch) override {
        if (!inPlace_) return ReaderContext::readBlockTo(dest, scratch);
        if ((failAfter_ >= 0 && reads_ >= failAfter_) || offset_ >= source_.size()) {
            std::fill_n(dest, kBlockSize, '#');
            return 0;
        }
        ++reads_;
        const std::size_t n = source_.copy(dest, kBlockSize, offset_);
        offset_ += n;
        return n;
    }

    bool rewindSource() override {
        ++rewinds;
        offset_ = 0;
        return true;
    }

    const std::string& importTypeName() const override { return typeName_; }
    const qv::ImportSelection& selection() const override { return selection_; }
    qv::ImportCounters& counters() override { return counters_; }

    qv::TargetDatabase dbQueue(const std::string& name, std::uint8_t type) override {
        const std::string key = qv::upper(qv::clip(name));
        auto it = databases_.find(key);
        if (it == databases_.end()) {
            qv::TargetDatabase db;
            db.id = nextDatabaseId_++;
            db.type = type == 3 ? 3 : (type == 2 ? 2 : 1);
            db.selected = !unselected_.count(key);
            it = databases_.emplace(key, db).first;
        }
        dbQueueCalls.push_back(name);
        return it->second;
    }
    bool dbQueueHas(const std::string& name) override {
        return databases_.count(qv::upper(qv::clip(name))) != 0;
    }
    bool inSaveFile(std::uint32_t database, std::uint32_t msgNumber) override {
        return std::find(saved.begin(), saved.end(), std::make_pair(database, msgNumber)) !=
               saved.end();
    }
    // As the import's helper does: a sender that is one of the owner's addresses makes the
    // mail a sent one; the owner's main address replaces the other side.
    std::uint8_t ownAddress(qv::StagedMessage& m) override {
        const std::string sender = lower(std::string(qv::clip(m.sCisAdress)));
        const bool sent =
            std::find(ownAddresses.begin(), ownAddresses.end(), sender) != ownAddresses.end();
        const std::string owner = ownAddresses.empty() ? "" : ownAddresses.front();
        if (sent) {
            m.rCisAdress = lower(std::string(qv::clip(m.rCisAdress)));
            m.sCisAdress = owner;
            return 2;
        }
        m.sCisAdress = sender;
        m.rCisAdress = owner;
        return 1;
    }
    std::string pickNewsgroup(const std::string& groups) override {
        std::string first;
        std::size_t start = 0;
        while (start <= groups.size()) {
            const std::size_t comma = groups.find(',', start);
            const std::string g = groups.substr(
                start, comma == std::string::npos ? std::string::npos : comma - start);
            if (first.empty()) first = g;
            if (dbQueueHas(g)) return g;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return first;
    }
    std::uint32_t& nextId() override { return nextId_; }

    bool stage(const qv::StagedMessage& message) override {
        staged.push_back(message);
        return true;
    }
    bool stageId(const qv::StagedId& id) override {
        ids.push_back(id);
        return true;
    }
    bool stageCopy(const qv::StagedCopy& copy) override {
        copies.push_back(copy);
        return true;
    }

    // The source file's name, and files beside it served from memory by a name that matches
    // without regard to case.
    void setSourceFileName(std::string name) { sourceName_ = std::move(name); }
    void addCompanion(const std::string& name, std::string bytes) {
        companions_[qv::upper(name)] = std::move(bytes);
    }
    // Companion blocks after this many reads (of one opening) fail.
    void failCompanionBlocksAfter(int reads) { companionFailAfter_ = reads; }

    std::string sourceFileName() const override { return sourceName_; }
    std::unique_ptr<qv::CompanionFile> openCompanion(const std::string& name) override {
        companionOpens.push_back(name);
        const auto it = companions_.find(qv::upper(name));
        if (it == companions_.end()) return nullptr;
        return std::make_unique<MemoryFile>(it->second, companionFailAfter_, companionsOpen);
    }

    qv::ImportSelection& editSelection() { return selection_; }
    void unselect(const std::string& name) { unselected_.insert({qv::upper(name), true}); }

    std::vector<qv::StagedMessage> staged;
    std::vector<qv::StagedId> ids;
    std::vector<qv::StagedCopy> copies;
    std::vector<std::string> dbQueueCalls;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> saved;  // the save file
    std::vector<std::string> ownAddresses;                       // lower case, main first
    std::vector<std::string> companionOpens;  // the names openCompanion was asked for
    int companionsOpen = 0;                   // companion files not yet closed
    int rewinds = 0;                          // rewindSource calls

private:
    class MemoryFile : public qv::CompanionFile {
    public:
        MemoryFile(const std::string& bytes, int failAfter, int& open)
            : bytes_(bytes), failAfter_(failAfter), open_(open) {
            ++open_;
        }
        ~MemoryFile() override { --open_; }
        std::uint64_t size() const override { return bytes_.size(); }
        bool readBlock(std::string& block) override {
            if (failAfter_ >= 0 && reads_ >= failAfter_) return false;
            if (offset_ >= bytes_.size()) return false;
            ++reads_;
            block = bytes_.substr(offset_, kBlockSize);
            offset_ += block.size();
            return true;
        }

    private:
        const std::string& bytes_;
        int failAfter_;
        int& open_;
        std::size_t offset_ = 0;
        int reads_ = 0;
    };

    static std::string lower(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    std::string source_;
    std::size_t offset_ = 0;
    int reads_ = 0;
    int failAfter_ = -1;
    bool inPlace_ = false;
    std::string typeName_;
    std::string sourceName_;
    std::map<std::string, std::string> companions_;
    int companionFailAfter_ = -1;
    qv::ImportSelection selection_;
    qv::ImportCounters counters_;
    std::map<std::string, qv::TargetDatabase> databases_;
    std::map<std::string, bool> unselected_;
    std::uint32_t nextDatabaseId_ = 100;
    std::uint32_t nextId_ = 250000;
};

}  // namespace qvtest
