// Helpers of the runtime tests: a temporary installation folder and small declarations.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/runtime.h"

namespace qvtest {

// A fresh folder under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file of `bytes` times "x" (its contents do not matter, its size does).
inline void writeFile(const std::string& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// A message-header-like file: id descending, a NOCASE DUP text key, an OPT key.
inline qv::FileDecl messageDecl() {
    qv::FileDecl d("MsgNmbr", "MSG", qv::Driver::TopSpeed);
    d.ulong("MSGNUMBER").string("FROMALPHA", 10).longInt("DATE").byte("DUMMY").string("TOPIC", 12);
    d.key("IdKey", {qv::desc("MSGNUMBER")}, qv::kPrimary | qv::kNoCase)
        .key("FromKey", {qv::asc("FROMALPHA"), qv::desc("MSGNUMBER")}, qv::kDup | qv::kNoCase)
        .key("DateKey", {qv::desc("DATE"), qv::asc("MSGNUMBER")}, qv::kDup)
        .key("StatusKey", {qv::asc("DUMMY")}, qv::kDup)
        .key("TopicKey", {qv::asc("TOPIC")}, qv::kDup | qv::kNoCase | qv::kOpt);
    d.memo("TEXT", 64000);
    return d;
}

}  // namespace qvtest

namespace qvtest {

// A word index: a message and a word per record, kept as posting lists.
inline qv::FileDecl wordIndexDecl() {
    qv::FileDecl d("MasIdx", "MAS", qv::Driver::TopSpeed);
    d.ulong("SYSID").ulong("WORDID");
    d.key("by_SysID", {qv::asc("SYSID"), qv::asc("WORDID")}, qv::kPrimary | qv::kNoCase | qv::kOpt)
        .key("by_WordId", {qv::asc("WORDID")}, qv::kDup | qv::kNoCase | qv::kOpt);
    return d;
}

// The pairs of the word-index kill run: flush b appends `perFlush` of them, five words for
// each of its messages, each with a position.
inline std::pair<std::uint32_t, std::uint32_t> killRunPair(int b, int k) {
    return {static_cast<std::uint32_t>(b * 100 + k / 5 + 1),
            static_cast<std::uint32_t>((k % 5) * 3 + b % 3 + 1)};
}

// Three-file transaction tests write this: a run number and a row number per record.
inline qv::FileDecl txDecl(const std::string& label) {
    qv::FileDecl d(label, "TX", qv::Driver::TopSpeed);
    d.ulong("RUN").ulong("ROW").string("PAD", 100);
    d.key("RunKey", {qv::asc("RUN"), qv::asc("ROW")}, qv::kPrimary);
    return d;
}

// The crash and concurrency tests write this: the record of NR 0 holds a counter, every other
// record stands for one transaction or one id.
inline qv::FileDecl counterDecl(const std::string& label, qv::Driver driver,
                                bool encrypted = false) {
    qv::FileDecl d(label, "CNT", driver);
    d.ulong("NR").ulong("COUNT").string("PAD", 60);
    d.key("NrKey", {qv::asc("NR")}, qv::kPrimary);
    if (encrypted) d.encrypted();
    return d;
}

// The count of the counter record (NR 0) of the counter file at `path`; -1 when it cannot be read.
inline std::int64_t counterOf(const std::string& path, qv::Driver driver) {
    qv::DataFile f(counterDecl("Counter", driver));
    f.setName(path);
    if (!f.open()) return -1;
    f.clear();
    f.field("NR") = 0;
    return f.get(f.key("NrKey")) ? f.field("COUNT").num() : -1;
}

}  // namespace qvtest
