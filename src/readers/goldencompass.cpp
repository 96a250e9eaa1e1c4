// The GoldenCompass reader (see goldencompass.h).
#include "readers/goldencompass.h"

#include <cstring>

namespace qv {
namespace {

constexpr std::string_view kStart = "#:";

// The first byte decides for almost every line, before any compare is called.
bool begins(std::string_view text, std::string_view prefix) {
    return prefix.empty() || (!text.empty() && text[0] == prefix[0] && text.starts_with(prefix));
}

// The first CR LF of `bytes`: memchr finds each LF, and the byte before it decides; `bare` is
// set when an LF without a CR comes first.
std::size_t findCrLf(std::string_view bytes, bool& bare) {
    for (std::size_t from = 0; from < bytes.size();) {
        const void* lf = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
        if (lf == nullptr) break;
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
        if (at > 0 && bytes[at - 1] == '\r') return at - 1;
        bare = true;
        from = at + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<std::string> SplitCodedLine(std::string_view line) {
    std::vector<std::string> out;
    ForEachCodedLine(line, [&out](std::string_view text) { out.emplace_back(text); });
    return out;
}

// The lines of the source window, cut at CR LF.
class ReadGoldenCompass::Lines : public TextLines {
public:
    explicit Lines(SourceWindow& window) : window_(window) {}

    bool nextLine(std::string_view& view) override {
        std::string& line = line_;
        line.clear();
        view = line;
        if (done_) return false;
        for (;;) {
            const SourceWindow::Rest rest = window_.rest();
            if (rest.bytes.empty()) {
                done_ = true;
                view = line;
                return !line.empty();
            }
            const std::size_t crlf = findCrLf(rest.bytes, bareLf_);
            if (crlf != std::string_view::npos) {
                if (line.empty()) {
                    // A line whole in the window is viewed there: a slide never overwrites the
                    // bytes the window held before it, only a later one can.
                    view = rest.bytes.substr(0, crlf);
                } else {
                    line.append(rest.bytes.substr(0, crlf));
                    view = line;
                }
                step(crlf + 2);
                return true;
            }
            // A CR at the window's end waits for the byte after it.
            const std::size_t take = rest.usable(1);
            line.append(rest.bytes.substr(0, take));
            // findCrLf saw every LF of these bytes: any was a bare one.
            if (rest.toFileEnd) {
                // The last line, without a line end: the position ends on its last byte.
                if (take > 1) window_.advance(take - 1);
                done_ = true;
                view = line;
                return true;
            }
            step(take);
        }
    }
    bool rewind() override { return false; }
    // Whether any line read so far holds an LF of its own (most files have none).
    bool sawBareLf() const { return bareLf_; }

private:
    // Past the last byte the window cannot move: the file is done.
    void step(std::size_t count) {
        if (!window_.advance(count)) done_ = true;
    }

    SourceWindow& window_;
    std::string line_;  // the line last read, kept across the window's moves
    bool done_ = false;
    bool bareLf_ = false;
};

// The capture walk over those lines, with the header rules of "TAPCIS 5.x" and coded text.
class ReadGoldenCompass::Walk : public TextReader {
public:
    Walk(ReaderContext& context, Lines& source, std::uint32_t batch)
        : TextReader(context, source, batch), lines_(source) {
        setStartBytes(kStart.substr(0, 1));
    }

protected:
    bool startsMessage(std::size_t i, std::uint8_t /*kind*/) override {
        const std::optional<std::string_view> l = lineAt(i);
        if (!l || !begins(*l, kStart)) return false;
        const std::optional<std::string_view> sb = lineAt(i + 2);
        return sb && begins(*sb, "Sb:");
    }
    bool parseHeader(std::size_t s, std::size_t end, std::uint8_t kind, StagedMessage& message,
                     std::size_t& bodyStart) override {
        const std::vector<std::string_view>& lines = header(s, end);
        return kind == kKindForum ? ParseCaptureForum(context(), CaptureStyle::goldenCompass, lines,
                                                      message, bodyStart)
                                  : ParseCaptureMail(context(), CaptureStyle::goldenCompass, lines,
                                                     message, bodyStart);
    }
    bool givesWhole(std::string_view line) const override {
        // Every code that breaks a line holds a line feed: without one, only a code at either
        // end is cut off.
        if (line.starts_with("@l")) return false;
        if (line.size() >= 3 && (line.ends_with("@b") || line.ends_with("@l"))) return false;
        return !lines_.sawBareLf() || line.find('\n') == std::string_view::npos;
    }
    void addBodyLine(std::string_view line, RecordSink& sink) override {
        if (!lines_.sawBareLf()) {
            CutEndCodes(line);
            TextReader::addBodyLine(line, sink);
            return;
        }
        ForEachCodedLine(line, [&](std::string_view text) { TextReader::addBodyLine(text, sink); });
    }

private:
    const Lines& lines_;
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
