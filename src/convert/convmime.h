// The conversion program's MIME filter for the mail texts it cleans (StripMailHeaders).
//
// It differs from the readers' filter in three points that texts stored by the old release
// rely on: the header ends only at a blank line (or one holding a lone CR), not at a line that
// starts with a line end; only a quoted boundary is found, searched for on every header line
// while a multipart type waits for one; and a one-character quoted boundary keeps its closing
// quote.
#pragma once

#include <cstddef>
#include <string>

namespace qv {
class LineQueue;
}

namespace qv::conv {

// Lines `first` to `last` (1-based) of `queue` hold a text that starts with an Internet
// header; `first` comes back as its first body line. An HTML text keeps the notice in place of
// its body, a multipart one its plain part; the lines that go are marked for removal.
void ConvFilterMime(LineQueue& queue, std::size_t last, std::size_t& first);

// Cleans a mail text of `size` characters in place: the header goes and the MIME filter runs,
// every character of the lines that stay is kept.
void ConvStripHtml(std::size_t size, std::string& text);

}  // namespace qv::conv
