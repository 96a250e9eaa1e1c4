// The FOXPRO driver: the xBase tables (.DBF) of other programs, with their memo files (.FPT of
// FoxPro, .DBT of dBase), read only and in file order.
//
// A table is a 32-byte header (version, record count, header and record lengths, code page),
// 32-byte field descriptors up to a 0x0D, and fixed-length records, each opening with its
// deleted flag (' ' live, '*' deleted). The declaration names the fields the system expects,
// in file order; the table must have the same fields, or the open fails with 47. A record read
// fills the buffer as declared: character and logical fields as fixed strings (turned from the
// table's DOS code page into Windows-1252), dates as day numbers, numbers as REAL, memos as
// their block number in the record and their text (at most kMemoFieldLimit characters) in the
// file's memo texts.
//
// Everything read from the files is checked against their sizes before it is used: a table
// whose header does not fit is error 36 at open; a record that lies beyond the end or has no
// valid deleted flag is 36, a memo block beyond the memo file or longer than it is 57, each for
// that record alone, so that the records around it can still be read. A deleted record is 35.
// Nothing is ever written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/bytestring.h"
#include "runtime/datafile.h"
#include "runtime/datetime.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::uint8_t kDescriptorsEnd = 0x0D;
constexpr std::uint8_t kLive = ' ';
constexpr std::uint8_t kDeleted = '*';
constexpr std::size_t kNameSize = 11;
constexpr std::size_t kFptHeaderSize = 8;  // next free block, unused, block size
constexpr std::size_t kDbtBlockSize = 512;
constexpr std::uint8_t kMemoEnd = 0x1A;  // ends a dBase III memo
// A dBase IV memo block opens with this mark and its length (the 8 bytes included).
constexpr std::array<std::uint8_t, 4> kDbt4Mark = {0xFF, 0xFF, 0x08, 0x00};

// The code pages a table declares in header byte 29, as far as they need turning into
// Windows-1252. Characters Windows-1252 lacks (line drawing, Greek) become '?'.
constexpr std::uint8_t kCodePage437 = 0x01;
constexpr std::uint8_t kCodePage850 = 0x02;

using HighHalf = std::array<std::uint8_t, 128>;

constexpr HighHalf kFrom437 = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x3F, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x3F, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xDF, 0x3F, 0x3F, 0x3F, 0x3F, 0xB5, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xB1, 0x3F, 0x3F, 0x3F, 0x3F, 0xF7, 0x3F, 0xB0, 0x3F, 0xB7, 0x3F, 0x3F, 0xB2, 0x3F, 0xA0,
};

constexpr HighHalf kFrom850 = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xC1, 0xC2, 0xC0, 0xA9, 0x3F, 0x3F, 0x3F, 0x3F, 0xA2, 0xA5, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xE3, 0xC3, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x3F, 0xCD, 0xCE, 0xCF, 0x3F, 0x3F, 0x3F, 0x3F, 0xA6, 0xCC, 0x3F,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x3F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x3F, 0xA0,
};

// The table of a declared code page; null where the bytes stand as they are (Windows ANSI, or
// none declared).
const HighHalf* highHalfOf(std::uint8_t codePage) {
    switch (codePage) {
        case kCodePage437:
            return &kFrom437;
        case kCodePage850:
            return &kFrom850;
        default:
            return nullptr;
    }
}

void toWindows(const HighHalf* table, char* text, std::size_t n) {
    if (table == nullptr) return;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c >= 0x80) text[i] = static_cast<char>((*table)[c - 0x80]);
    }
}

std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t be16(const std::uint8_t* p) {
    return (p[0] << 8) | p[1];
}
std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

Error make(int code, const std::string& detail = {}) {
    return detail.empty() ? makeError(code) : Error{code, errorTextOf(code) + " (" + detail + ")"};
}

