// The source formats (see sourceformats.h).
#include "import/sourceformats.h"

#include <algorithm>
#include <array>

#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "readers/cabinet.h"
#include "readers/capture.h"
#include "readers/eudora.h"
#include "readers/fcab.h"
#include "readers/goldencompass.h"
#include "readers/mailstore.h"
#include "readers/mbox.h"
#include "readers/navcissave.h"
#include "readers/newsstore.h"
#include "readers/pegasus.h"
#include "readers/textnews.h"
#include "runtime/ascii_driver.h"
#include "runtime/bytestring.h"

namespace qv {
namespace {

using D = SourceDriver;
using P = SourceProgress;

// A file that is no filing cabinet is dropped by its reader (and counted), not refused with a
// box of its own.
constexpr std::array<SourceFormat, 31> kFormats = {{
    {"WinCIM", D::RawBlock, P::TotalBytes, false, false, true},
    {"DOSCIM", D::RawBlock, P::TotalBytes, false, false, true},
    {"CSNav", D::RawBlock, P::TotalBytes, false, false, true},
    {"CompuServe 3.x", D::RawBlock, P::PerFile, true, true},
    {"GoldenCompass", D::RawBlock, P::PerFile},
    {"VirtualAccess", D::RawBlock, P::TotalBytes},
    {"Agent News", D::RawBlock, P::TotalBytes},
    {"Unix News", D::RawBlock, P::TotalBytes},
    {"IE News", D::RawBlock, P::TotalBytes},
    {"Outlook Express News", D::RawBlock, P::TotalBytes},
    {"Netscape News", D::RawBlock, P::TotalBytes},
    {"Gravity", D::RawBlock, P::TotalBytes},
    {"IE Mail", D::RawBlock, P::TotalBytes},
    {"Netscape Mail", D::RawBlock, P::TotalBytes},
    {"Outlook Express Mail", D::RawBlock, P::TotalBytes},
    {"Eudora", D::RawBlock, P::TotalBytes},
    {"Pegasus", D::RawBlock, P::TotalBytes},
    {"Unix Mail", D::RawBlock, P::TotalBytes},
    {"Becky Mail", D::RawBlock, P::TotalBytes},
    {"Agent Mail", D::RawBlock, P::TotalBytes},
    {"OzWin I", D::Text, P::None},
    {"OzWin II", D::Text, P::None},
    {"OzCIS", D::Text, P::None},
    {"TAPCIS 5.x", D::Text, P::None},
    {"TAPCIS 6.x", D::Text, P::None},
    {"AUTOSIG", D::Text, P::None},
    {"NavCIS Save format", D::Text, P::None},
    {"CISCOMM", D::XBase, P::PerFile},
    {"NavCIS 1.6x", D::XBase, P::PerFile},
    {"NavCIS 1.7x-", D::XBase, P::PerFile},
    {"OUI", D::XBase, P::PerFile},
}};

template <class Reader>
std::unique_ptr<BlockReader> make(ReaderContext& context) {
    return std::make_unique<Reader>(context);
}

using Maker = std::unique_ptr<BlockReader> (*)(ReaderContext&);

// The run's batch of the readers that stage a batch of messages per call.
std::uint32_t runBatch() {
    return static_cast<std::uint32_t>(std::max<std::int32_t>(1, SpeedVal(3, 31)));
}

std::unique_ptr<BlockReader> makeGoldenCompass(ReaderContext& context) {
    return std::make_unique<ReadGoldenCompass>(context, runBatch());
}

struct ReaderEntry {
    std::string_view name;
    Maker maker;
};

// The raw-block readers of this build.
constexpr std::array<ReaderEntry, 20> kReaders = {{
    {"WinCIM", make<ReadFilingCabinet>},
    {"DOSCIM", make<ReadFilingCabinet>},
    {"CSNav", make<ReadFilingCabinet>},
    {"CompuServe 3.x", make<ReadFCAB>},
    {"IE Mail", make<ReadMailStore>},
    {"Netscape Mail", make<ReadMailStore>},
    {"Outlook Express Mail", make<ReadMailStore>},
    {"Eudora", make<ReadEudora>},
    {"Pegasus", make<ReadPegasus>},
    {"Unix Mail", make<ReadMbox>},
    {"Becky Mail", make<ReadMbox>},
    {"Agent Mail", make<ReadMbox>},
    {"VirtualAccess", make<ReadTextNews>},
    {"Agent News", make<ReadTextNews>},
    {"Unix News", make<ReadTextNews>},
    {"IE News", make<ReadNewsStore>},
    {"Outlook Express News", make<ReadNewsStore>},
    {"Netscape News", make<ReadNetscapeNews>},
    {"Gravity", make<ReadNetscapeNews>},
    {"GoldenCompass", makeGoldenCompass},
}};

// The text readers of this build: the capture programs and the NavCIS save files.
bool isTextFormat(std::string_view typeName) {
    CaptureStyle style{};
    return CaptureStyleOf(typeName, style) || clip(typeName) == "NavCIS Save format";
}

const ReaderEntry* findReader(std::string_view typeName) {
    const std::string_view name = clip(typeName);
    for (const ReaderEntry& r : kReaders)
        if (r.name == name) return &r;
    return nullptr;
}

}  // namespace

const SourceFormat* FindSourceFormat(std::string_view typeName) {
    const std::string_view name = clip(typeName);
    for (const SourceFormat& f : kFormats)
        if (f.name == name) return &f;
    return nullptr;
}

bool HasSourceReader(std::string_view typeName) {
    return findReader(typeName) != nullptr || isTextFormat(typeName) ||
           XBaseTableNumber(typeName, 0) != 0;
}

int XBaseTableNumber(std::string_view typeName, std::uint8_t targetKind) {
    const std::string_view name = clip(typeName);
    if (name == "CISCOMM") return targetKind == 2 ? 21 : 20;
    if (name == "NavCIS 1.6x" || name == "NavCIS 1.7x-") return 11;
    if (name == "OUI") return 40;
    return 0;
}

std::unique_ptr<BlockReader> MakeBlockReader(std::string_view typeName, ReaderContext& context) {
    const ReaderEntry* r = findReader(typeName);
    return r != nullptr ? r->maker(context) : nullptr;
}

bool AsciiLines::readNext(std::string_view& line, std::size_t ahead) {
    if (next_ == count_) {
        next_ = 0;
        count_ = AsciiNextLines(ASC.file, run_.data(), std::min(ahead, run_.size()));
    }
    if (next_ < count_) {
        line = run_[next_++];
        return true;
    }
    // Where the quick read fails, next() reads as it would have, and sets the error.
    if (!ASC.file.next()) return false;
    line = {reinterpret_cast<const char*>(ASC.file.record()), ASC.file.bytes()};
    return true;
}

bool AsciiLines::nextLine(std::string_view& line) {
    if (!ASC.file.isOpen() || !readNext(line, run_.size())) return false;
    // A line longer than a record goes on in the next records, which begin where it stops. What
    // lies beyond one record cannot reach a message text; it is passed over, never taken for
    // lines of its own (a message start among them would split the message).
    const std::size_t width = ASC.file.recordSize();
    if (line.size() != width) return true;
    // Reading on moves the driver's buffer: the line is kept here. A run of lines ends with
    // one as long as a record, so the driver is just past it; its rest is read a record at a
    // time.
    long_.assign(line);
    line = long_;
    std::string_view rest;
    while (ASC.file.bytes() == width) {
        const std::int64_t end = ASC.file.pointer() + static_cast<std::int64_t>(width);
        if (!readNext(rest, 1)) break;
        if (ASC.file.pointer() != end) {
            ASC.file.setPointer(ASC.file.pointer());  // a line of its own: read it next
            break;
        }
    }
    return true;
}

bool AsciiLines::rewind() {
    next_ = count_ = 0;
    return ASC.file.isOpen() && ASC.file.set();
}

std::unique_ptr<TextReader> MakeTextReader(std::string_view typeName, ReaderContext& context,
                                           TextLines& lines) {
    CaptureStyle style{};
    if (CaptureStyleOf(typeName, style))
        return std::make_unique<ReadCapture>(context, lines, style, runBatch());
    if (clip(typeName) == "NavCIS Save format")
        return std::make_unique<ReadNavCISSave>(context, lines, runBatch());
    return nullptr;
}

}  // namespace qv
