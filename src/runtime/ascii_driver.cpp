// The ASCII driver: text files of other programs, one line per record.
//
// A line ends with LF or CR LF; the final line may have none, and one Ctrl-Z at the very end of
// the file is an old end-of-file mark, not data. A record is the line blank-padded to the record
// width; a longer line is cut there and its rest read as the next record. Records are addressed
// by the byte offset where they begin. Writes go to the end of the file, each line ended by
// CR LF; between stream() and flush() they are gathered in memory. The files are not ours, so
// there is no lock file and sharing is not enforced.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "runtime/ascii_driver.h"
#include "runtime/bytestring.h"
#include "runtime/datafile.h"

namespace qv {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;  // write-behind and counting size
// What a read takes at once: small enough that the lines are still in the cache when they
// are cut and copied.
constexpr std::size_t kReadChunk = std::size_t{256} << 10;
constexpr char kCtrlZ = 0x1A;

Error make(int code) {
    return makeError(code);
}
Error ioError(int e) {
    return errorFromErrno(e);
}

class AsciiDriver final : public FileDriver {
public:
    explicit AsciiDriver(DataFile& file) : file_(file) {}
    ~AsciiDriver() override { close(); }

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
        // Our own buffers do the batching; a second layer would only copy.
        std::setvbuf(f_, nullptr, _IONBF, 0);
        pos_ = pointer_ = 0;
        bytes_ = 0;
        dirty_ = kUnknown;
        streaming_ = false;
        pending_.clear();
        if (Error e = refreshTail()) {
            close();
            return e;
        }
        return {};
    }

    Error close() override {
        if (!f_) return {};
        Error e = writePending();
        if (std::fclose(f_) != 0 && !e) e = ioError(errno);
        f_ = nullptr;
        buf_.clear();
        buf_.shrink_to_fit();
        bufLen_ = 0;
        return e;
    }

    Error set(int key, bool fromBuffer) override {
        (void)fromBuffer;
        if (key != -1) return unsupported();
        if (Error e = writePending()) return e;
        // Another program may have written meanwhile.
        if (Error e = refreshTail()) return e;
        pos_ = 0;
        return {};
    }

    Error setPointer(std::int64_t pointer) override {
        if (Error e = writePending()) return e;
        if (pointer < 0 || pointer > dataEnd_) return make(err::kRecordNotFound);
        pos_ = pointer;
        return {};
    }

    Error next() override { return readLine(pos_, err::kRecordNotAvailable); }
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
        return readLine(pointer, err::kRecordNotFound);
    }

    Error add(bool updateKeys) override {
        (void)updateKeys;
        dirty_ = kUnknown;  // the caller filled the record
        const std::string_view rec(reinterpret_cast<const char*>(file_.record()),
                                   file_.recordSize());
        return writeLine(clip(rec));
    }

    Error addLength(std::size_t length) override {
        dirty_ = kUnknown;
        length = std::min(length, file_.recordSize());
        return writeLine({reinterpret_cast<const char*>(file_.record()), length});
    }

    Error put() override { return unsupported(); }
    Error remove() override { return unsupported(); }

    Error records(std::int64_t* n) override {
        if (Error e = writePending()) return e;
        std::int64_t lines = 0;
        std::vector<char> chunk(kChunk);
        for (std::int64_t at = 0; at < dataEnd_;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::int64_t>(kChunk, dataEnd_ - at));
            const std::size_t got = readAt(at, chunk.data(), want);
            if (got == 0 && std::ferror(f_)) return ioError(errno);
            if (got == 0) break;  // cut short by another program meanwhile
            lines += std::count(chunk.data(), chunk.data() + got, '\n');
            at += static_cast<std::int64_t>(got);
        }
        *n = lines + (needsLineEnd_ ? 1 : 0);
        return {};
    }

    Error empty() override {
        pending_.clear();
        std::error_code ec;
        std::filesystem::resize_file(path_, 0, ec);
        if (ec) return ioError(ec.value());
        pos_ = pointer_ = 0;
        bytes_ = 0;
        return refreshTail();
    }

    Error build(int key) override {
        (void)key;
        return {};
    }
    Error pack() override { return {}; }

    Error stream() override {
        streaming_ = true;
        return {};
    }

    Error flush() override {
        streaming_ = false;
        return writePending();
    }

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

    // next() over and over without the record, which keeps what it held: as many lines as
    // the buffer holds whole, so that none of their views is moved by a read. A line as long
    // as a record ends the run, so that pointer() and bytes() tell of it.
    std::size_t nextViews(std::string_view* lines, std::size_t max) {
        const std::size_t width = file_.recordSize();
        if (max == 0 || scanLine(pos_, err::kRecordNotAvailable, lines[0])) return 0;
        std::size_t n = 1;
        // The first line has written what was pending and filled the buffer: the lines after it
        // are cut straight from the buffer while their bytes lie in it.
        const std::int64_t bufEnd = bufStart_ + static_cast<std::int64_t>(bufLen_);
        while (n < max && lines[n - 1].size() != width && pos_ < dataEnd_ && pos_ >= bufStart_) {
            const std::int64_t want =
                std::min<std::int64_t>(static_cast<std::int64_t>(width) + 2, dataEnd_ - pos_);
            if (pos_ + want <= bufEnd) {
                lines[n++] = cutLine(pos_, static_cast<std::size_t>(want));
                continue;
            }
            // Near the buffer's end a line is the one a new read would give when its line end
            // lies in the buffer already: a new read would only fetch those bytes again.
            const auto have = static_cast<std::size_t>(std::max<std::int64_t>(bufEnd - pos_, 0));
            if (std::memchr(buf_.data() + (pos_ - bufStart_), '\n', have) == nullptr) break;
            lines[n++] = cutLine(pos_, have);
        }
        return n;
    }