std::string_view trimmedText(const std::uint8_t* p, std::size_t n) {
    std::string_view t(reinterpret_cast<const char*>(p), n);
    const std::size_t first = t.find_first_not_of(" \0", 0, 2);
    if (first == std::string_view::npos) return {};
    const std::size_t last = t.find_last_not_of(" \0", std::string_view::npos, 2);
    return t.substr(first, last - first + 1);
}

// "YYYYMMDD" as a day number; 0 for a blank or unreadable date.
std::int32_t readDate(const std::uint8_t* p, std::size_t n) {
    if (n < 8) return 0;
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    const char* c = reinterpret_cast<const char*>(p);
    for (int i = 0; i < 3; ++i) {
        const auto r = std::from_chars(c, c + widths[i], parts[i]);
        if (r.ec != std::errc() || r.ptr != c + widths[i]) return 0;
        c += widths[i];
    }
    // A day the calendar does not have (30 February) is no date, not one carried over.
    const std::int32_t date = makeDate(parts[1], parts[2], parts[0]);
    const CivilDate civil = civilDate(date);
    if (date == 0 || civil.year != parts[0] || civil.month != parts[1] || civil.day != parts[2])
        return 0;
    return date;
}

// A number written in digits, as xBase numeric fields hold it; 0 for a blank or unreadable one
// (nor is a word such as "inf" a number here).
double readNumeric(const std::uint8_t* p, std::size_t n) {
    const std::string_view text = trimmedText(p, n);
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '.'))
        return 0;
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v) ? v : 0;
}

bool sameName(const std::uint8_t* descriptor, const std::string& declared) {
    std::size_t n = 0;
    while (n < kNameSize && descriptor[n] != 0) ++n;
    const std::string_view name =
        clip(std::string_view(reinterpret_cast<const char*>(descriptor), n));
    return upper(name) == upper(declared);
}

// Whether a descriptor's type and width fit a declared field.
bool fits(const FieldDecl& f, bool memo, char type, std::size_t width) {
    if (memo) return type == 'M' && (width == 10 || width == 4);
    switch (f.type) {
        case FieldType::String:
            return (type == 'C' && width == f.size) || (type == 'L' && f.size == 1 && width == 1);
        case FieldType::Date:
            return type == 'D' && width == 8;
        case FieldType::Real:
            return (type == 'N' || type == 'F') && width <= 20;
        default:
            return false;
    }
}

enum class MemoKind { None, Fpt, Dbt };

MemoKind memoKindOf(std::uint8_t version) {
    switch (version) {
        case 0x83:
        case 0x8B:
        case 0x8E:
        case 0xCB:
            return MemoKind::Dbt;
        case 0xF5:
        case 0xFB:
        case 0x30:
        case 0x31:
        case 0x32:
            return MemoKind::Fpt;
        default:
            return MemoKind::None;
    }
}

// The file beside `table` with the extension `extension`, its name matched without regard to
// case; empty when there is none.
std::string besideTable(const std::string& table, const char* extension) {
    const fs::path path(table);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string wanted = upper(path.stem().string() + extension);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (upper(it->path().filename().string()) == wanted && it->is_regular_file(ec))
            return it->path().string();
    return {};
}

struct Descriptor {
    std::size_t offset = 0;  // in the stored record, past the deleted flag
    std::size_t width = 0;
};

class FoxProDriver final : public FileDriver {
public:
    explicit FoxProDriver(DataFile& file) : file_(file) {}
    ~FoxProDriver() override { close(); }

    // Another program's table is never made, written or emptied here.
    Error create(bool) override { return make(err::kAccessDenied); }
    Error add(bool) override { return make(err::kAccessDenied); }
    Error put() override { return make(err::kAccessDenied); }
    Error remove() override { return make(err::kAccessDenied); }
    Error empty() override { return make(err::kAccessDenied); }
    Error build(int) override { return make(err::kAccessDenied); }
    Error pack() override { return make(err::kAccessDenied); }

