// Fuzz target of the TOPSPEED driver: the input is the data file (see storagefuzz.h).
#include <sqlite3.h>

#include "storagefuzz.h"

namespace {

// Keys of every kind: unique descending, NOCASE duplicates of two parts, OPT; and a memo.
qv::FileDecl declaration() {
    qv::FileDecl d("FuzzTps", "FUZ", qv::Driver::TopSpeed);
    d.ulong("ID").string("NAME", 8).longInt("DATE");
    d.key("IdKey", {qv::desc("ID")}, qv::kPrimary)
        .key("NameKey", {qv::asc("NAME"), qv::asc("DATE")}, qv::kDup | qv::kNoCase)
        .key("DateKey", {qv::desc("DATE")}, qv::kDup | qv::kOpt);
    d.memo("TEXT", 100);
    return d;
}

// The driver's file of three records, in pages of 512 bytes so that the seed stays small.
void writeSeed(const std::string& path) {
    static const char* names[] = {"alpha", "Beta", "alpha"};
    qvfuzz::writeSeed(declaration(), path, 3, [](qv::DataFile& f, int i) {
        f.field("ID") = 10 + i;
        f.field("NAME") = names[i];
        f.field("DATE") = i == 1 ? 0 : 700 + i;
        f.memo() = i == 0 ? "" : "memo " + std::to_string(i);
    });
    sqlite3* db = nullptr;
    QV_FUZZ_CHECK(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
    QV_FUZZ_CHECK(sqlite3_exec(db, "PRAGMA page_size=512; VACUUM", nullptr, nullptr, nullptr) ==
                  SQLITE_OK);
    sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return qvfuzz::initialize(writeSeed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return qvfuzz::testOneInput(declaration(), "IDX001.TPS", data, size);
}
