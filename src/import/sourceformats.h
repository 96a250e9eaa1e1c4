// The source formats as the import engine opens and reads them: which driver a format's files
// go through, how its progress is drawn, and the reader that converts them.
//
// A format whose reader is not part of this build is known but refused: the engine tells the
// user before anything of the run is touched.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "readers/capture.h"

namespace qv {

class BlockReader;
class ReaderContext;

enum class SourceDriver {
    RawBlock,  // file 12 through the DOS driver, read in blocks
    Text,      // the text file, one 64,000-character line at a time
    XBase,     // an xBase table, one record at a time
};

enum class SourceProgress {
    TotalBytes,  // one bar over the bytes of every file, set up when the files are known
    PerFile,     // a bar over each file's bytes or records, set up when it opens
    None,
};

struct SourceFormat {
    std::string_view name;  // as ImportTypeName holds it
    SourceDriver driver;
    SourceProgress progress;
    // A first pass over the file (status 171) comes before the conversion.
    bool twoPasses = false;
    // The start call tells a file of another format (true: the file is refused and the user
    // told so).
    bool refusesForeign = false;
    // The reader converts a whole file in one call (the filing cabinets, one message a file).
    bool wholeFile = false;
};

// The format of `typeName` (trailing blanks ignored); nullptr for a name that is no format.
const SourceFormat* FindSourceFormat(std::string_view typeName);

// True when this build has the reader of `typeName`.
bool HasSourceReader(std::string_view typeName);

// The number of the xBase table that a file of `typeName` is read as: CCO (20) or, when the
// run's target kind is 2 (a mailbox), CMA (21) for "CISCOMM"; HRE (11) for the two NavCIS
// formats; OUI (40) for "OUI"; 0 for a format that is no xBase format.
int XBaseTableNumber(std::string_view typeName, std::uint8_t targetKind);

// A new reader for one raw-block source file of `typeName`, reading through `context`; nullptr
// when the format is no raw-block format or its reader is not part of this build.
std::unique_ptr<BlockReader> MakeBlockReader(std::string_view typeName, ReaderContext& context);

// The text source file, line by line through ASC (the text driver), which the caller opens.
class AsciiLines : public TextLines {
public:
    bool nextLine(std::string_view& line) override;
    bool rewind() override;

private:
    // One line read, viewed in the driver's buffer (or the record); when none is left of the
    // last run, the driver reads a run of up to `ahead` lines.
    bool readNext(std::string_view& line, std::size_t ahead);
    // The lines read from the driver at once and not yet given, run_[next_, count_): the
    // driver reads on only when they are done with.
    std::array<std::string_view, 256> run_;
    std::size_t next_ = 0, count_ = 0;
    std::string long_;  // a line as long as a record, kept while its rest is passed over
};

// A new reader for one text source file of `typeName`, reading `lines` through `context`;
// nullptr when the format is no text format of this build.
std::unique_ptr<TextReader> MakeTextReader(std::string_view typeName, ReaderContext& context,
                                           TextLines& lines);

}  // namespace qv
