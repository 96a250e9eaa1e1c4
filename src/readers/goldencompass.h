// The reader of "GoldenCompass" files: forum messages or mail with the header lines of the
// "TAPCIS 5.x" captures ("#:", a date line, "Sb:", "Fm:", "To:", "/Outbox" for sent mail) and
// text lines that carry layout codes ("@b", "@l") and line feeds inside a line.
//
// The file is read in raw blocks and cut into lines at CR LF (a lone CR or LF is a character of
// its line); the last line is kept also without a line end. The file carries no mark of its
// kind: the import definition's target decides (a mailbox: mail, else forum messages of the
// chosen forum database). A convert call stages up to the forum batch (SpeedVal(3, 31)) or 3
// mails; the walk is that of the capture readers (capture.h).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "readers/capture.h"
#include "readers/framework.h"

namespace qv {

// The text lines of one coded source line: every code or line feed inside it becomes a line
// break; a code at its very start gives one empty line ("@b", LF, "@l" two), one at its end
// nothing further.
std::vector<std::string> SplitCodedLine(std::string_view line);

// Cuts a code at the very start of `t` ("@l") and one at its end ("@b", "@l"), which break
// nothing; false when none was at the end. A line without a line feed holds no other code.
inline bool CutEndCodes(std::string_view& t) {
    if (t.starts_with("@l")) t.remove_prefix(2);
    if (t.size() < 3 || !(t.ends_with("@b") || t.ends_with("@l"))) return false;
    t.remove_suffix(2);
    return true;
}

// SplitCodedLine's lines, each given to `each` in turn as a view into `line`.
template <class Each>
void ForEachCodedLine(std::string_view t, Each&& each) {
    // Every code begins with one of these; most lines hold neither and stay whole.
    static constexpr ByteSet kCodeStart{"@\n"};
    if (kCodeStart.findNear(t, 0, 8) == t.size()) {
        each(t);
        return;
    }
    if (!CutEndCodes(t) && t.size() >= 3 && t.ends_with("@b\n")) t.remove_suffix(3);
    // The codes that break a line, longest first; what a code at the start leaves.
    struct Code {
        std::string_view text;
        int emptyLines;
    };
    static constexpr std::array<Code, 6> kCodes = {
        {{"@b\n@l", 2}, {"@b\r\n", 1}, {"@l\r\n", 1}, {"@b\n", 1}, {"\n@l", 1}, {"\n", 1}}};
    for (std::size_t p = 0; p + 1 < t.size();) {
        p = kCodeStart.find(t, p);
        if (p + 1 >= t.size()) break;
        const Code* found = nullptr;
        for (const Code& c : kCodes)
            if (t.substr(p, c.text.size()) == c.text) {
                found = &c;
                break;
            }
        if (found == nullptr) {
            ++p;
            continue;
        }
        if (p > 0)
            each(t.substr(0, p));
        else
            for (int k = 0; k < found->emptyLines; ++k) each(std::string_view{});
        t.remove_prefix(p + found->text.size());
        if (t.empty()) return;
        p = 0;
    }
    each(t);
}

class ReadGoldenCompass : public BlockReader {
public:
    // Mail batches stay small: a mail's text may be long.
    static constexpr std::uint32_t kMailBatch = 3;

    // `forumBatch`: the messages a call stages from a forum file (the run's SpeedVal(3, 31)).
    explicit ReadGoldenCompass(ReaderContext& context,
                               std::uint32_t forumBatch = TextReader::kDefaultBatch);
    ~ReadGoldenCompass() override;

protected:
    void reset() override;
    bool prepare() override;
    bool convert(std::uint8_t& status) override;

private:
    class Lines;
    class Walk;
    std::unique_ptr<Lines> lines_;
    std::unique_ptr<Walk> walk_;
    std::uint32_t forumBatch_;
    std::uint8_t kind_ = 1;
};

}  // namespace qv