    Error open(Access) override {
        if (Error e = checkPathForOpen(file_.name())) return e;
        path_ = file_.name();
        if (Error e = openFile(path_, fd_, size_)) return e;
        Error e = readHeader();
        if (!e) e = openMemo();
        if (e) close();
        at_ = 0;
        fresh_ = true;
        return e;
    }

    Error close() override {
        if (fd_ >= 0) ::close(fd_);
        if (memoFd_ >= 0) ::close(memoFd_);
        fd_ = memoFd_ = -1;
        columns_.clear();
        raw_.clear();
        raw_.shrink_to_fit();
        return {};
    }

    Error set(int key, bool) override {
        if (key != -1) return unsupported();
        fresh_ = true;
        at_ = 0;
        return {};
    }

    // The next read takes record `pointer`.
    Error setPointer(std::int64_t pointer) override {
        if (pointer < 1 || pointer > count_ + 1) return make(err::kRecordNotFound);
        fresh_ = false;
        at_ = pointer - 1;
        return {};
    }

    Error next() override { return step(fresh_ ? 1 : at_ + 1); }
    Error previous() override { return step(fresh_ ? count_ : at_ - 1); }

    Error get(int) override { return unsupported(); }  // the tables have no keys

    Error getPosition(const std::string& position) override {
        std::int64_t n = 0;
        if (!decodeOffset(position, n)) return make(err::kRecordNotFound);
        return getPointer(n);
    }

    Error getPointer(std::int64_t pointer) override {
        if (pointer < 1 || pointer > count_) return make(err::kRecordNotFound);
        fresh_ = false;
        at_ = pointer;
        return read(pointer);
    }

    Error records(std::int64_t* n) override {
        *n = count_;
        return {};
    }

    std::string position(int) override { return encodeOffset(at_); }

    Error reset(int key, const std::string& position) override {
        if (key != -1) return unsupported();
        std::int64_t n = 0;
        if (!decodeOffset(position, n)) return make(err::kRecordNotFound);
        return setPointer(n);
    }

    std::int64_t pointer() const override { return at_; }

private:
    static Error openFile(const std::string& path, int& fd, std::int64_t& size) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errorFromErrno(errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return errorFromErrno(errno);
        size = st.st_size;
        return {};
    }

    // Exactly `n` bytes at `offset`, or false.
    static bool readAt(int fd, std::int64_t offset, void* into, std::size_t n) {
        auto* p = static_cast<std::uint8_t*>(into);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd, p + done, n - done, offset + static_cast<off_t>(done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        }
        return true;
    }

    Error damaged(const std::string& why) const {
        return make(err::kInvalidDataFile, path_ + ": " + why);
    }
    Error damagedMemo(const std::string& why) const {
        return make(err::kInvalidMemo, memoPath_ + ": " + why);
    }

    Error readHeader() {
        std::uint8_t h[kHeaderSize];
        if (size_ < static_cast<std::int64_t>(kHeaderSize) || !readAt(fd_, 0, h, kHeaderSize))
            return damaged("the header was cut short");
        version_ = h[0];
        codePage_ = highHalfOf(h[29]);
        const std::int64_t declared = le32(h + 4);
        const std::size_t headerLength = le16(h + 8);
        recordLength_ = le16(h + 10);
        if (headerLength < kHeaderSize + 1 || static_cast<std::int64_t>(headerLength) > size_)
            return damaged("the header length does not fit the file");
        if (recordLength_ < 2) return damaged("the record length is too small");

        std::vector<std::uint8_t> descriptors(headerLength - kHeaderSize);
        if (!readAt(fd_, kHeaderSize, descriptors.data(), descriptors.size()))
            return damaged("the header was cut short");
        const auto& fields = file_.decl().fields();
        std::size_t offset = 1;
        std::size_t i = 0;
        for (; (i + 1) * kDescriptorSize <= descriptors.size(); ++i) {
            const std::uint8_t* d = descriptors.data() + i * kDescriptorSize;
            if (d[0] == kDescriptorsEnd) break;
            const char type = static_cast<char>(d[11]);
            const std::size_t width = d[16];
            if (width == 0 || offset + width > recordLength_)
                return damaged("field " + std::to_string(i + 1) + " lies outside the record");
            if (i >= fields.size() || !sameName(d, fields[i].name) ||
                !fits(fields[i], file_.decl().isMemoField(i), type, width))
                return make(err::kRecordDeclaration,
                            path_ + ": field " + std::to_string(i + 1) + " is not the declared " +
                                (i < fields.size() ? fields[i].name : std::string("end")));
            columns_.push_back({offset, width});
            offset += width;
        }
        if (i != fields.size())
            return make(err::kRecordDeclaration, path_ + ": the table has " + std::to_string(i) +
                                                     " fields, not " +
                                                     std::to_string(fields.size()));

        headerLength_ = headerLength;
        // A record cut short by the end of the file is still counted, so that reading it
        // fails as a damaged record; a count beyond the file's bytes is not believed.
        const std::int64_t bytes = size_ - static_cast<std::int64_t>(headerLength_);
        const auto length = static_cast<std::int64_t>(recordLength_);
        const std::int64_t held = bytes / length + (bytes % length > 1 ? 1 : 0);
        count_ = std::min(declared, held);
        raw_.assign(recordLength_, 0);
        return {};
    }

