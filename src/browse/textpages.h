// The pager of the message text pane: loads a message's body and cuts a long one into up to
// three pages that each fit the pane.
//
// Positions count characters from 1 in the whole text (the body with the pane's subject line
// in front of it). Each page holds a run of the whole text; a later page begins with the mark
// "<CONTINUED>> \r\n", and a page that has a page after it ends with " ..........<MORE>>".
// Between two pages the text breaks at a blank near the page's end, which then belongs to no
// page; where no blank is near, it breaks between two characters and nothing is left out.
// A text goes on three pages as soon as its second page would not fit the pane, so no page is
// ever cut. The subject line goes into the pager's copy of the text, never into the body's
// record buffer, and the copy keeps the whole body behind it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// One page as the pane shows it.
struct TextPage {
    std::string text;           // the pane's contents, marks included
    std::int32_t firstPos = 1;  // the first and last position of the whole text on the page
    std::int32_t lastPos = 0;
    std::int32_t offset = 0;  // position in the whole text = position in the pane + offset
};

class MsgTextPages {
public:
    static constexpr std::size_t kPaneSize = 24000;  // what a page may hold, marks included
    static constexpr std::string_view kContinued = "<CONTINUED>> \r\n";
    static constexpr std::string_view kMore = " ..........<MORE>>";

    // Reads the body of message `id` (TXT.IdKey; MsgText open; a missing body is empty). With a
    // subject that is not blank the text is "Subject: " + the clipped subject + "\r\n\r\n" +
    // the clipped body. Trailing blanks are cut. True when the text needs more than one page.
    bool load(std::uint32_t id, std::string_view subject);
    // Forgets the text (an empty list shows nothing).
    void clear();

    // The text last loaded, subject line included: what the hit builders read.
    const std::string& text() const { return text_; }
    // 0 for a text on one page, else 2 or 3.
    int pageCount() const { return pageCount_; }
    // Page `n` (1 to pageCount; 1 also for a text on one page, which is the whole text).
    TextPage page(int n) const;

private:
    struct Break {
        std::size_t end = 0;    // the last position of the page before the break
        std::size_t start = 0;  // the first position of the page after it
    };
    Break findBreak(std::size_t from, std::size_t to) const;
    TextPage slice(std::size_t first, std::size_t last, bool continued, bool more) const;

    std::string text_;
    int pageCount_ = 0;
    Break first_, second_;
};

}  // namespace qv
