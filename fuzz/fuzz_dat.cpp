// Fuzz target of the CLARION driver: the input is the .DAT file (see storagefuzz.h).
#include "storagefuzz.h"

namespace {

// The word list's keys: unique NOCASE OPT ones and an OPT index of duplicates.
qv::FileDecl declaration() {
    qv::FileDecl d("FuzzDat", "FUZ", qv::Driver::Clarion);
    d.longInt("WORDID").string("THEWORD", 12).longInt("WORDCOUNT");
    d.key("by_WordId", {qv::asc("WORDID")}, qv::kPrimary | qv::kNoCase | qv::kOpt)
        .key("by_theWord", {qv::asc("THEWORD")}, qv::kNoCase | qv::kOpt)
        .key("by_WordCount", {qv::desc("WORDCOUNT")}, qv::kIndex | qv::kDup | qv::kOpt);
    return d;
}

// The driver's file of four records, the third one deleted.
void writeSeed(const std::string& path) {
    static const char* words[] = {"alpha", "Beta", "gamma", "delta"};
    qvfuzz::writeSeed(declaration(), path, 4, [](qv::DataFile& f, int i) {
        f.field("WORDID") = i + 1;
        f.field("THEWORD") = words[i];
        f.field("WORDCOUNT") = i == 3 ? 0 : 5 * i;
    });
    qv::DataFile f(declaration());
    f.setName(path);
    QV_FUZZ_CHECK(f.open() && f.getPointer(3) && f.remove() && f.close());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return qvfuzz::initialize(writeSeed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return qvfuzz::testOneInput(declaration(), "IDX028.DAT", data, size);
}
