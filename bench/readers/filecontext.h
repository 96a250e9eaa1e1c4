// A reader context over a file on disk that stages into nothing: what a reader costs by itself.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "readers/readercontext.h"
#include "runtime/bytestring.h"
#include "runtime/datafile.h"
#include "runtime/filedecl.h"

namespace qvbench {

// A file read in the readers' raw blocks as the import engine reads its source: through the
// DOS driver, one sequential read of a 10,000-byte record per block, copied out of the record
// buffer. Closed when destroyed.
class DiskFile : public qv::CompanionFile {
public:
    explicit DiskFile(const std::string& path) : file_(blockDeclaration()) {
        std::error_code error;
        size_ = std::filesystem::file_size(path, error);
        file_.setName(path);
        ok_ = !error && file_.open(qv::Access::ReadOnlyShared);
    }
    ~DiskFile() override { file_.close(); }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    bool ok() const { return ok_; }
    std::uint64_t size() const override { return size_; }
    bool readBlock(std::string& block) override {
        if (!file_.next()) return false;
        block.assign(reinterpret_cast<const char*>(file_.record()), file_.bytes());
        return !block.empty();
    }
    // Back to the file's start.
    bool rewind() { return file_.set(); }
    // The block copied out of the record buffer straight into `dest`.
    std::size_t readBlockTo(char* dest) {
        if (!file_.next()) return 0;
        const std::size_t n = std::min(file_.bytes(), qv::ReaderContext::kBlockSize);
        std::memcpy(dest, file_.record(), n);
        return n;
    }

private:
    // The source file's declaration: one field of a block's size.
    static qv::FileDecl blockDeclaration() {
        qv::FileDecl declaration("DOS", "DOS", qv::Driver::Dos);
        declaration.string("CHAR", qv::ReaderContext::kBlockSize);
        return declaration;
    }

    qv::DataFile file_;
    std::uint64_t size_ = 0;
    bool ok_ = false;
};

class FileContext : public qv::ReaderContext {
public:
    FileContext(const std::string& path, std::string typeName)
        : path_(path), source_(path), typeName_(std::move(typeName)) {
        selection_.mailboxName = "Bench mailbox";
        selection_.mailboxAddress = "jane@home.example";
        selection_.targetDatabase = "Bench forum";
    }
    bool ok() const { return source_.ok(); }

    std::uint64_t sourceFileSize() const override { return source_.size(); }
    bool readBlock(std::string& block) override { return source_.readBlock(block); }
    std::size_t readBlockTo(char* dest, std::string&) override { return source_.readBlockTo(dest); }
    bool rewindSource() override { return source_.rewind(); }
    const std::string& importTypeName() const override { return typeName_; }
    const qv::ImportSelection& selection() const override { return selection_; }
    qv::ImportCounters& counters() override { return counters_; }
    qv::TargetDatabase dbQueue(const std::string&, std::uint8_t type) override {
        return {1, type == 3 ? std::uint8_t{3} : std::uint8_t{2}, true};
    }
    bool dbQueueHas(const std::string&) override { return true; }
    bool inSaveFile(std::uint32_t, std::uint32_t) override { return false; }
    std::uint8_t ownAddress(qv::StagedMessage&) override { return 1; }
    std::string pickNewsgroup(const std::string& groups) override { return groups; }
    std::uint32_t& nextId() override { return nextId_; }
    bool stage(const qv::StagedMessage& message) override {
        ++messages;
        textBytes += message.msgText.size();
        if (digesting) {
            const qv::StagedMessage& m = message;
            for (const std::uint32_t n : {m.internal, m.msgNumber, m.refNumber}) mix(n);
            for (const std::int32_t n : {m.date, m.time}) mix(static_cast<std::uint32_t>(n));
            for (const std::uint8_t n : {m.sectionNumber, m.dummy, m.mailType}) mix(n);
            for (const std::string* t :
                 {&m.forDescription, &m.secDescription, &m.heading, &m.sCisAdress, &m.sName,
                  &m.rCisAdress, &m.rName, &m.recipType, &m.msgText})
                mix(*t);
        }
        return true;
    }
    bool stageId(const qv::StagedId& id) override {
        if (digesting) mix(id.idString), mix(id.msgNumber);
        return true;
    }
    bool stageCopy(const qv::StagedCopy& copy) override {
        if (digesting) {
            mix(copy.mailId);
            for (const std::string* t : {&copy.rName, &copy.rCisAdress, &copy.recipType}) mix(*t);
        }
        return true;
    }

    std::string sourceFileName() const override { return path_; }
    // The name as given, else a file of its folder whose name matches it in any case.
    std::unique_ptr<qv::CompanionFile> openCompanion(const std::string& name) override {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path path(name);
        if (!fs::is_regular_file(path, error)) {
            const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
            const std::string wanted = qv::upper(path.filename().string());
            path.clear();
            for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
                if (qv::upper(entry.path().filename().string()) == wanted) {
                    path = entry.path();
                    break;
                }
            }
            if (path.empty()) return nullptr;
        }
        auto file = std::make_unique<DiskFile>(path.string());
        if (!file->ok()) return nullptr;
        return file;
    }

    std::uint64_t messages = 0;
    std::uint64_t textBytes = 0;
    // A digest of everything staged, in order (FNV-1a), when `digesting`: what a change to a
    // reader must leave as it was.
    bool digesting = false;
    std::uint64_t digest = 14695981039346656037ull;

private:
    void mix(std::string_view bytes) {
        mix(static_cast<std::uint32_t>(bytes.size()));
        for (const char c : bytes) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    void mix(std::uint32_t n) {
        for (int k = 0; k < 4; ++k, n >>= 8) digest = (digest ^ (n & 0xFF)) * 1099511628211ull;
    }

    std::string path_;
    DiskFile source_;
    std::string typeName_;
    qv::ImportSelection selection_;
    qv::ImportCounters counters_;
    std::uint32_t nextId_ = 250000;
};

}  // namespace qvbench
