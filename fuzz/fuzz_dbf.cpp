// Fuzz target of the FOXPRO driver: the input is an xBase table and its memo file. Its first
// two bytes (little-endian) are the table's length, the table's bytes follow and the rest is the
// memo file, written under both memo names so that the table's version byte chooses. The
// promises: an error is never a crash, a walk either way ends within the record count, and a
// memo text never exceeds its limit.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzzsupport.h"
#include "readers/xbasefixture.h"
#include "runtime/datafile.h"
#include "storagefuzz.h"

namespace {

// Every kind of field the source tables have.
qv::FileDecl declaration() {
    qv::FileDecl d("FuzzDbf", "FUZ", qv::Driver::FoxPro);
    d.string("NAME", 8).date("DAY").real("COUNT").string("FLAG", 1).memoField("TEXT");
    d.memoField("MORE");
    return d;
}

std::string input(const std::string& table, const std::string& memo) {
    std::string s(2, '\0');
    s[0] = static_cast<char>(table.size() & 0xFF);
    s[1] = static_cast<char>((table.size() >> 8) & 0xFF);
    return s + table + memo;
}

// A table of three records, one deleted, with memos in FoxPro's memo file.
void writeSeed(const std::string& path) {
    qvtest::XBaseTable t({{"NAME", 'C', 8},
                          {"DAY", 'D'},
                          {"COUNT", 'N', 6},
                          {"FLAG", 'L'},
                          {"TEXT", 'M'},
                          {"MORE", 'M'}});
    t.add({{"NAME", "alpha"}, {"DAY", "19980105"}, {"COUNT", "12"}, {"TEXT", "first memo"}});
    t.add({{"NAME", "beta"}, {"TEXT", "gone"}}, true);
    t.add({{"NAME", "gamma"}, {"FLAG", "T"}, {"MORE", "second\r\nmemo"}});
    std::ofstream(path, std::ios::binary) << input(t.dbf(), t.memoFile());
}

void walk(qv::DataFile& f, bool forward, std::int64_t records) {
    std::int64_t steps = 0;
    f.set();
    while (true) {
        const bool read = forward ? f.next() : f.previous();
        if (!read && f.errorCode() == qv::err::kRecordNotAvailable) break;
        QV_FUZZ_CHECK(++steps <= records);
        for (const std::string& text : f.memoTexts())
            QV_FUZZ_CHECK(text.size() <= qv::kMemoFieldLimit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return qvfuzz::initialize(writeSeed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t tableSize = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const auto* bytes = reinterpret_cast<const char*>(data + 2);
    const std::string base = qvfuzz::storageFolder() + "/T";
    std::ofstream(base + ".DBF", std::ios::binary | std::ios::trunc)
        .write(bytes, static_cast<std::streamsize>(tableSize));
    for (const char* memo : {".FPT", ".DBT"})
        std::ofstream(base + memo, std::ios::binary | std::ios::trunc)
            .write(bytes + tableSize, static_cast<std::streamsize>(size - 2 - tableSize));

    qv::DataFile f(declaration());
    f.setName(base + ".DBF");
    if (f.open(qv::Access::ReadOnlyShared)) {
        const std::int64_t records = f.records();
        std::error_code ec;
        QV_FUZZ_CHECK(records >= 0 && static_cast<std::uintmax_t>(records) <=
                                          std::filesystem::file_size(f.name(), ec));
        walk(f, true, records);
        walk(f, false, records);
        for (std::int64_t n : {std::int64_t{1}, records / 2, records})
            if (f.getPointer(n)) QV_FUZZ_CHECK(f.pointer() == n);
        QV_FUZZ_CHECK(!f.add() && !f.put() && !f.remove());
        f.close();
    }
    return 0;
}
