// CompuServe user ids, cabinet addresses and the line-end cleaners (see cistext.h).
//
// The line-end rewrites are defined as repeated splices of the whole text (head, CR LF pairs,
// tail); they are done here in one pass that keeps the part already walked apart from the rest
// still to walk, which gives the same text without copying it once per line end.
#include "readers/cistext.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/aisinb.h"
#include "readers/framework.h"
#include "readers/inetheader.h"
#include "readers/mime.h"
#include "readers/readercontext.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::string_view kCrLf = "\r\n";
// Only a comma before this column of the 60-character address fields loses the blank after
// it.
constexpr std::size_t kIdBlankLimit = 58;
constexpr std::string_view kInternetWord = "INTERNET";
constexpr std::size_t kAddressWidth = 100;
// IsHeaderLine decides on this many characters of a text's start.
constexpr std::size_t kHeaderProbe = 15;
// A line longer than three line records loses its rest when a text is cut into lines.
constexpr std::size_t kLineRecords = 3;
// SeparatorToCrLf converts separators only as far as a staged text reaches.
constexpr std::size_t kSeparatorWalk = kMsgTextSize;

bool isLineEnd(char c) {
    return c == kCr || c == kLf;
}

void cutAt(std::string& text, std::size_t size) {
    if (text.size() > size) text.resize(size);
}

// The part already walked: blanks before a line end go, then the pairs.
void appendPairs(std::string& walked, std::size_t pairs) {
    if (!walked.empty() && walked.back() == ' ') walked.resize(clip(walked).size());
    for (std::size_t k = 0; k < pairs; ++k) walked += kCrLf;
}

// After a splice the whole text is cut at its size; `rest` (the part still to walk, at the end
// of the text) shrinks first. Without trailing blanks, as the walk's length is measured.
void cutWalk(std::string& walked, std::string_view& rest, std::size_t size) {
    if (walked.size() >= size) {
        walked.resize(size);
        rest = {};
    } else if (walked.size() + rest.size() > size) {
        rest = rest.substr(0, size - walked.size());
    }
    if (!rest.empty() && rest.back() == ' ') rest = clip(rest);
    if (rest.empty()) walked.resize(clip(walked).size());
}

std::size_t leadingLineFeeds(std::string_view s) {
    const std::size_t k = s.find_first_not_of(kLf);
    return k == std::string_view::npos ? s.size() : k;
}

// LineFeedsToCrLf's walk from the first line feed to replace, at `first`, over a whole text
// whose result cannot reach the cut: `room` bytes hold it. Written in place, with one scan per
// line.
std::string lineFeedsReplaced(std::string_view rest, std::size_t first, std::size_t room) {
    const std::size_t n = rest.size();
    std::string out(room, '\0');
    char* const begin = out.data();
    char* o = begin;
    std::memcpy(o, rest.data(), first);
    o += first;
    std::size_t i = first;
    // The last character is never looked at, as in the walk with cuts.
    const std::size_t allowed = n - 1;
    while (n - i >= 2) {
        if (rest[i] == kLf && (o == begin || o[-1] != kCr)) {
            std::size_t j = i + 1;
            while (j < n && rest[j] == kLf) ++j;
            while (o != begin && o[-1] == ' ') --o;
            for (std::size_t k = i; k < j; ++k, o += 2) {
                o[0] = kCr;
                o[1] = kLf;
            }
            i = j;
            continue;
        }
        std::size_t run = i + 1;
        for (;;) {
            const void* lf =
                run < allowed ? std::memchr(rest.data() + run, kLf, allowed - run) : nullptr;
            if (lf == nullptr) {
                run = allowed;
                break;
            }
            run = static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data());
            if (rest[run - 1] != kCr) break;
            ++run;
        }
        std::memcpy(o, rest.data() + i, run - i);
        o += run - i;
        i = run;
    }
    std::memcpy(o, rest.data() + i, n - i);
    o += n - i;
    out.resize(static_cast<std::size_t>(o - begin));
    return out;
}

// The blank after a user id's comma (1-based position c) goes.
void dropBlankAfterComma(std::string& address, std::size_t& length, std::size_t c) {
    if (c < kIdBlankLimit && length >= c + 2 && address[c] == ' ') {
        address.erase(c, 1);
        --length;
    }
}

}  // namespace

