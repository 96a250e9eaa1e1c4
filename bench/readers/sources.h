// Source files for the readers' benchmark: large mail and news files of every format family,
// made from realistic messages (delivery headers, 8-bit text, quoted replies, quoted-printable
// bodies, multipart mail, some very long lines and some messages beyond the text limit). The
// cabinets hold the same messages' bodies: a filing cabinet as one message set, a CompuServe 3.x
// cabinet as forum and mail records in turn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvbench {

enum class Family {
    eudora,
    pegasus,
    outlook,
    netscape,
    unixMail,
    becky,
    textNews,
    unixNews,
    newsStore,
    articleFile,
    filingCabinet,
    fcab,
    capture,        // forum messages of a capture program, read as text lines
    navcisSave,     // forum messages of a NavCIS save file, read as text lines
    goldenCompass,  // forum messages with layout codes, read in blocks
};

// The families whose files are cabinets (fields and texts, no mail header to parse).
inline bool isCabinet(Family family) {
    return family == Family::filingCabinet || family == Family::fcab;
}

// Whether the engine reads the family's files as text lines (else in raw blocks).
inline bool isTextFamily(Family family) {
    return family == Family::capture || family == Family::navcisSave;
}

struct SourceFormat {
    Family family;
    std::string typeName;   // the run's format name
    std::string fileStem;   // the file's name without its size and extension
    std::string extension;  // with its dot
};

// The formats the benchmark times, one per distinct reader path.
const std::vector<SourceFormat>& benchFormats();

// What a source file holds.
struct SourceInfo {
    std::uint64_t bytes = 0;
    std::uint64_t messages = 0;  // the messages the reader must stage
};

// Writes a source file of at least `minBytes` at `path` (an Eudora mailbox gets its table of
// contents beside it, a few messages left out of it as deleted ones) unless one made by this
// generator is there already. False, with `error` set, when a file could not be written.
bool makeSource(const SourceFormat& format, const std::string& path, std::uint64_t minBytes,
                SourceInfo& info, std::string& error);

// The messages of such a source file, made again in memory, as lines about as its reader
// collects them (the lines it keeps of the format's own, the header, the blank line, the body);
// for timing the parts of a reader's work one by one.
void sampleMessages(const SourceFormat& format, std::uint64_t minBytes,
                    const std::function<void(const std::vector<std::string>& lines)>& each);

}  // namespace qvbench
