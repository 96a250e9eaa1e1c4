// The reader of the format "Eudora": mailbox files in which every message begins with a
// separator line "From ???@???" and a date, followed by its header lines, an empty line and
// its body; and the table of contents that may lie beside a mailbox.
//
// The table of contents lists the messages that the mail program still shows. A message it
// no longer lists was deleted there but stays in the mailbox until the mailbox is compacted;
// when a table of contents exists, such messages are passed over (not imported, not counted).
//
// ReadEudora follows the call protocol of framework.h and converts the whole mailbox in its
// first convert call. Lines may end in CR LF or in LF alone (a mailbox that went through a
// Unix system).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qv {

// The first 12 characters of every message of an Eudora mailbox.
inline constexpr std::string_view kEudoraSeparator = "From ???@???";

// The start positions (1-based byte numbers in the source file) of the messages that the
// table of contents beside the source file lists, in the table's order. The table is the file
// of the source file's full name with its three-letter extension replaced by "TOC" (found
// without regard to case); it is open only during the call. An entry is six FF bytes and a
// byte that is not FF; the 32-bit little-endian number 38 bytes after the entry's start is the
// 0-based offset of its message. The first entry always gives 1, every later one its offset
// plus 1. Empty when the name has no three-letter extension, there is no such file, it holds
// no entry, or it could not be read to its end.
std::vector<std::uint64_t> ReadEudoraTOC(ReaderContext& context);

// One reader object per mailbox file; the engine drives it through read().
class ReadEudora : public BlockReader {
public:
    explicit ReadEudora(ReaderContext& context) : BlockReader(context) {}

protected:
    void reset() override;
    bool prepare() override;
    bool convert(std::uint8_t& status) override;

private:
    enum class LineStop { lineEnd, separator, fileEnd };

    bool listed(std::uint64_t position) const;
    bool findMessageStart();
    bool collectMessage();
    LineStop takeLine(bool testSeparator);

    std::vector<std::uint64_t> listed_;  // sorted; empty: every message counts
    LineCollector lines_;
    LineQueue& queue_ = lines_.queue();
    MessageLine& line_ = lines_.line();
    bool done_ = false;
};

}  // namespace qv