std::uint8_t NormCISId(std::size_t length, std::string& address) {
    std::size_t n = clip(std::string_view(address).substr(0, length)).size();
    if (n == 0) return 0;
    std::size_t comma = 0, dot = 0;  // 1-based, 0 for none
    for (std::size_t i = 1; i <= n; ++i) {
        const char c = address[i - 1];
        if (c == ',') {
            comma = i;
            break;
        }
        if (c == '.') dot = i;
        if (c == '@') return 0;  // an Internet address
    }
    if (comma != 0) {
        dropBlankAfterComma(address, n, comma);
    } else if (dot != 0) {
        address[dot - 1] = ',';
        dropBlankAfterComma(address, n, dot);
    } else {
        return 0;
    }
    if (n >= 3 && address[0] == '[' && address[n - 1] == ']') {
        address.erase(n - 1, 1);
        address.erase(0, 1);
    }
    return 1;
}

std::string CleanCISAddress(const std::string& address, std::size_t length) {
    const std::string_view value = std::string_view(address).substr(0, length);
    std::string result;
    if (value.find('@') != std::string_view::npos) {
        // Only the gateway's own word counts: "xINTERNET:" is some user's text.
        const int p = AISINB(1, value, kInternetWord);
        if (p > 0) {
            std::size_t from = static_cast<std::size_t>(p) + kInternetWord.size() - 1;
            if (from < value.size() && value[from] == ':') ++from;
            result = value.substr(std::min(from, value.size()));
        } else {
            result = value;
        }
    } else {
        result = value;
        NormCISId(result.size(), result);
    }
    cutAt(result, kAddressWidth);
    result.resize(clip(result).size());
    return result;
}

void StripChar(std::uint8_t mode, std::size_t size, std::string& text) {
    cutAt(text, size);
    std::size_t last = clip(text).size();  // characters 1 to last remain
    while (last > 0) {
        const char c = text[last - 1];
        if (isLineEnd(c)) {
            last -= 1;
        } else if ((c == 'b' || c == 'l') && last >= 2 && text[last - 2] == '@') {
            last -= 2;
        } else {
            break;
        }
    }
    std::size_t first = 0;
    while (first < last) {
        const char c = text[first];
        if (isLineEnd(c)) {
            first += 1;
        } else if (c == '@' && first + 1 < last &&
                   (text[first + 1] == 'b' || text[first + 1] == 'l')) {
            first += 2;
        } else {
            break;
        }
    }
    // Cut in place: a copy of the whole text per call cost as much as the line-end walk.
    text.resize(last);
    text.erase(0, first);
    if (mode != 1 && IsHeaderLine(std::string_view(text).substr(0, kHeaderProbe)))
        StripHtml(size, text);
}

void StripHtml(std::size_t size, std::string& text) {
    StripHtml(size, text, FilterMime, false);
}

