// The raw scan of the word-list file: no key of the word list can answer a pattern, a sound
// code or an approximate word, so the lookup reads the file's .DAT layout straight from disk in
// large blocks, past the driver, and tests the word field of every record with the matchers of
// wordmatch.h. What it yields are record numbers, by which the driver then reads the words.
//
// The layout (little-endian), as the CLARION driver writes it: an 85-byte header (attributes at
// 2, key count at 4, record count at 5, field, picture and array counts at 13, 15, 17, the
// record length at 19, the offset of the first record at 21); field descriptors of 27 bytes,
// key descriptors of 19 bytes and 6 per component, picture descriptors of 258 bytes, array
// descriptors of 6 bytes and 4 per dimension; then the records, each with a 5-byte prefix whose
// bit 16 marks a deleted record. A record number is a record's 1-based place, deleted ones
// counted.
//
// Header values are checked against the file before they are used: a damaged file is a
// message, never a division by zero or a read outside the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/datlayout.h"
#include "wordindex/wordmatch.h"

namespace qv {

class DataFile;

// Reads the header and the descriptors of `file`'s disk file: fills `fields` (emptied first)
// and `info`. False after its message when the file is missing, unreadable or damaged.
bool ReadDatHeader(const DataFile& file, DatFieldQueue& fields, DatFileInfo& info);
// Takes the current disk name of `file` and the current record count into `info`; false after
// its message when the header cannot be read or no longer fits the file.
bool RefreshDatInfo(const DataFile& file, DatFieldQueue& fields, DatFileInfo& info);

// The four matching modes of a lookup.
enum class LookupMode { SoundAlike = 1, Approximate = 2, Pattern = 3, PatternFromStart = 4 };

struct LookupRequest {
    LookupMode mode = LookupMode::PatternFromStart;
    std::string pattern;  // the upper-case search word, or the sound code
    int degree = 1;       // differences allowed (Approximate)
    bool wholeWord = false;
    bool startsWith = false;
};

// One lookup over the file, a block at a time. start() opens the file and takes the block;
// each step() reads and tests one block, adding the numbers of the matching records to the
// found queue. The file is closed when the scan is destroyed.
class WordListScan {
public:
    WordListScan() = default;
    ~WordListScan();
    WordListScan(const WordListScan&) = delete;
    WordListScan& operator=(const WordListScan&) = delete;

    // False after its message (the file cannot be opened, read or taken into memory).
    bool start(const DatFileInfo& info, const DatFieldQueue& fields, const LookupRequest& request);
    // Scans the next block; false once the file is used up.
    bool step(std::vector<std::uint32_t>& found);
    // The number of the last record read, and that as a percentage of the record count.
    std::uint32_t lastRecord() const { return record_; }
    int percent() const;

private:
    bool matches(std::string_view field);

    int fd_ = -1;
    std::uint64_t position_ = 0;  // of the next block in the file
    std::vector<std::uint8_t> block_;
    std::uint32_t recordLength_ = 0;
    std::uint32_t records_ = 0;
    std::uint32_t record_ = 0;
    std::uint32_t fieldStart_ = 0, fieldLength_ = 0;
    std::size_t startWidth_ = 0;
    unsigned char check_ = kCheckAnywhere;
    LookupRequest request_;
    std::vector<PatternPiece> pieces_;
};

// The lookup window " Finding a Keyword": scans the file one block per timer event, with a
// progress bar and "Cancel". Appends the record numbers found to `found`. True when its window
// ran (GlobalResponse 1 when the scan completed, 2 when it was cancelled); false when the scan
// could not start (GlobalResponse 2).
bool SINGLE_ONEFLD(std::vector<std::uint32_t>& found, const LookupRequest& request,
                   const DatFileInfo& info, const DatFieldQueue& fields);

}  // namespace qv
