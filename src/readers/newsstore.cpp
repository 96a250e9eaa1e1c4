// The news-store and article-file readers (see newsstore.h).
//
// The search for an article looks only at the bytes that can begin one (BC, and the first
// letters of the header names), the article's lines are taken whole through WindowLines (a line
// ends at LF or CR LF), and within a body line only the bytes that can end an article are
// looked at.
#include "readers/newsstore.h"

#include <algorithm>
#include <string>

#include "runtime/bytestring.h"

namespace qv {

namespace {

// The lines count of an article without a "Lines:" header.
constexpr std::int64_t kNoLines = 1000000;
// No article is looked for this near the file's end.
constexpr std::uint64_t kSearchMargin = 50;
// An index record: this byte, and the "<" of its message id this many bytes on.
constexpr char kIndexMark = '\xBC';
constexpr std::size_t kIdOffset = 22;
// A string of an index record is looked at this far for its NUL.
constexpr std::size_t kStringLook = 400;
// The strings' widths in the cached header.
constexpr std::size_t kIdWidth = 60;
constexpr std::size_t kSubjectWidth = 50;
constexpr std::size_t kSenderWidth = 100;
constexpr std::size_t kReferencesWidth = 400;
constexpr std::size_t kGroupWidth = 100;
// A header line has its colon within this many bytes after its first five.
constexpr std::size_t kColonLook = 50;
// Six NUL bytes end an article.
constexpr std::string_view kNuls{"\0\0\0\0\0\0", 6};
// A run of a search leaves this much of the window to look ahead into (an index record is
// read from where it starts: six strings of at most 400 bytes).
constexpr std::size_t kLookahead = 2600;

constexpr ByteSet kStoreOpeners{
    "\xBC"
    "FDNSM"};
constexpr ByteSet kFileOpeners{"FDNSM"};
// Between an index record's strings and its text lie bytes of the store's own, in which a lone
// LF may stand: only a CR LF, or the text's first header names, mark where the text begins.
constexpr ByteSet kTextStops{
    "\xBC"
    "FN\r"};
constexpr ByteSet kBodyStops{std::string_view("\0", 1)};
// Spool files and news stores alike may have either line end.
constexpr LineEnd kLineEnd = LineEnd::crLfOrLf;
// The stop test looks this far past a line's start.
constexpr std::size_t kLineLookahead = 64;

}  // namespace

bool IsArticleHeaderLine(std::string_view rest) {
    if (rest.empty() || rest[0] < 'A' || rest[0] > 'Z') return false;
    const std::string_view head = rest.substr(0, std::min<std::size_t>(rest.size(), 5));
    if (head == "From:" || head == "Date:") return true;
    if (head != "Newsg" && head != "Subje" && head != "Messa") return false;
    return rest.substr(5, kColonLook).find(':') != std::string_view::npos;
}

ArticleReader::ArticleReader(ReaderContext& context, bool store)
    : BlockReader(context), store_(store) {
    parser_ = [this](LineQueue& queue, StagedMessage& message) {
        const NewsHeader header = ParseNewsHeader(this->context(), queue, message, &cache_, 1);
        HeaderResult result;
        result.kind = kKindNewsgroup;
        result.bodyStart = header.bodyStart;
        // An article that names no group has no database to go to.
        result.accepted = header.kind != 0 && !clip(message.forDescription).empty();
        return result;
    };
}

void ArticleReader::reset() {
    cache_.clear();
    walk_.reset();
    queue_.clear();
    line_ = {};
    linesCount_ = kNoLines;
    bodyLines_ = 0;
    nulAt_ = 0;
    searchedTo_ = 0;
}

bool ArticleReader::prepare() {
    if (window().fileSize() == 0) walk_.setDone();
    return false;
}

bool ArticleReader::indexAt(std::string_view rest) const {
    return store_ && rest.size() > kIdOffset && rest[0] == kIndexMark && rest[kIdOffset] == '<';
}

bool ArticleReader::convert(std::uint8_t& status) {
    const MessageRules rules{kKindNewsgroup, true, false};
    while (!walk_.done()) {
        lines_.recycle();
        line_ = {};
        if (!findArticle()) break;
        collectArticle();
        if (!queue_.empty()) processMessage(status, queue_, parser_, rules);
        lines_.recycle();
    }
    walk_.setDone();
    return true;
}

// Moves to the next article and takes its first line; false when the file ends first.
bool ArticleReader::findArticle() {
    const ByteSet& openers = store_ ? kStoreOpeners : kFileOpeners;
    for (std::string_view rest = walk_.rest(); !rest.empty(); rest = walk_.rest()) {
        const bool toFileEnd = walk_.restToFileEnd();
        const std::size_t usable =
            toFileEnd ? rest.size() : rest.size() - std::min(kLookahead, rest.size());
        bool moved = false;
        for (std::size_t k = openers.find(rest); k < usable; k = openers.find(rest, k + 1)) {
            if (window().absolutePosition() + k + kSearchMargin >= window().fileSize())
                return false;
            const std::string_view at = rest.substr(k);
            if (indexAt(at)) {
                walk_.consume(k);
                moved = true;
                const IndexRead read = readIndex();
                if (read == IndexRead::fileEnd) return false;
                if (read == IndexRead::abandoned || !moveToText()) break;
                linesCount_ = kNoLines;
                bodyLines_ = 0;
                if (takeFirstLine(true)) return true;
                break;
            }
            if (IsArticleHeaderLine(at)) {
                walk_.consume(k);
                cache_.clear();
                linesCount_ = kNoLines;
                bodyLines_ = 0;
                takeFirstLine(false);
                return true;
            }
        }
        if (moved) continue;
        if (toFileEnd) return false;
        walk_.consume(usable);
    }
    return false;
}

// Reads the index record at the current byte into the cached header and moves past its
// strings. Another index record within one of them abandons this one: the search goes on at
// the other.
ArticleReader::IndexRead ArticleReader::readIndex() {
    cache_.clear();
    const std::string_view rest = walk_.rest();
    std::size_t pos = kIdOffset;
    // The string at pos up to its NUL (or `alsoStop`), which is stepped over.
    const auto string = [&](std::size_t width, std::string* into, char alsoStop) {
        const std::size_t start = pos;
        const std::size_t limit = std::min(rest.size(), start + kStringLook);
        for (; pos < limit; ++pos) {
            const char c = rest[pos];
            if (c == '\0' || c == alsoStop) break;
            if (c == kIndexMark && indexAt(rest.substr(pos))) return IndexRead::abandoned;
        }
        if (pos >= rest.size()) return IndexRead::fileEnd;
        if (into != nullptr) *into = std::string(rest.substr(start, std::min(pos - start, width)));
        if (rest[pos] == '\0' || rest[pos] == alsoStop) ++pos;
        return IndexRead::read;
    };
    // The optional strings: a NUL in their place means none.
    const auto optional = [&](std::size_t width, std::string* into, char alsoStop) {
        if (pos >= rest.size()) return IndexRead::fileEnd;
        if (rest[pos] == '\0') {
            ++pos;
            return IndexRead::read;
        }
        return string(width, into, alsoStop);
    };
    std::string group;
    IndexRead read = string(kIdWidth, &cache_.messageId, '\0');
    if (read == IndexRead::read) read = string(kSubjectWidth, &cache_.subject, '\0');
    if (read == IndexRead::read) read = string(kSenderWidth, &cache_.sender, '\0');
    if (read == IndexRead::read) read = optional(kReferencesWidth, &cache_.references, '\0');
    if (read == IndexRead::read) read = optional(0, nullptr, ' ');
    if (read == IndexRead::read) read = optional(kStringLook, &group, '\0');
    if (read == IndexRead::abandoned) {
        walk_.consume(pos);
        cache_.clear();
        return read;
    }
    if (read == IndexRead::fileEnd) {
        cache_.clear();
        walk_.setDone();
        return read;
    }
    if (const std::size_t lt = cache_.references.rfind('<'); lt != std::string::npos)
        cache_.references.erase(0, lt);
    cache_.newsgroups = group.substr(0, std::min(group.find(':'), kGroupWidth));
    walk_.consume(pos);
    return read;
}

// Moves from the end of an index record's strings to its article's text: to the next "From:"
// or "Newsgroups:", or just past the next CR LF. False when the file ends first, or another
// index record comes first (the search goes on there).
bool ArticleReader::moveToText() {
    for (std::string_view rest = walk_.rest(); !rest.empty(); rest = walk_.rest()) {
        const bool toFileEnd = walk_.restToFileEnd();
        const std::size_t usable =
            toFileEnd ? rest.size() : rest.size() - std::min(kLookahead, rest.size());
        for (std::size_t k = kTextStops.find(rest); k < usable; k = kTextStops.find(rest, k + 1)) {
            const std::string_view at = rest.substr(k);
            if (indexAt(at)) {
                walk_.consume(k);
                cache_.clear();
                return false;
            }
            if (at.starts_with("From:") || at.starts_with("Newsgroups:")) {
                walk_.consume(k);
                return true;
            }
            if (at.starts_with("\r\n")) {
                walk_.consume(k + 2);
                return !walk_.done();
            }
        }
        if (toFileEnd) return false;
        walk_.consume(usable);
    }
    return false;
}

// Takes the article's first line; with `needColon` it counts only when it holds a colon, and
// is dropped otherwise (false).
bool ArticleReader::takeFirstLine(bool needColon) {
    walk_.takeLine(lines_, kLineEnd);
    const bool colon = std::any_of(queue_.begin(), queue_.end(), [](const MessageLine& l) {
        return l.text.find(':') != std::string_view::npos;
    });
    if (needColon && !colon) {
        lines_.recycle();
        line_ = {};
        return false;
    }
    if (!queue_.empty() && queue_[0].text.starts_with("Lines:"))
        linesCount_ = LeadingNumber(queue_[0].text.substr(6), kNoLines);
    return true;
}

// Where in a body line the article ends (see WindowLines::StopTest). A new article ends it only
// once its count of lines is reached; before that, and without a "Lines:" header at all, only
// six NUL bytes do, so that no line of the article is ever taken for the start of another.
std::size_t ArticleReader::stopIn(std::string_view rest, std::size_t length) const {
    if (bodyLines_ == linesCount_) {
        for (std::size_t k = 0; k < length; ++k) {
            const std::string_view at = rest.substr(k);
            if (at.starts_with(kNuls) || indexAt(at) || IsArticleHeaderLine(at)) return k;
        }
        return std::string_view::npos;
    }
    const std::string_view line = rest.substr(0, length);
    for (std::size_t k = kBodyStops.find(line); k < length; k = kBodyStops.find(line, k + 1)) {
        if (rest.substr(k).starts_with(kNuls)) return k;
    }
    return std::string_view::npos;
}

// Where the NUL-free bytes at the start of the walk's rest end: at the next NUL, or where the
// search for one has got to. The file is searched once, not the window at every article.
const char* ArticleReader::nulFreeEnd() {
    const std::string_view rest = walk_.rest();
    const std::uint64_t here = window().absolutePosition();
    const std::uint64_t restEnd = here + rest.size();
    if (nulAt_ < here) nulAt_ = 0;
    if (nulAt_ == 0 && searchedTo_ < restEnd) {
        const std::size_t from = searchedTo_ > here ? static_cast<std::size_t>(searchedTo_ - here) : 0;
        const std::size_t k = rest.find('\0', from);
        if (k != std::string_view::npos) {
            nulAt_ = here + k;
            searchedTo_ = nulAt_ + 1;
        } else {
            searchedTo_ = restEnd;
        }
    }
    const std::uint64_t clear = nulAt_ != 0 ? nulAt_ : searchedTo_;
    return rest.data() + static_cast<std::size_t>(std::min(clear, restEnd) - here);
}

// Collects the article's further lines up to its end.
void ArticleReader::collectArticle() {
    bool inBody = false;
    const WindowLines::StopTest stop = [this](std::string_view rest, std::size_t length, bool) {
        return stopIn(rest, length);
    };
    while (!walk_.done()) {
        // Whole lines of the window in one pass. A body line that holds a NUL, and the line
        // at which the count is reached, are left to takeLine and the stop test.
        bool stopped = false;
        const char* nul = nulFreeEnd();
        const std::size_t batch =
            walk_.eachLine(lines_, kLineEnd, kLineLookahead, stopped, [&](std::string_view at,
                                                                          std::size_t length) {
                const std::string_view text = at.substr(0, length);
                if (inBody && (bodyLines_ == linesCount_ ||
                               (at.data() + length > nul && text.find('\0') != text.npos)))
                    return WindowLines::Step::leave;
                if (!inBody) {
                    if (text.starts_with("Lines:"))
                        linesCount_ = LeadingNumber(text.substr(6), kNoLines);
                    // A line of a record alone.
                    if (length < MessageLine::kWidth && isBlankText(text)) {
                        inBody = true;
                        bodyLines_ = 1;
                    }
                } else {
                    ++bodyLines_;
                }
                return inBody && bodyLines_ > linesCount_ ? WindowLines::Step::last
                                                          : WindowLines::Step::next;
            });
        if ((stopped && inBody && bodyLines_ > linesCount_) || walk_.done()) return;
        if (batch > 0 && !stopped) continue;
        const std::size_t before = queue_.size();
        const WindowLines::Stop taken =
            walk_.takeLine(lines_, kLineEnd, inBody ? stop : WindowLines::StopTest{});
        if (taken == WindowLines::Stop::stopped || queue_.size() == before) return;
        const std::string_view text = queue_[before].text;
        if (!inBody) {
            if (text.starts_with("Lines:")) linesCount_ = LeadingNumber(text.substr(6), kNoLines);
            if (queue_.size() == before + 1 && isBlankText(text)) {
                inBody = true;
                bodyLines_ = 1;
            }
        } else {
            ++bodyLines_;
        }
        if (inBody && bodyLines_ > linesCount_) return;
        if (taken == WindowLines::Stop::fileEnd) return;
    }
}

}  // namespace qv