    Error openMemo() {
        if (file_.decl().memoFields() == 0) return {};
        MemoKind kind = memoKindOf(version_);
        const char* first = kind == MemoKind::Dbt ? ".DBT" : ".FPT";
        const char* second = kind == MemoKind::Dbt ? ".FPT" : ".DBT";
        memoPath_ = besideTable(path_, first);
        if (memoPath_.empty()) {
            memoPath_ = besideTable(path_, second);
            kind = kind == MemoKind::Dbt ? MemoKind::Fpt : MemoKind::Dbt;
        }
        // Without its memo file a message would come without its text, and could then never
        // be read again with it: the table is not read at all.
        if (memoPath_.empty()) return make(err::kInvalidMemo, path_ + ": the memo file is missing");
        memoKind_ = kind;
        if (Error e = openFile(memoPath_, memoFd_, memoSize_)) return e;
        std::uint8_t h[kHeaderSize] = {};
        const std::size_t have =
            static_cast<std::size_t>(std::min<std::int64_t>(memoSize_, kHeaderSize));
        if (have < kFptHeaderSize || !readAt(memoFd_, 0, h, have))
            return damagedMemo("the header was cut short");
        if (memoKind_ == MemoKind::Fpt) {
            memoBlock_ = be16(h + 6);
            if (memoBlock_ == 0) memoBlock_ = 1;  // memo space allocated in bytes
        } else {
            const bool dbase4 = version_ == 0x8B || version_ == 0x8E || version_ == 0xCB;
            memoBlock_ = dbase4 && le16(h + 20) != 0 ? le16(h + 20) : kDbtBlockSize;
        }
        return {};
    }

    Error step(std::int64_t n) {
        fresh_ = false;
        if (n < 1 || n > count_) {
            at_ = n < 1 ? 0 : count_ + 1;
            return make(err::kRecordNotAvailable);
        }
        at_ = n;
        return read(n);
    }

