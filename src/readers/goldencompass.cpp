// The GoldenCompass reader (see goldencompass.h).
#include "readers/goldencompass.h"

#include <array>

namespace qv {
namespace {

constexpr std::string_view kStart = "#:";

// The first byte decides for almost every line, before any compare is called.
bool begins(std::string_view text, std::string_view prefix) {
    return prefix.empty() || (!text.empty() && text[0] == prefix[0] && text.starts_with(prefix));
}

}  // namespace

std::vector<std::string> SplitCodedLine(std::string_view t) {
    std::vector<std::string> out;
    if (t.empty()) return {std::string()};
    if (begins(t, "@l")) t.remove_prefix(2);
    if (t.size() >= 3) {
        const std::string_view tail2 = t.substr(t.size() - 2);
        if (tail2 == "@b" || tail2 == "@l")
            t.remove_suffix(2);
        else if (t.substr(t.size() - 3) == "@b\n")
            t.remove_suffix(3);
    }
    // The codes that break a line, longest first; what a code at the start leaves.
    struct Code {
        std::string_view text;
        int emptyLines;
    };
    static constexpr std::array<Code, 6> kCodes = {
        {{"@b\n@l", 2}, {"@b\r\n", 1}, {"@l\r\n", 1}, {"@b\n", 1}, {"\n@l", 1}, {"\n", 1}}};
    for (std::size_t p = 0; p + 1 < t.size();) {
        // Every code begins with one of these.
        p = t.find_first_of("@\n", p);
        if (p == std::string_view::npos || p + 1 >= t.size()) break;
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
            out.emplace_back(t.substr(0, p));
        else
            out.insert(out.end(), static_cast<std::size_t>(found->emptyLines), std::string());
        t.remove_prefix(p + found->text.size());
        if (t.empty()) return out;
        p = 0;
    }
    out.emplace_back(t);
    return out;
}

// The lines of the source window, cut at CR LF.
class ReadGoldenCompass::Lines : public TextLines {
public:
    explicit Lines(SourceWindow& window) : window_(window) {}

    bool nextLine(std::string& line) override {
        line.clear();
        if (done_) return false;
        for (;;) {
            const SourceWindow::Rest rest = window_.rest();
            if (rest.bytes.empty()) {
                done_ = true;
                return !line.empty();
            }
            const std::size_t crlf = rest.bytes.find("\r\n");
            if (crlf != std::string_view::npos) {
                line.append(rest.bytes.substr(0, crlf));
                step(crlf + 2);
                return true;
            }
            // A CR at the window's end waits for the byte after it.
            const std::size_t take = rest.usable(1);
            line.append(rest.bytes.substr(0, take));
            if (rest.toFileEnd) {
                // The last line, without a line end: the position ends on its last byte.
                if (take > 1) window_.advance(take - 1);
                done_ = true;
                return true;
            }
            step(take);
        }
    }
    bool rewind() override { return false; }

private:
    // Past the last byte the window cannot move: the file is done.
    void step(std::size_t count) {
        if (!window_.advance(count)) done_ = true;
    }

    SourceWindow& window_;
    bool done_ = false;
};

// The capture walk over those lines, with the header rules of "TAPCIS 5.x" and coded text.
class ReadGoldenCompass::Walk : public TextReader {
public:
    using TextReader::TextReader;

protected:
    bool startsMessage(std::size_t i, std::uint8_t /*kind*/) override {
        const std::string* l = lineAt(i);
        if (l == nullptr || !begins(*l, kStart)) return false;
        const std::string* sb = lineAt(i + 2);
        return sb != nullptr && begins(*sb, "Sb:");
    }
    bool parseHeader(std::size_t s, std::size_t end, std::uint8_t kind, StagedMessage& message,
                     std::size_t& bodyStart) override {
        const std::vector<std::string_view> lines = span(s, end);
        return kind == kKindForum ? ParseCaptureForum(context(), CaptureStyle::goldenCompass, lines,
                                                      message, bodyStart)
                                  : ParseCaptureMail(context(), CaptureStyle::goldenCompass, lines,
                                                     message, bodyStart);
    }
    void addBodyLine(std::string_view line, LineQueue& queue) override {
        for (const std::string& text : SplitCodedLine(line)) TextReader::addBodyLine(text, queue);
    }
};

ReadGoldenCompass::ReadGoldenCompass(ReaderContext& context, std::uint32_t forumBatch)
    : BlockReader(context), forumBatch_(forumBatch) {}
ReadGoldenCompass::~ReadGoldenCompass() = default;

void ReadGoldenCompass::reset() {
    walk_.reset();
    lines_ = std::make_unique<Lines>(window());
    kind_ = context().selection().targetKind == kKindMail ? kKindMail : kKindForum;
}

bool ReadGoldenCompass::prepare() {
    walk_ =
        std::make_unique<Walk>(context(), *lines_, kind_ == kKindMail ? kMailBatch : forumBatch_);
    walk_->readWholeBatches();
    std::uint8_t start = kStatusStart;
    walk_->read(start, kind_);
    return false;
}

bool ReadGoldenCompass::convert(std::uint8_t& status) {
    if (!walk_) return true;
    return walk_->read(status, kind_);
}

}  // namespace qv