void StripHtml(std::size_t size, std::string& text, MimeFilterFunction filter, bool wholeLines) {
    const std::string_view all = clip(std::string_view(text).substr(0, size));
    LineQueue queue;
    const std::size_t records =
        wholeLines
            ? std::max<std::size_t>(1, (all.size() + MessageLine::kWidth - 1) / MessageLine::kWidth)
            : kLineRecords;
    const auto addLine = [&queue, records](std::string_view line) {
        line = line.substr(0, records * MessageLine::kWidth);
        std::size_t at = 0;
        for (std::size_t r = 0; r < records; ++r) {
            const std::string_view piece = line.substr(at, MessageLine::kWidth);
            at += piece.size();
            queue.push_back({piece, r + 1 < records && line.size() > at});
            if (!queue.back().continued) break;
        }
    };
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find(kCrLf, start);
        addLine(all.substr(start,
                           end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + kCrLf.size();
    }
    std::size_t first = 1;
    filter(queue, queue.size(), first);
    std::string joined = BuildMsgText(queue, queue.size(), first);
    cutAt(joined, size);
    joined.resize(clip(joined).size());
    text = std::move(joined);
}

bool LineFeedsToCrLf(std::uint8_t mode, std::size_t size, std::string& text, std::size_t& length) {
    cutAt(text, size);
    std::string_view rest = clip(text);
    const std::size_t limit = std::min(length, rest.size());
    // The last character is never looked at: a line feed there is StripChar's to trim. The
    // caller's length bounds the walk until the first splice measures the text anew. Up to
    // the first line feed to replace the text stays as it is, so that part is not copied.
    std::size_t first = 0;
    for (;; ++first) {
        first = limit < 2 ? std::string_view::npos : rest.substr(0, limit - 1).find(kLf, first);
        if (first == std::string_view::npos || first == 0 || rest[first - 1] != kCr) break;
    }
    if (first == std::string_view::npos) {
        StripChar(mode, size, text);
        length = clip(text).size();
        return false;
    }
    if (limit == rest.size()) {
        // Room for every character after the first line feed to become two.
        const std::size_t room = 2 * rest.size() - first;
        if (room <= size) {
            text = lineFeedsReplaced(rest, first, room);
            StripChar(mode, size, text);
            length = clip(text).size();
            return true;
        }
    }
    std::string walked;
    walked.reserve(rest.size() + rest.size() / 8);
    walked.assign(rest.substr(0, first));
    rest.remove_prefix(first);
    bool changed = false;
    while (changed ? rest.size() >= 2 : walked.size() + 1 < limit) {
        // A line feed that already ends a CR LF stays as it is: doubling the CR would put an
        // empty line into every text that came with CR LF line ends.
        if (rest[0] != kLf || (!walked.empty() && walked.back() == kCr)) {
            // The characters up to the next line feed to replace are taken in one piece, as
            // far as the walk may go.
            const std::size_t allowed =
                std::min(rest.size(), changed ? rest.size() - 1 : limit - 1 - walked.size());
            std::size_t run = 1;
            for (;; ++run) {
                run = rest.find(kLf, run);
                if (run == std::string_view::npos || run >= allowed) {
                    run = allowed;
                    break;
                }
                if (rest[run - 1] != kCr) break;
            }
            walked.append(rest.substr(0, run));
            rest.remove_prefix(run);
            continue;
        }
        rest.remove_prefix(1);
        const std::size_t k = leadingLineFeeds(rest);
        rest.remove_prefix(k);
        appendPairs(walked, k + 1);
        cutWalk(walked, rest, size);
        changed = true;
    }
    if (changed) {
        walked += rest;
        text = std::move(walked);
    }
    StripChar(mode, size, text);
    length = clip(text).size();
    return changed;
}

bool BreakCodesToCrLf(std::uint8_t mode, std::size_t size, std::string& text, std::size_t& length) {
    cutAt(text, size);
    std::string_view rest = clip(text);
    // A text without the code needs no walk (most texts have line feeds alone).
    if (rest.find("@b") == std::string_view::npos) return false;
    const std::size_t limit = std::min(length, rest.size());
    std::string walked;
    walked.reserve(rest.size() + rest.size() / 8);
    bool changed = false;
    // An '@' among the last three characters is not looked at; the length bounds the walk as
    // in LineFeedsToCrLf.
    while (changed ? rest.size() >= 4 : walked.size() + 4 <= limit) {
        if (rest[0] != '@') {
            // The characters before the next '@' in one piece, as far as the walk may go.
            const std::size_t allowed =
                std::min(rest.size(), changed ? rest.size() - 3 : limit - 3 - walked.size());
            const std::size_t run = std::min(rest.find('@'), allowed);
            walked.append(rest.substr(0, run));
            rest.remove_prefix(run);
            continue;
        }
        if (rest[1] == 'b' && rest[2] == kLf) {
            rest.remove_prefix(3);
            const std::size_t k = leadingLineFeeds(rest);
            rest.remove_prefix(k);
            appendPairs(walked, k + 1);
        } else if (rest[1] == 'b' && rest[2] == kCr && rest[3] == kLf) {
            rest.remove_prefix(4);
            appendPairs(walked, 1);
        } else {
            // The '@' and the character after it stay text; the walk goes on after both.
            walked.append(rest.substr(0, 2));
            rest.remove_prefix(2);
            continue;
        }
        cutWalk(walked, rest, size);
        changed = true;
    }
    if (!changed) return false;
    walked += rest;
    text = std::move(walked);
    StripChar(mode, size, text);
    length = clip(text).size();
    return true;
}

void SeparatorToCrLf(std::size_t size, std::string& text, char separator) {
    cutAt(text, size);
    if (separator == kLf) {
        // A text that already has CR LF line ends uses LF as an ordinary character.
        if (text.find(kCrLf) != std::string::npos) return;
    } else if (separator != '\0') {
        return;
    }
    if (clip(text).size() <= 2) return;
    std::string_view rest = text;
    if (rest.front() == separator) rest.remove_prefix(1);
    std::string converted;
    converted.reserve(rest.size() + rest.size() / 8);
    for (const char c : rest) {
        if (c == separator && converted.size() < kSeparatorWalk)
            converted += kCrLf;
        else
            converted += c;
    }
    cutAt(converted, size);
    text = std::move(converted);
}

}  // namespace qv
