// The raw scan of the word-list file (see rawscan.h).
#include "wordindex/rawscan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <new>

#include "dictionary/dictionary.h"
#include "runtime/datafile.h"
#include "runtime/datlayout.h"
#include "runtime/messages.h"
#include "runtime/windows.h"
#include "wordindex/wordchars.h"

namespace qv {

namespace {

using namespace dat;

// A record length read from the header has 16 bits, at most 65535, so a block has room for at
// least ten records and the per-block quotients are not zero.
constexpr std::uint32_t kMaxBlock = 655350;  // ten times 65535 bytes
// Dimensions past the fourth are still read over in the file, but not kept.
constexpr std::size_t kMaxArrayDims = 4;

constexpr const char* kHeaderCaption = "Error Reading Header";
constexpr const char* kHeaderText = "Error Reading DAT File header. Aborting";
constexpr const char* kFieldCaption = "Error Reading Field Info";
constexpr const char* kFieldText = "Error Reading Field Info. Aborting";
constexpr const char* kOpenCaption = "Open File Error";
constexpr const char* kOpenText =
    "Unable to open the DAT file.  Did you add the .DAT extension? Aborting!";

// Returns false so that a check can show its message and leave in one statement.
bool fail(const char* caption, const char* text) {
    showMessage(text, caption, Icon::Warning);
    return false;
}

// Reads up to n bytes at `at`: the count read, short only at the end of the file (or on error).
std::size_t readAt(int fd, std::uint8_t* buf, std::size_t n, std::uint64_t at) {
    std::size_t done = 0;
    // pread may deliver less than asked or be interrupted by a signal, so the loop goes on until n
    // bytes, the end of the file or an error.
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

// The file of a header read, closed on every way out.
class DatReader {
public:
    ~DatReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    const std::uint8_t* header() const { return header_.data(); }

    // Steps 1 to 4 of a header read: the name, the open, the memo name and the 85 bytes.
    bool open(const DataFile& file, DatFileInfo& info) {
        info.fileName = file.name();
        std::error_code ec;
        if (info.fileName.empty() || !std::filesystem::is_regular_file(info.fileName, ec))
            return fail("No File to Search", "The File to be Searched Does Not Exist!");
        fd_ = ::open(info.fileName.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return fail(kOpenCaption, kOpenText);
        size_ = static_cast<std::uint64_t>(st.st_size);
        // A memo name already in info is kept, as on a refresh. Otherwise it is built from the
        // file name: WORDS.DAT gives WORDS.MEM.
        if (clip(info.memoName).empty()) {
            const std::size_t dot = info.fileName.find('.');
            if (dot == std::string::npos)
                return fail("Bad File Name", ". must be in file name indicating an extension");
            info.memoName = info.fileName.substr(0, dot + 1) + "MEM";
        }
        // A file shorter than the header is refused here, so the callers can take header fields at
        // fixed offsets without further checks.
        if (readAt(fd_, header_.data(), kHeaderSize, 0) < kHeaderSize)
            return fail(kHeaderCaption, kHeaderText);
        return true;
    }

    // Whether a record count fits the file for the record length and data offset given.
    bool countFits(std::uint32_t records, std::uint32_t length, std::uint32_t offset) const {
        // The offset is compared with the size before the unsigned subtraction below, which would
        // otherwise wrap. Refusing lengths up to the prefix also rules out a later division by
        // zero.
        if (length <= kPrefixSize || offset < kHeaderSize || offset > size_) return false;
        // The product is taken in 64 bits, as two 32-bit values can overflow. 1000 records of 40
        // bytes at offset 200 need a file of at least 40200 bytes; extra bytes at the end are
        // allowed.
        return static_cast<std::uint64_t>(records) * length <= size_ - offset;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::array<std::uint8_t, kHeaderSize> header_{};
};

// The element entries of the string fields that are arrays.
void expandArrays(DatFieldQueue& fields,
                  const std::vector<std::vector<std::array<std::uint16_t, 2>>>& arrays,
                  std::uint32_t recordLength) {
    // The count is fixed first because elements are appended to the same queue. They carry the
    // array number of their base and must not be expanded in turn.
    const std::size_t count = fields.size();
    for (std::size_t f = 0; f < count; ++f) {
        // Array numbers are 1-based and 0 means no array. A number beyond the descriptors that
        // could be read leaves the field as it is.
        if (fields[f].array == 0 || fields[f].array > arrays.size()) continue;
        if (!clip(fields[f].name.raw().substr(kNameSize)).empty()) continue;
        // A copy, because the entry is renamed next and push_back may move the queue's storage,
        // while the elements still need the original name and start.
        const DatField base = fields[f];
        fields[f].name = std::string(base.name.raw().substr(0, kNameSize)) + "ALL";
        const auto& dims = arrays[base.array - 1];
        if (dims.empty()) continue;
        // The current element's subscripts, 1-based, with the last dimension running fastest.
        std::array<std::uint32_t, kMaxArrayDims> index{1, 1, 1, 1};
        // An element takes a byte of the record at least: a damaged count stops there.
        for (std::uint32_t made = 0; made < recordLength; ++made) {
            DatField e = base;
            std::string suffix;
            for (std::size_t d = 0; d < dims.size(); ++d) {
                // The second value of a dimension is its step in bytes. With sizes 2 and 3 and
                // steps 30 and 10, element 2,3 starts 30 + 20 = 50 bytes after the base.
                e.start += (index[d] - 1) * dims[d][1];
                suffix += (d > 0 ? "," : "") + std::to_string(index[d]);
            }
            e.name = std::string(base.name.raw().substr(0, kNameSize)) + suffix;
            // An element that would run past the record is left out, but the counting goes on.
            if (e.start + e.length <= recordLength) fields.push_back(e);
            // Moves on like an odometer: full dimensions go back to 1 and the next one to the left
            // advances. Sizes 2 and 3 give 1,1 1,2 1,3 2,1 2,2 2,3, then d reaches 0 and the loop
            // ends.
            std::size_t d = dims.size();
            while (d > 0 && index[d - 1] >= dims[d - 1][0]) index[--d] = 1;
            if (d == 0) break;
            ++index[d - 1];
        }
    }
}

}  // namespace

// Walks the descriptors in file order, with `at` as the running offset. The record count and
// layout in info are set only at the end, so a failure leaves those as they were, though names,
// hasMemo and fields may already have changed.
bool ReadDatHeader(const DataFile& file, DatFieldQueue& fields, DatFileInfo& info) {
    fields.clear();
    info.hasMemo = false;
    DatReader reader;
    if (!reader.open(file, info)) return false;
    const std::uint8_t* h = reader.header();
    if ((h[2] & kForeignAttributes) != 0)
        return fail("File Type",
                    "file is locked, owned, encripted,compressed, or something bad. Aborting");
    info.hasMemo = (h[2] & kMemoAttribute) != 0;
    const std::size_t keys = h[4];
    const std::uint32_t records = get32(h + 5);
    const std::size_t fieldCount = get16(h + 13);
    const std::size_t pictures = get16(h + 15);
    const std::size_t arrayCount = get16(h + 17);
    const std::uint32_t recordLength = get16(h + 19);
    const std::uint32_t dataOffset = get32(h + 21);
    if (fieldCount > kMaxFields)
        return fail(kHeaderCaption, "Max number of fields supported is 1000");
    // Once this passes, recordLength is above the prefix size, which the division at the end
    // relies on.
    if (!reader.countFits(records, recordLength, dataOffset))
        return fail(kHeaderCaption, kHeaderText);

    std::uint64_t at = kHeaderSize;
    std::vector<std::uint8_t> desc(fieldCount * kFieldDescSize);
    if (readAt(reader.fd(), desc.data(), desc.size(), at) < desc.size())
        return fail(kFieldCaption, kFieldText);
    at += desc.size();
    for (std::size_t f = 0; f < fieldCount; ++f) {
        const std::uint8_t* d = desc.data() + f * kFieldDescSize;
        // Only types 3 and 4 become entries, so fields[0], the one a scan tests, is the first
        // field of either type.
        if (d[0] != 3 && d[0] != 4) continue;
        DatField field;
        std::string name(reinterpret_cast<const char*>(d + 1), kNameSize);
        for (char& c : name) c = static_cast<char>(UpperCaseMap()[static_cast<unsigned char>(c)]);
        field.name = name;
        field.type = d[0];
        // The stored offset doesn't count the record prefix; adding it makes start relative to the
        // record as it lies on disk. Offset 0 becomes 5.
        field.start = get16(d + 17) + kPrefixSize;
        field.length = get16(d + 19);
        field.array = get16(d + 23);
        // A field outside the stored record would have the scan read past it.
        if (field.length == 0 || field.start + field.length > recordLength)
            return fail(kFieldCaption, kFieldText);
        fields.push_back(field);
    }

    std::array<std::uint8_t, kPictureDescSize> buf{};
    // Key descriptors vary in length, so each must be read to find the next: one with two
    // components takes 19 + 12 = 31 bytes. A short read ends the walk without failing the call.
    for (std::size_t k = 0; k < keys; ++k) {
        if (readAt(reader.fd(), buf.data(), kKeyDescSize, at) < kKeyDescSize) break;
        at += kKeyDescSize + buf[0] * kKeyComponentSize;
    }
    at += pictures * kPictureDescSize;
    std::vector<std::vector<std::array<std::uint16_t, 2>>> arrays;
    for (std::size_t a = 0; a < arrayCount; ++a) {
        if (readAt(reader.fd(), buf.data(), kArrayDescSize, at) < kArrayDescSize) break;
        at += kArrayDescSize;
        const std::size_t dims = get16(buf.data() + 2);
        std::vector<std::array<std::uint16_t, 2>> sizes;
        // `at` advances for dimensions that aren't kept too, so that the next array descriptor is
        // found.
        for (std::size_t d = 0; d < dims; ++d, at += kArrayDimSize) {
            if (readAt(reader.fd(), buf.data(), kArrayDimSize, at) < kArrayDimSize) break;
            if (d < kMaxArrayDims) sizes.push_back({get16(buf.data()), get16(buf.data() + 2)});
        }
        // Added even when its dimensions are missing, because fields refer to arrays by position.
        arrays.push_back(std::move(sizes));
    }
    if (!arrays.empty()) expandArrays(fields, arrays, recordLength);

    info.records = records;
    info.recordLength = recordLength;
    info.dataOffset = dataOffset;
    // Blocks hold whole records: at 40 bytes each, 16383 records make a block of 655320 bytes.
    info.recordsPerBlock = kMaxBlock / recordLength;
    info.blockSize = info.recordsPerBlock * recordLength;
    return true;
}

// Only the header is read again. Field offsets from the first read stay valid only for the same
// record length and data offset, so a change in either is refused and the old count stays.
bool RefreshDatInfo(const DataFile& file, DatFieldQueue& /*fields*/, DatFileInfo& info) {
    DatReader reader;
    if (!reader.open(file, info)) return false;
    const std::uint8_t* h = reader.header();
    // The layout read once must still be this file's, and its count must fit the file.
    if (get16(h + 19) != info.recordLength || get32(h + 21) != info.dataOffset ||
        !reader.countFits(get32(h + 5), info.recordLength, info.dataOffset))
        return fail(kHeaderCaption, kHeaderText);
    info.records = get32(h + 5);
    return true;
}

WordListScan::~WordListScan() {
    if (fd_ >= 0) ::close(fd_);
}

// Call it once per object: record numbers run on from construction. Only fields[0] is tested.
bool WordListScan::start(const DatFileInfo& info, const DatFieldQueue& fields,
                         const LookupRequest& request) {
    // Must come before the division by the record length below.
    if (info.recordLength <= kPrefixSize) return fail(kHeaderCaption, kHeaderText);
    // Keeps the field view that step() takes inside its record.
    if (fields.empty() || fields[0].start + fields[0].length > info.recordLength)
        return fail(kFieldCaption, kFieldText);
    recordLength_ = info.recordLength;
    records_ = info.records;
    const std::uint64_t perBlock = kMaxBlock / recordLength_;
    fd_ = ::open(info.fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return fail(kOpenCaption, kOpenText);
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t data = fileSize > info.dataOffset ? fileSize - info.dataOffset : 0;
    // An empty data area still gets a block of one record: its scan reads nothing and ends.
    std::uint64_t size =
        std::max<std::uint64_t>(std::min(data, perBlock * recordLength_), recordLength_);
    // A failed resize leaves the vector empty, so the loop tries again with a smaller size until
    // one is granted or not even one record fits.
    while (block_.empty()) {
        try {
            block_.resize(size);
        } catch (const std::bad_alloc&) {
            // Halves and rounds down to whole records, so that the next block still begins at a
            // record: 655320 bytes become 327640 at 40 bytes a record.
            size = size / 2 / recordLength_ * recordLength_;
            if (size < recordLength_)
                return fail("Abort",
                            "This database is not indexed.\r\nUnable to allocate memory for "
                            "Search.");
        }
    }
    position_ = info.dataOffset;

    request_ = request;
    fieldStart_ = fields[0].start;
    fieldLength_ = fields[0].length;
    check_ = request.wholeWord ? kCheckAlone : kCheckAnywhere;
    pieces_ = CutPattern(request.pattern);
    const std::size_t m = request.pattern.size();
    // For a whole word one more character is taken, so the check can see what follows: CAT looks
    // at four characters and gets CATS, not just CAT. A word as long as the field has nothing
    // after it.
    startWidth_ = !pieces_.empty() && pieces_[0].anchored ? pieces_[0].text.size()
                  : request.wholeWord && m < fieldLength_ ? m + 1
                                                          : m;
    return true;
}

bool WordListScan::matches(std::string_view field) {
    const CaseMap& map = UpperCaseMap();
    switch (request_.mode) {
        case LookupMode::SoundAlike:
            return SoundexMatch(request_.pattern, field, map) != 0;
        case LookupMode::Approximate:
            return ApproxMatch(request_.pattern, field, check_, false, request_.degree, map) != 0;
        case LookupMode::Pattern:
            // A pattern that CutPattern split into pieces goes to the piece matcher; without
            // pieces the plain search is used.
            if (!pieces_.empty()) return MatchAnyPattern(pieces_, field, request_.wholeWord);
            return PatternFind(request_.pattern, field, check_) != 0;
        case LookupMode::PatternFromStart:
            if (!pieces_.empty()) return MatchAnyPattern(pieces_, field, request_.wholeWord);
            // Cutting the field to startWidth_ is what ties the match to the start of the word.
            return PatternFind(request_.pattern, field.substr(0, startWidth_), check_) != 0;
    }
    return false;
}

bool WordListScan::step(std::vector<std::uint32_t>& found) {
    if (fd_ < 0) return false;
    const std::size_t got = readAt(fd_, block_.data(), block_.size(), position_);
    position_ += got;
    // A partial record at the end of the file is not tested.
    const std::size_t whole = got / recordLength_;
    for (std::size_t r = 0; r < whole; ++r) {
        const std::uint8_t* rec = block_.data() + r * recordLength_;
        // Counted before the deleted test, since a record number is a place in the file and
        // deleted records take one too.
        ++record_;
        if ((rec[0] & kDeletedBit) != 0) continue;
        const std::string_view field(reinterpret_cast<const char*>(rec + fieldStart_),
                                     fieldLength_);
        if (matches(field)) found.push_back(record_);
    }
    // A full block means there may be more. When the data ends exactly with a block, one further
    // step reads nothing and returns false.
    return got == block_.size();
}

int WordListScan::percent() const {
    // With no records there is nothing to divide by, and the scan counts as done.
    if (records_ == 0) return 100;
    // The cap matters when the file has grown since its count was taken, as the scan reads to the
    // end of the file. 50 of 200 records give 25.
    return static_cast<int>(std::min<std::uint64_t>(100, std::uint64_t{record_} * 100 / records_));
}

bool SINGLE_ONEFLD(std::vector<std::uint32_t>& found, const LookupRequest& request,
                   const DatFileInfo& info, const DatFieldQueue& fields) {
    // Set first, so that a scan that can't start already reports 2.
    GlobalResponse = 2;
    WordListScan scan;
    if (!scan.start(info, fields, request)) return false;

    QDialog window;
    window.setObjectName("Lookup");
    window.setWindowTitle(toDisplay(" Finding a Keyword"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(toDisplay("Just a moment ..."), &window));
    auto* bar = new QProgressBar(&window);
    bar->setRange(0, 100);
    layout->addWidget(bar);
    auto* cancel = new QPushButton(toDisplay("Cancel"), &window);
    cancel->setObjectName("Cancel");
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    makeDialogWindow(&window);
    bool completed = false;
    QTimer timer;
    timer.setInterval(10);
    // Each tick scans one block on the window's own thread; between ticks the event loop can
    // repaint the bar and take a click on Cancel. The captured locals outlive the ticks because
    // exec() returns only when the window closes.
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        const bool more = scan.step(found);
        bar->setValue(scan.percent());
        if (more) return;
        timer.stop();
        completed = true;
        window.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &window, &QDialog::reject);
    timer.start();
    window.exec();
    // Whatever closes the window before the last block counts as a cancel. Numbers found up to
    // then stay in `found`, so the caller must look at GlobalResponse, not just at the return
    // value.
    GlobalResponse = completed ? 1 : 2;
    return true;
}

}  // namespace qv
