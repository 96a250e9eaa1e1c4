// The pager of the message text pane (see textpages.h).
#include "browse/textpages.h"

#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

// Where the breaks are looked for: the first blank from..to, else between to and to + 1.
constexpr std::size_t kFirstBreakFrom = 23950, kFirstBreakTo = 23980;
// Page one holds at most 23980 characters plus the 18 of kMore, 23998 in all, so it fits
// kPaneSize. Moving these ranges must keep each page within that size, marks included.
constexpr std::size_t kSecondBreakFrom = 47060, kSecondBreakTo = 47100;

}  // namespace

// A blank at 23960 gives {23959, 23961} and is dropped; with none in range the result is {23980,
// 23981} and nothing is lost.
MsgTextPages::Break MsgTextPages::findBreak(std::size_t from, std::size_t to) const {
    for (std::size_t p = from; p <= to && p <= text_.size(); ++p)
        if (text_[p - 1] == ' ') return {p - 1, p + 1};
    return {to, to + 1};
}

bool MsgTextPages::load(std::uint32_t id, std::string_view subject) {
    TXT.MSGNUMBER = id;
    const bool found = MsgText.get(TXT.IdKey);
    const std::string_view body = found ? std::string_view(TXT.MsgText) : std::string_view();
    text_.clear();
    if (!clip(subject).empty()) {
        text_ = "Subject: ";
        text_ += clip(subject);
        text_ += "\r\n\r\n";
        text_ += clip(body);
    } else {
        text_ = clip(body);
    }
    text_.resize(clip(text_).size());

    pageCount_ = 0;
    const std::size_t n = text_.size();
    if (n <= kPaneSize) return false;
    first_ = findBreak(kFirstBreakFrom, kFirstBreakTo);
    // With first_.start at 23961, a text of 40000 needs 15 + 16040 = 16055 and stays on two pages;
    // one of 48000 needs 24055 and goes on three.
    const std::size_t secondOfTwo = kContinued.size() + (n - first_.start + 1);
    if (secondOfTwo <= kPaneSize) {
        pageCount_ = 2;
        return true;
    }
    // Reached only when the text runs past 47100, so this break lies inside it.
    second_ = findBreak(kSecondBreakFrom, kSecondBreakTo);
    pageCount_ = 3;
    return true;
}

void MsgTextPages::clear() {
    text_.clear();
    pageCount_ = 0;
}

TextPage MsgTextPages::slice(std::size_t first, std::size_t last, bool continued, bool more) const {
    TextPage page;
    if (continued) page.text = kContinued;
    const std::size_t lead = page.text.size();
    if (last >= first) page.text.append(text_, first - 1, last - first + 1);
    if (more) page.text += kMore;
    page.firstPos = static_cast<std::int32_t>(first);
    page.lastPos = static_cast<std::int32_t>(last);
    // For a second page starting at 23961 the offset is 23961 - 15 - 1 = 23945, so pane position
    // 16, just behind the mark, maps back to 23961.
    page.offset = static_cast<std::int32_t>(first) - static_cast<std::int32_t>(lead) - 1;
    return page;
}

TextPage MsgTextPages::page(int n) const {
    const std::size_t end = text_.size();
    if (pageCount_ == 0) return slice(1, end, false, false);
    switch (n) {
        case 2:
            return pageCount_ == 2 ? slice(first_.start, end, true, false)
                                   : slice(first_.start, second_.end, true, true);
        case 3:
            if (pageCount_ == 3) return slice(second_.start, end, true, false);
            break;
        default:
            break;
    }
    // Page 1, and also any number the text has no page for.
    return slice(1, first_.end, false, true);
}

}  // namespace qv
