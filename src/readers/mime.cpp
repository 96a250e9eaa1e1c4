// MIME filtering by marking line records (see mime.h).
//
// Columns are 1-based, as the header rules are written; every access goes through a helper
// that checks it against the line's length, since these filters run over whatever a source
// file holds.
#include "readers/mime.h"

#include <algorithm>
#include <vector>

#include "runtime/bytestring.h"

namespace qv {

namespace {

constexpr std::string_view kBoundaryKey = "BOUNDARY=";
constexpr std::string_view kContentType = "CONTENT-TYPE";
// The part type stands after "Content-Type:" and the blanks that may follow it.
constexpr std::size_t kTypeFirstColumn = 13;
constexpr std::size_t kTypeLastColumn = 20;
// The header tests look at this much of a line, as the header values hold it.
constexpr std::size_t kHeaderWidth = 100;
// On a "Content-Type: multipart" line the parameters start after the type.
constexpr std::size_t kMultipartParameters = 24;

bool blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

// Whether `word` (in capitals) stands at 1-based `column` of `line`, compared without regard
// to case.
bool wordAt(std::string_view line, std::size_t column, std::string_view word) {
    if (column < 1 || column - 1 > line.size() || line.size() - (column - 1) < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upperByte(static_cast<unsigned char>(line[column - 1 + i])) !=
            static_cast<unsigned char>(word[i]))
            return false;
    return true;
}

// Whether the type named on a Content-Type line is `type`.
bool typeIs(std::string_view line, std::string_view type) {
    for (std::size_t c = kTypeFirstColumn; c <= kTypeLastColumn; ++c)
        if (wordAt(line, c, type)) return true;
    return false;
}

void mark(MessageLine& line) {
    line.text = kRemoveMark;
}

}  // namespace

bool GetBoundary(std::string_view line, std::size_t column, std::string& boundary) {
    column = std::max<std::size_t>(column, 1);
    // A match must leave at least one character after the key.
    for (std::size_t c = column; c + kBoundaryKey.size() <= line.size(); ++c) {
        if (!wordAt(line, c, kBoundaryKey)) continue;
        std::string_view value = line.substr(c - 1 + kBoundaryKey.size(), kBoundaryWidth);
        value = clip(value);
        if (value.size() > 2 && value.front() == '"') {
            // Parameters after the closing quote belong to no boundary.
            value.remove_prefix(1);
            value = clip(value.substr(0, value.find('"')));
        }
        if (blank(value)) return false;
        boundary.assign(value);
        return true;
    }
    return false;
}

void KeepPlainPart(LineQueue& queue, std::size_t last, std::size_t first,
                   std::string_view boundary) {
    if (boundary.empty()) return;
    last = std::min(last, queue.size());
    std::vector<std::string> boundaries{std::string(boundary)};
    bool removing = false, inPartHeader = false, plainFound = false, afterPlain = false;
    // The part header at hand: whether it named a type, and the boundary of a part that is
    // itself multipart.
    bool typed = false, nestedWanted = false;
    std::string nested;

    const auto isBoundaryLine = [&boundaries](std::string_view text) {
        return std::any_of(boundaries.begin(), boundaries.end(), [text](const std::string& b) {
            return text.find(b) != std::string_view::npos;
        });
    };

    for (std::size_t i = std::max<std::size_t>(first, 1); i <= last; ++i) {
        MessageLine& line = queue[i - 1];
        const std::string_view text = line.text;
        if (afterPlain) {
            mark(line);
        } else if (inPartHeader) {
            if (wordAt(text, 1, kContentType)) {
                typed = true;
                if (typeIs(text, "TEXT/PLAIN")) {
                    plainFound = true;
                    removing = false;
                } else if (typeIs(text, "MULTIPART")) {
                    nestedWanted = true;
                    GetBoundary(text, kTypeFirstColumn, nested);
                }
            } else if (blank(text)) {
                inPartHeader = false;
                // A part without a Content-Type is plain text (RFC 2046).
                if (!typed) {
                    plainFound = true;
                    removing = false;
                }
                if (!nested.empty()) boundaries.push_back(nested);
            } else if (nestedWanted && nested.empty()) {
                GetBoundary(text, 1, nested);  // a boundary on a continuation line
            }
            mark(line);
        } else if (isBoundaryLine(text)) {
            if (plainFound) {
                afterPlain = true;
            } else {
                inPartHeader = true;
                removing = true;
                typed = nestedWanted = false;
                nested.clear();
            }
            mark(line);
        } else if (removing) {
            mark(line);
        }
    }
}

void FilterMime(LineQueue& queue, std::size_t last, std::size_t& first) {
    last = std::min(last, queue.size());
    std::string boundary;
    bool boundaryWanted = false, html = false;
    std::size_t i = std::max<std::size_t>(first, 1);
    for (; i <= last; ++i) {
        const std::string_view text = queue[i - 1].text;
        if (blank(text) || text.front() == '\r' || text.front() == '\n') break;
        if (boundaryWanted && text.size() > 9) GetBoundary(text, 1, boundary);
        const std::string head = upper(text.substr(0, kHeaderWidth));
        if (head.starts_with("CONTENT-TYPE: TEXT/HTML")) html = true;
        if (head.starts_with("CONTENT-TYPE: MULTIPART")) {
            boundaryWanted = true;
            if (text.size() > 32) GetBoundary(text, kMultipartParameters, boundary);
        }
    }
    while (i <= last && blank(queue[i - 1].text)) ++i;
    first = i;

    if (html) {
        if (first > last) return;
        queue[first - 1].text = kHtmlNotice;
        queue[first - 1].continued = false;
        for (std::size_t j = first + 1; j <= last; ++j) mark(queue[j - 1]);
    } else if (!boundary.empty()) {
        KeepPlainPart(queue, last, first, boundary);
    }
}

SoftBreak SoftBreakAt(std::string_view at) {
    if (at.starts_with("=\r\n")) return {3, false};
    if (at.starts_with("=20")) {
        // Only a trailing blank is dropped; one inside a line keeps the words apart.
        const std::string_view after = at.substr(3);
        return {3, !(after.empty() || after.starts_with("\r\n"))};
    }
    return {};
}

}  // namespace qv
