// What the fuzz targets of the storage drivers share: the input becomes a data file, which is
// opened (and built when its keys are bad), walked by every key both ways, read by key and by
// position, written (add, put, remove), opened again and removed; and the promises the
// drivers keep on any file, damaged or not: an error is never a crash, a walk ends, and a read
// that succeeds gives a record that stands where the key says.
//
// With QV_FUZZ_SEED set in the environment a target writes a valid file made by its driver
// there and ends, which is how the seed corpus was made.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "runtime/datafile.h"
#include "runtime/keycodec.h"

namespace qvfuzz {

// A folder of our own for the process: every input is written to the same file in it.
inline const std::string& storageFolder() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvfuzz-XXXXXX").string();
        QV_FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
        return tmpl;
    }();
    return dir;
}

inline void removeDataFile(const std::string& path) {
    std::error_code ec;
    for (const char* end : {"", ".LCK", "-journal"}) std::filesystem::remove(path + end, ec);
}

// The image of key `k` of the record in the buffer.
inline std::optional<std::string> keyOf(const qv::DataFile& f, int k) {
    return qv::encodeKey(f.decl(), f.decl().keys()[static_cast<std::size_t>(k)], f.record());
}

// Walks key `k` (-1: the file's order) one way to its end, keeping the first positions. No
// walk returns more records than the file has bytes, and a key walk's records come in the
// key's order, each one with an image of the key.
inline void walk(qv::DataFile& f, int k, bool forward, std::size_t fileSize,
                 std::vector<std::string>& positions) {
    if (!f.set(k)) return;
    std::size_t steps = 0;
    std::optional<std::string> last;
    while (forward ? f.next() : f.previous()) {
        QV_FUZZ_CHECK(++steps <= fileSize);
        if (positions.size() < 16) positions.push_back(f.position(k));
        if (k < 0) continue;
        const std::optional<std::string> image = keyOf(f, k);
        QV_FUZZ_CHECK(image.has_value());
        if (last) QV_FUZZ_CHECK(forward ? *last <= *image : *image <= *last);
        last = image;
    }
    QV_FUZZ_CHECK(f.errorCode() != qv::err::kNone);
}

// A get by key `k` that succeeds loads a record with the image it was asked for.
inline void getByKey(qv::DataFile& f, int k) {
    const std::optional<std::string> wanted = keyOf(f, k);
    if (f.get(k) && wanted) QV_FUZZ_CHECK(keyOf(f, k) == wanted);
}

inline void walkReadAndWrite(qv::DataFile& f, std::size_t fileSize) {
    const int keys = static_cast<int>(f.decl().keys().size());
    (void)f.records();
    std::vector<std::string> positions;
    for (int k = -1; k < keys; ++k) {
        walk(f, k, true, fileSize, positions);
        walk(f, k, false, fileSize, positions);
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const int k = static_cast<int>(i % static_cast<std::size_t>(keys + 1)) - 1;
        if (!f.getPosition(positions[i])) continue;
        if (k >= 0) getByKey(f, k);
        if (f.reset(k, positions[i])) {
            f.next();
            f.previous();
        }
    }
    // Writes: a record added, the first one rewritten with another key value, the last one
    // removed, each read under a hold.
    f.clear();
    f.add();
    f.set(-1);
    f.hold(0);
    if (f.next()) {
        f.record()[0] ^= 0x5A;
        f.put();
    }
    f.set(-1);
    f.hold(0);
    if (f.previous()) f.remove();
    (void)f.records();
}

// The whole run on one input: `path` is written with `bytes`, exercised, and removed.
inline void exerciseFile(qv::DataFile& f, const std::string& path, const std::uint8_t* bytes,
                         std::size_t size) {
    removeDataFile(path);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    f.setName(path);
    bool open = f.open();
    if (!open && f.errorCode() == qv::err::kKeysInvalid) open = f.build() && f.close() && f.open();
    if (open) {
        walkReadAndWrite(f, size + 16);
        f.close();
        // What the writes left must open again, or be refused, like any other file.
        if (f.open() || f.errorCode() == qv::err::kKeysInvalid) {
            std::vector<std::string> positions;
            walk(f, -1, true, size + 4096, positions);
        }
    }
    f.close();
    if (!f.removeFile() && f.errorCode() != qv::err::kFileNotFound) {
        std::fprintf(stderr, "removeFile: %d %s\n", f.errorCode(), f.errorText().c_str());
        std::abort();
    }
    removeDataFile(path);
}

// LLVMFuzzerInitialize of a target: with QV_FUZZ_SEED set, writes the seed and ends.
inline int initialize(void (*writeSeed)(const std::string& path)) {
    if (const char* seed = std::getenv("QV_FUZZ_SEED")) {
        writeSeed(seed);
        std::exit(0);
    }
    return 0;
}

// LLVMFuzzerTestOneInput of a target: the input as the file `name` of `decl`.
inline int testOneInput(qv::FileDecl decl, const char* name, const std::uint8_t* data,
                        std::size_t size) {
    qv::DataFile f(std::move(decl));
    exerciseFile(f, storageFolder() + "/" + name, data, size);
    return 0;
}

// Writes a small valid file of `decl` at `path`, with records from `fill(f, i)` for i < n.
template <typename Fill>
void writeSeed(qv::FileDecl decl, const std::string& path, int n, Fill fill) {
    qv::DataFile f(std::move(decl));
    f.setName(path);
    QV_FUZZ_CHECK(f.create());
    QV_FUZZ_CHECK(f.open());
    for (int i = 0; i < n; ++i) {
        f.clear();
        fill(f, i);
        QV_FUZZ_CHECK(f.add());
    }
    QV_FUZZ_CHECK(f.close());
}

}  // namespace qvfuzz
