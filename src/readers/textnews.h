// The text news reader: exports in which messages follow one another, each opened by a
// separator line, for the formats "VirtualAccess", "Agent News" and "Unix News".
//
// A "VirtualAccess" message opens with a line of exactly ten "=", perhaps a second one, then a
// title line (forum, section, message number, size and date of a forum message), perhaps a
// comment line ("Comment to " and the number answered), a line of exactly ten "-", and an
// Internet-style header and the body. "Agent News" and "Unix News" messages open with a line of
// exactly eight "=", or with an mbox "From " line that names an address; which of the two a
// file uses is decided once, from its first 300 bytes. Line ends are CR LF or LF alone, as the
// separator line before a message ends.
//
// Messages are routed by their kind: forum messages to the forum named in the title line,
// newsgroup articles to their group, mail to the run's mailbox. The first convert call converts
// the whole file. A last message of fewer than 100 bytes after its "From " line is too short to
// be one: it is counted as skipped, and the message before it is staged as any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "readers/framework.h"
#include "readers/newslines.h"
#include "readers/readercontext.h"

namespace qv {

// The length of the first line of `text` (the characters before its CR LF or LF) when that
// line holds an at sign, else 0 (also when `text` holds no line end).
std::size_t IsMboxFrom(std::string_view text);

// One reader object per source file; the engine drives it through read().
class ReadTextNews : public BlockReader {
public:
    explicit ReadTextNews(ReaderContext& context);

protected:
    void reset() override;
    bool prepare() override;
    bool convert(std::uint8_t& status) override;

private:
    enum class Style : std::uint8_t { none = 0, equals = 1, mbox = 2 };
    // What a separator test finds at a position.
    struct Separator {
        bool found = false;
        std::size_t length = 0;   // the separator line without its line end
        std::size_t lineEnd = 0;  // 1 LF, 2 CR LF
        bool tooShort = false;    // a "From " line with fewer than 100 bytes from it on
    };

    Separator separatorAt(std::string_view rest, bool inMessage) const;
    bool findSeparator(Separator& found);
    void takeSeparator(const Separator& separator);
    Separator collect();
    HeaderResult parse(LineQueue& queue, StagedMessage& message);

    HeaderParser parser_;
    bool virtualAccess_ = false;
    Style style_ = Style::none;
    bool lf_ = false;  // the line ends of the message being read
    WindowLines walk_{window()};
    LineCollector lines_;
    LineQueue& queue_ = lines_.queue();
    MessageLine& line_ = lines_.line();
};

}  // namespace qv
