// The conversion program's MIME filter (see convmime.h).
#include "convert/convmime.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "readers/cistext.h"
#include "readers/framework.h"
#include "readers/mime.h"
#include "readers/readercontext.h"
#include "runtime/bytestring.h"

namespace qv::conv {

namespace {

// Reduces a stored mail to its readable part. ConvStripHtml hands the text to the readers'
// StripHtml with ConvFilterMime as the filter, which goes through the header once, notes an HTML
// type or a boundary, and then marks the body lines itself or leaves the choice to KeepPlainPart.
constexpr std::size_t kBoundaryWidth = 100;
constexpr std::string_view kBoundaryTag = "BOUNDARY=\"";

bool blankLine(std::string_view text) {
    return clip(text).empty() || (text.size() == 1 && text[0] == '\r');
}

// Looks for the quoted boundary in `text` from the 0-based `from`; a value that is not blank
// goes into `boundary`.
bool findBoundary(std::string_view text, const std::string& upperText, std::size_t from,
                  std::string& boundary) {
    // Without this test the unsigned subtraction below would wrap for a text shorter than the
    // ten-character tag.
    if (text.size() < kBoundaryTag.size()) return false;
    const std::size_t at = upperText.find(kBoundaryTag, from);
    if (at == std::string::npos || at > text.size() - kBoundaryTag.size()) return false;
    std::string value(text.substr(at + kBoundaryTag.size(), kBoundaryWidth));
    value.resize(clip(value).size());
    // BOUNDARY="abc" leaves abc" at this point, which becomes abc.
    if (value.size() > 2) value.pop_back();  // the closing quote
    if (value.empty()) return false;
    boundary = value;
    return true;
}

}  // namespace

void ConvFilterMime(LineQueue& queue, std::size_t last, std::size_t& first) {
    last = std::min(last, queue.size());
    std::string boundary;
    bool pending = false, html = false;
    std::size_t i = std::max<std::size_t>(first, 1);
    for (; i <= last; ++i) {
        const std::string_view text = queue[i - 1].text;
        if (blankLine(text)) break;
        const std::string head = upper(std::string(text));
        // This comes before the CONTE test because the boundary may stand on a continuation line,
        // which starts differently.
        if (pending && text.size() > 9 && findBoundary(text, head, 0, boundary)) pending = false;
        if (!head.starts_with("CONTE")) continue;
        if (head.starts_with("CONTENT-TYPE: TEXT/HTML")) html = true;
        if (head.starts_with("CONTENT-TYPE: MULTIPART")) {
            pending = true;
            // 23 is the length of the type just matched, so the search starts behind it.
            if (text.size() > 32 && findBoundary(text, head, 23, boundary)) pending = false;
        }
    }
    while (i <= last && clip(queue[i - 1].text).empty()) ++i;
    first = i;
    if (first > last) return;
    // HTML wins even when a boundary was found.
    if (html) {
        queue[first - 1] = {kHtmlNotice, false};
        for (std::size_t j = first + 1; j <= last; ++j) queue[j - 1] = {kRemoveMark, false};
    } else if (!boundary.empty()) {
        KeepPlainPart(queue, last, first, boundary);
    }
}

void ConvStripHtml(std::size_t size, std::string& text) {
    StripHtml(size, text, ConvFilterMime, true);
}

}  // namespace qv::conv