private:
    // Reads up to n bytes at offset; fewer only at the end of the file or on a fault.
    std::size_t readAt(std::int64_t offset, char* dst, std::size_t n) {
        if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0) return 0;
        return std::fread(dst, 1, n, f_);
    }

    // Where the data ends (before a final Ctrl-Z) and whether its last line lacks a line end.
    Error refreshTail() {
        bufLen_ = 0;
        if (std::fseek(f_, 0, SEEK_END) != 0) return ioError(errno);
        const long size = std::ftell(f_);
        if (size < 0) return ioError(errno);
        dataEnd_ = size;
        char tail[2] = {0, 0};
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(2, dataEnd_));
        if (n > 0 && readAt(dataEnd_ - static_cast<std::int64_t>(n), tail, n) != n)
            return ioError(errno);
        if (n > 0 && tail[n - 1] == kCtrlZ) --dataEnd_;
        const char last = dataEnd_ == 0 ? '\n' : (dataEnd_ == size ? tail[n - 1] : tail[0]);
        needsLineEnd_ = last != '\n';
        writeAt_ = dataEnd_;
        return {};
    }

    // Makes [offset, offset + n) readable in buf_; returns how much of it the file holds.
    std::size_t fill(std::int64_t offset, std::size_t n) {
        const std::int64_t bufEnd = bufStart_ + static_cast<std::int64_t>(bufLen_);
        if (offset >= bufStart_ && offset + static_cast<std::int64_t>(n) <= bufEnd) return n;
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(std::max(kReadChunk, n), dataEnd_ - offset));
        if (buf_.size() < want) buf_.resize(want);
        bufStart_ = offset;
        bufLen_ = readAt(offset, buf_.data(), want);
        return std::min(n, bufLen_);
    }

    // Reads the line at `offset` as a record would take it: `line` views it in buf_.
    Error scanLine(std::int64_t offset, int codeWhenNone, std::string_view& line) {
        if (Error e = writePending()) return e;
        const std::size_t width = file_.recordSize();
        // A record-less declaration has nowhere to put a line.
        if (width == 0 || offset < 0 || offset >= dataEnd_) return make(codeWhenNone);
        // Enough for a full-width line and its CR LF.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(width + 2, dataEnd_ - offset));
        // A line whose end the buffer holds is cut there: reading a record's width ahead of
        // every line would fetch most of the buffer again near its end.
        const std::int64_t bufEnd = bufStart_ + static_cast<std::int64_t>(bufLen_);
        if (offset >= bufStart_ && offset < bufEnd) {
            const auto inBuffer =
                static_cast<std::size_t>(std::min<std::int64_t>(want, bufEnd - offset));
            if (std::memchr(buf_.data() + (offset - bufStart_), '\n', inBuffer) != nullptr) {
                line = cutLine(offset, inBuffer);
                return {};
            }
        }
        const std::size_t have = fill(offset, want);
        if (have == 0) return ferror(f_) ? ioError(errno) : make(codeWhenNone);
        line = cutLine(offset, have);
        return {};
    }

    // The line at `offset`, whose `have` bytes from there on lie in buf_.
    std::string_view cutLine(std::int64_t offset, std::size_t have) {
        const std::size_t width = file_.recordSize();
        const char* p = buf_.data() + (offset - bufStart_);
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', have));
        std::size_t len = lf ? static_cast<std::size_t>(lf - p) : have;
        std::size_t used = lf ? len + 1 : len;
        if (lf && len > 0 && p[len - 1] == '\r') --len;
        if (len > width) len = used = width;  // the rest is the next record
        pointer_ = offset;
        bytes_ = len;
        pos_ = offset + static_cast<std::int64_t>(used);
        return {p, len};
    }

    Error readLine(std::int64_t offset, int codeWhenNone) {
        std::string_view line;
        if (Error e = scanLine(offset, codeWhenNone, line)) return e;
        const std::size_t width = file_.recordSize();
        const std::size_t len = line.size();
        std::uint8_t* rec = file_.record();
        std::memcpy(rec, line.data(), len);
        // Past the last line read the record is blank already: a record of 64,000 bytes blanked
        // whole for every short line would cost more than the reading.
        std::memset(rec + len, ' ', std::max(len, std::min(dirty_, width)) - len);
        dirty_ = len;
        return {};
    }

    Error writeLine(std::string_view text) {
        // Never run a new line into an unterminated last one.
        if (needsLineEnd_) pending_ += "\r\n";
        needsLineEnd_ = false;
        pointer_ = writeAt_ + static_cast<std::int64_t>(pending_.size());
        bytes_ = text.size();
        pending_.append(text);
        pending_ += "\r\n";
        if (streaming_ && pending_.size() < kChunk) return {};
        return writePending();
    }

    Error writePending() {
        if (pending_.empty() || !f_) return {};
        bufLen_ = 0;
        // Starting at writeAt_ also overwrites a final Ctrl-Z.
        const bool ok = std::fseek(f_, static_cast<long>(writeAt_), SEEK_SET) == 0 &&
                        std::fwrite(pending_.data(), 1, pending_.size(), f_) == pending_.size();
        const int e = errno;
        const auto written = static_cast<std::int64_t>(pending_.size());
        pending_.clear();
        if (!ok) {
            std::clearerr(f_);
            (void)refreshTail();
            return ioError(e);
        }
        writeAt_ += written;
        dataEnd_ = writeAt_;
        return {};
    }

    DataFile& file_;
    std::string path_;  // the name it was opened under; the file's name may change meanwhile
    std::FILE* f_ = nullptr;
    std::int64_t dataEnd_ = 0;  // end of the data on disk
    std::int64_t writeAt_ = 0;  // where pending_ goes
    bool needsLineEnd_ = false;
    std::int64_t pos_ = 0;      // where next() reads
    std::int64_t pointer_ = 0;  // where the last record began
    std::size_t bytes_ = 0;
    // The record's bytes from here on are blanks, as the last line read left them; unknown
    // after a write or an open, when the caller may have filled the record.
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    std::size_t dirty_ = kUnknown;
    std::vector<char> buf_;
    std::int64_t bufStart_ = 0;
    std::size_t bufLen_ = 0;
    std::string pending_;
    bool streaming_ = false;
};

}  // namespace

std::unique_ptr<FileDriver> makeAsciiDriver(DataFile& file) {
    return std::make_unique<AsciiDriver>(file);
}

std::size_t AsciiNextLines(DataFile& file, std::string_view* lines, std::size_t max) {
    // Asked once per run of lines: the exact type is cheaper to ask than a cast.
    FileDriver* driver = file.driver();
    if (driver == nullptr || typeid(*driver) != typeid(AsciiDriver) || !file.isOpen()) return 0;
    return static_cast<AsciiDriver*>(driver)->nextViews(lines, max);
}

}  // namespace qv
