// The indexed text of a message (see indexedtext.h).
#include "wordindex/indexedtext.h"

#include <string>

#include "dictionary/dictionary.h"
#include "wordindex/wordchars.h"

namespace qv {
namespace {

// Narrows a message to the text to be indexed by moving two 1-based positions: i, its first
// character, and n, its last. SkipMailHeader moves i past a mail header and hands a content type
// to FindPlainPart, which looks for the plain text of a multipart message. CutFooter pulls n back
// over a reply line and a closing paragraph. No text is copied out for the caller, and i = n + 1
// means nothing is left. On entry n must not exceed the text's length, as at() does not check.
constexpr unsigned char kLineFeed = 10, kReturn = 13, kQuote = '"', kDigitZero = 48;
constexpr std::size_t kHeaderLines = 31;
constexpr std::size_t kPlainWindows = 10;
constexpr std::size_t kWindow = 40;           // characters of a content-type window
constexpr std::size_t kBoundarySearch = 161;  // characters after the field name
constexpr std::size_t kBoundaryLength = 40;

// Positions are 1-based throughout, as the rules count them.
unsigned char at(std::string_view t, std::size_t pos) {
    return static_cast<unsigned char>(t[pos - 1]);
}

// `length` characters from `pos` (fewer at the end of the text), upper-cased.
std::string upperAt(std::string_view t, std::size_t pos, std::size_t length) {
    std::string s(t.substr(pos - 1, length));
    for (char& c : s) c = static_cast<char>(UpperCaseMap()[static_cast<unsigned char>(c)]);
    return s;
}

// The first occurrence of `what` at or after `from` ending at or before `last`; 0 when none.
std::size_t find(std::string_view t, std::string_view what, std::size_t from, std::size_t last) {
    if (from < 1 || last > t.size() || from > last) return 0;
    const std::size_t p = t.substr(0, last).find(what, from - 1);
    return p == std::string_view::npos ? 0 : p + 1;
}

bool beginsWord(unsigned char c) {
    return StartWordHash[c] == 0;
}

}  // namespace

void CutFooter(std::string_view text, std::size_t& n) {
    // Pass 1: the last word, and the line it stands on when it begins with "REPL".
    std::size_t j = n;
    while (j >= 1 && !beginsWord(at(text, j))) --j;
    if (j >= 1) {
        const std::size_t last = j;
        while (j >= 1 && beginsWord(at(text, j))) --j;
        const std::size_t first = j + 1;
        if (first + 3 <= n && upperAt(text, first, 4) == "REPL") {
            std::size_t k = last;
            while (k >= 1 && at(text, k) != kLineFeed) --k;
            // n keeps the line feed before the reply line; a text of a single line has none and
            // stays whole.
            if (k >= 1) n = k;
        }
    }
    // Pass 2: the last paragraph, after a gap of two or more line ends.
    j = n;
    while (j >= 1 && !beginsWord(at(text, j))) --j;
    while (j >= 1) {
        while (j >= 1 && at(text, j) != kLineFeed) --j;
        int lineEnds = 0;
        // Spaces, line ends and signs below the digit zero all belong to the gap, so a line of
        // dashes does not break it. With "Body text.", an empty line and "Bob", the scan passes
        // two line feeds and the full stop, and n becomes 9.
        while (j >= 1 && at(text, j) < kDigitZero) {
            if (at(text, j) == kLineFeed) ++lineEnds;
            --j;
        }
        if (j <= 1) return;
        if (lineEnds >= 2) {
            n = j;
            return;
        }
    }
}

// c is the position just behind the field name. Returning i = n means no plain part:
// SkipMailHeader then finds no empty line from there and leaves no text.
void FindPlainPart(std::string_view text, std::size_t c, std::size_t& i, std::size_t& n) {
    if (n < c + kWindow - 1) {
        i = n;
        return;
    }
    const std::string v = upperAt(text, c, kWindow);
    if (v.find("TEXT/PLAIN") != std::string::npos) {
        i = c;
        return;
    }
    if (v.find("MULTI") == std::string::npos) {
        i = n;
        return;
    }
    const std::string area = upperAt(text, c, std::min(kBoundarySearch, n - c + 1));
    const std::size_t at9 = area.find("BOUNDARY=");
    if (at9 == std::string::npos) {
        i = n;
        return;
    }
    std::size_t start = c + at9 + 9;
    if (start <= n && at(text, start) == kQuote) ++start;
    std::size_t end = start;
    while (end <= n && at(text, end) != kQuote && at(text, end) != kReturn) ++end;
    if (end > n) {
        i = n;
        return;
    }
    const std::string_view boundary =
        text.substr(start - 1, std::min(end - start, kBoundaryLength));
    std::size_t s = 0, b = end;
    for (;;) {
        // An empty boundary would match at every position, so it counts as not found.
        const std::size_t q = boundary.empty() ? 0 : find(text, boundary, b + 1, n);
        const std::size_t r = q == 0 ? 0 : find(text, "\r\n", q, n);
        if (r == 0) {
            i = s != 0 ? s : n;
            return;
        }
        std::size_t plain = 0;
        std::size_t w = r;
        // The first window starts at the boundary line's own line end, so the ten reach the nine
        // lines below it.
        for (std::size_t k = 0; k < kPlainWindows; ++k) {
            if (w + kWindow - 1 > n) break;
            if (upperAt(text, w, kWindow).find("TEXT/PLAIN") != std::string::npos) {
                plain = w;
                break;
            }
            const std::size_t next = find(text, "\r\n", w, n);
            if (next == 0) break;
            w = next + 2;
        }
        // The first part must be plain, or nothing is taken. After that the text runs on to the
        // first boundary without a plain part: plain, plain, HTML gives i in the first part and n
        // at the third boundary.
        if (plain == 0) {
            if (s == 0) {
                i = n;
            } else {
                i = s;
                n = q;
            }
            return;
        }
        if (s == 0) s = plain;
        b = r;
    }
}

void SkipMailHeader(std::string_view text, std::size_t& i, std::size_t& n) {
    i = 1;
    bool contentType = false, found = false;
    for (std::size_t line = 0; line < kHeaderLines && !found; ++line) {
        if (i + 15 > n) {
            i = 1;
            return;
        }
        const std::string u = upperAt(text, i, 13);
        contentType = u == "CONTENT-TYPE:";
        found = contentType || u.compare(0, 11, "MESSAGE-ID:") == 0 ||
                u.compare(0, 9, "X-MAILER:") == 0;
        if (found) break;
        const std::size_t lf = find(text, "\n", i, n);
        if (lf == 0) {
            i = 1;
            return;
        }
        i = lf + 1;
    }
    if (!found) {
        i = 1;
        return;
    }
    if (contentType) FindPlainPart(text, i + 13, i, n);
    const std::size_t gap = find(text, "\r\n\r\n", i, n);
    if (gap == 0) {
        i = n + 1;
        return;
    }
    i = gap + 4;
    if (text.substr(0, i - 1).find("UUENCODE") != std::string_view::npos) {
        const std::size_t begin = text.find("\nbegin");
        // begin counts from 0, so begin + 1 is the line feed's own position: 99 gives n = 100, and
        // the encoded lines fall away.
        if (begin != std::string_view::npos && begin + 1 < n) n = begin + 1;
    }
}

}  // namespace qv