    Error read(std::int64_t n) {
        const std::int64_t offset = static_cast<std::int64_t>(headerLength_) +
                                    (n - 1) * static_cast<std::int64_t>(recordLength_);
        if (offset + static_cast<std::int64_t>(recordLength_) > size_ ||
            !readAt(fd_, offset, raw_.data(), recordLength_))
            return damaged("record " + std::to_string(n) + " was cut short");
        if (raw_[0] == kDeleted) return make(err::kRecordNotFound, "a deleted record");
        if (raw_[0] != kLive)
            return damaged("record " + std::to_string(n) + " has no deleted flag");

        const auto& fields = file_.decl().fields();
        std::uint8_t* rec = file_.record();
        std::size_t memo = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldDecl& f = fields[i];
            const std::uint8_t* src = raw_.data() + columns_[i].offset;
            const std::size_t width = columns_[i].width;
            std::uint8_t* dst = rec + f.offset;
            if (file_.decl().isMemoField(i)) {
                std::uint32_t block = 0;
                if (!memoBlockOf(src, width, block))
                    return damaged("record " + std::to_string(n) + " has no memo number");
                writeNumber(dst, FieldType::ULong, block);
                if (Error e = readMemo(block, file_.memoTexts()[memo++])) return e;
                continue;
            }
            switch (f.type) {
                case FieldType::String:
                    std::memcpy(dst, src, f.size);
                    toWindows(codePage_, reinterpret_cast<char*>(dst), f.size);
                    break;
                case FieldType::Date:
                    writeNumber(dst, FieldType::Date, readDate(src, width));
                    break;
                case FieldType::Real:
                    writeReal(dst, readNumeric(src, width));
                    break;
                default:
                    break;
            }
        }
        return {};
    }

    static bool memoBlockOf(const std::uint8_t* src, std::size_t width, std::uint32_t& block) {
        if (width == 4) {
            block = le32(src);
            return true;
        }
        const std::string_view digits = trimmedText(src, width);
        block = 0;
        if (digits.empty()) return true;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), block);
        return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
    }

    Error readMemo(std::uint32_t block, std::string& text) {
        text.clear();
        if (block == 0) return {};
        const std::int64_t start = static_cast<std::int64_t>(block) * memoBlock_;
        if (start >= memoSize_)
            return damagedMemo("block " + std::to_string(block) + " is beyond its end");
        const std::int64_t room = memoSize_ - start;
        std::uint8_t head[8] = {};
        const bool headed = room >= 8 && readAt(memoFd_, start, head, 8);
        std::int64_t from = start;
        std::int64_t length = 0;
        bool toEndMark = false;
        if (memoKind_ == MemoKind::Fpt) {
            if (!headed) return damagedMemo("block " + std::to_string(block) + " is cut short");
            from = start + 8;
            length = be32(head + 4);
        } else if (headed && std::equal(kDbt4Mark.begin(), kDbt4Mark.end(), head)) {
            if (le32(head + 4) < 8)
                return damagedMemo("block " + std::to_string(block) + " has no length");
            from = start + 8;
            length = le32(head + 4) - 8;
        } else {
            length = room;  // dBase III: up to the end mark
            toEndMark = true;
        }
        if (from + length > memoSize_)
            return damagedMemo("block " + std::to_string(block) + " runs past its end");
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(length, static_cast<std::int64_t>(kMemoFieldLimit)));
        text.resize(n);
        if (n != 0 && !readAt(memoFd_, from, text.data(), n))
            return damagedMemo("block " + std::to_string(block) + " cannot be read");
        if (toEndMark) {
            const std::size_t end = text.find(static_cast<char>(kMemoEnd));
            if (end != std::string::npos) text.resize(end);
        }
        toWindows(codePage_, text.data(), text.size());
        return {};
    }

    DataFile& file_;
    std::string path_;
    std::string memoPath_;
    int fd_ = -1;
    int memoFd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t memoSize_ = 0;
    std::uint8_t version_ = 0;
    const HighHalf* codePage_ = nullptr;
    std::size_t headerLength_ = 0;
    std::size_t recordLength_ = 0;
    std::int64_t count_ = 0;
    std::vector<Descriptor> columns_;  // in the declaration's order
    std::vector<std::uint8_t> raw_;    // the stored record
    MemoKind memoKind_ = MemoKind::None;
    std::int64_t memoBlock_ = kDbtBlockSize;
    std::int64_t at_ = 0;  // the record last read (0 before the first)
    bool fresh_ = true;    // next reads the first record, previous the last
};

}  // namespace

std::unique_ptr<FileDriver> makeFoxProDriver(DataFile& file) {
    return std::make_unique<FoxProDriver>(file);
}

}  // namespace qv
