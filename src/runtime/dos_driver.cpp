// The DOS driver: a file read and written as raw blocks of the record's size, by byte position.
//
// Nothing on disk marks the blocks: a record is whatever bytes lie at its position, and the last
// block may be short (read zero-filled). A declaration without fields is the record-less file,
// which only opens, creates and (through DataFile) is copied, renamed and removed. The files are
// usually other programs', so there is no lock file and sharing is not enforced.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/datafile.h"

namespace qv {

namespace {

constexpr std::size_t kChunk = std::size_t{256} << 10;  // read-ahead for small blocks

Error make(int code) {
    return makeError(code);
}
Error ioError(int e) {
    return errorFromErrno(e);
}

class DosDriver final : public FileDriver {
public:
    explicit DosDriver(DataFile& file) : file_(file) {}
    ~DosDriver() override { close(); }

    Error create(bool replace) override {
        std::error_code ec;
        if (!replace && std::filesystem::exists(file_.name(), ec)) return {};
        std::FILE* f = std::fopen(file_.name().c_str(), "wb");
        if (!f) return ioError(errno);
        return std::fclose(f) == 0 ? Error{} : ioError(errno);
    }

    Error open(Access mode) override {
        if (Error e = checkPathForOpen(file_.name())) return e;
        path_ = file_.name();
        f_ = std::fopen(path_.c_str(), mode == Access::ReadOnlyShared ? "rb" : "r+b");
        if (!f_) return ioError(errno);
        std::setvbuf(f_, nullptr, _IONBF, 0);  // the read-ahead below is the only buffer
        pos_ = pointer_ = 0;
        bytes_ = 0;
        haveLast_ = false;
        if (Error e = refreshSize()) {
            close();
            return e;
        }
        return {};
    }

    Error close() override {
        if (!f_) return {};
        const Error e = std::fclose(f_) == 0 ? Error{} : ioError(errno);
        f_ = nullptr;
        cache_.clear();
        cache_.shrink_to_fit();
        cacheLen_ = 0;
        return e;
    }

    Error set(int key, bool fromBuffer) override {
        (void)fromBuffer;
        if (key != -1) return unsupported();
        pos_ = 0;
        return refreshSize();  // another program may have written meanwhile
    }

    Error setPointer(std::int64_t pointer) override {
        if (pointer < 0 || pointer > size_) return make(err::kRecordNotFound);
        pos_ = pointer;
        return {};
    }

    Error next() override { return readBlock(pos_, err::kRecordNotAvailable); }
    Error previous() override { return unsupported(); }
    Error get(int key) override {
        (void)key;
        return unsupported();
    }

    Error getPosition(const std::string& position) override {
        std::int64_t offset = 0;
        if (!decodeOffset(position, offset)) return make(err::kRecordNotFound);
        return getPointer(offset);
    }

    Error getPointer(std::int64_t pointer) override {
        return readBlock(pointer, err::kRecordNotFound);
    }

    Error add(bool updateKeys) override {
        (void)updateKeys;
        return writeBlock(size_, file_.recordSize());
    }

    Error addLength(std::size_t length) override {
        return writeBlock(size_, std::min(length, file_.recordSize()));
    }

    // Rewrites just the bytes the last read loaded, so a short last block stays short.
    Error put() override {
        if (!haveLast_) return make(err::kRecordNotAvailable);
        return writeBlock(pointer_, bytes_);
    }

    Error remove() override { return unsupported(); }

    Error records(std::int64_t* n) override {
        const auto width = static_cast<std::int64_t>(file_.recordSize());
        *n = width == 0 ? 0 : (size_ + width - 1) / width;
        return {};
    }

    Error empty() override {
        std::error_code ec;
        std::filesystem::resize_file(path_, 0, ec);
        if (ec) return ioError(ec.value());
        pos_ = pointer_ = 0;
        bytes_ = 0;
        haveLast_ = false;
        return refreshSize();
    }

    Error build(int key) override {
        (void)key;
        return {};
    }
    Error pack() override { return {}; }

    std::string position(int key) override {
        (void)key;
        return encodeOffset(pointer_);
    }

    Error reset(int key, const std::string& position) override {
        if (key != -1) return unsupported();
        std::int64_t offset = 0;
        if (!decodeOffset(position, offset)) return make(err::kRecordNotFound);
        return setPointer(offset);
    }

    std::int64_t pointer() const override { return pointer_; }
    std::size_t bytes() const override { return bytes_; }

private:
    Error refreshSize() {
        cacheLen_ = 0;
        if (std::fseek(f_, 0, SEEK_END) != 0) return ioError(errno);
        const long size = std::ftell(f_);
        if (size < 0) return ioError(errno);
        size_ = size;
        return {};
    }

    // Copies up to n bytes at offset into dst, reading ahead so that small blocks stay cheap.
    std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t n) {
        const std::int64_t cacheEnd = cacheStart_ + static_cast<std::int64_t>(cacheLen_);
        if (offset >= cacheStart_ && offset + static_cast<std::int64_t>(n) <= cacheEnd) {
            std::memcpy(dst, cache_.data() + (offset - cacheStart_), n);
            return n;
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(std::max(kChunk, n), size_ - offset));
        if (cache_.size() < want) cache_.resize(want);
        cacheStart_ = offset;
        cacheLen_ = 0;
        if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0) return 0;
        cacheLen_ = std::fread(cache_.data(), 1, want, f_);
        const std::size_t got = std::min(n, cacheLen_);
        std::memcpy(dst, cache_.data(), got);
        return got;
    }

    Error readBlock(std::int64_t offset, int codeWhenNone) {
        const std::size_t width = file_.recordSize();
        // A record-less declaration has nowhere to put a block.
        if (width == 0 || offset < 0 || offset >= size_) return make(codeWhenNone);
        std::uint8_t* rec = file_.record();
        const std::size_t got = readAt(offset, rec, width);
        if (got == 0) return ferror(f_) ? ioError(errno) : make(codeWhenNone);
        std::memset(rec + got, 0, width - got);
        pointer_ = offset;
        bytes_ = got;
        haveLast_ = true;
        pos_ = offset + static_cast<std::int64_t>(got);
        return {};
    }

    Error writeBlock(std::int64_t offset, std::size_t n) {
        cacheLen_ = 0;
        if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fwrite(file_.record(), 1, n, f_) != n) {
            const int e = errno;
            std::clearerr(f_);
            (void)refreshSize();
            return ioError(e);
        }
        size_ = std::max(size_, offset + static_cast<std::int64_t>(n));
        pointer_ = offset;
        bytes_ = n;
        haveLast_ = true;
        return {};
    }

    DataFile& file_;
    std::string path_;  // the name it was opened under; the file's name may change meanwhile
    std::FILE* f_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;      // where next() reads
    std::int64_t pointer_ = 0;  // where the last block read or written lies
    std::size_t bytes_ = 0;
    bool haveLast_ = false;  // put() has a block to rewrite
    std::vector<std::uint8_t> cache_;
    std::int64_t cacheStart_ = 0;
    std::size_t cacheLen_ = 0;
};

}  // namespace

std::unique_ptr<FileDriver> makeDosDriver(DataFile& file) {
    return std::make_unique<DosDriver>(file);
}

}  // namespace qv
