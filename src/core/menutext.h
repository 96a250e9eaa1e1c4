// GetMenuText: the fixed help texts that the wizards and set-up windows show in their
// instruction boxes, by number.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// The instruction boxes hold at most this many characters; no text is longer.
constexpr std::size_t kMenuTextMaxLength = 2500;

// Help text number `n`: plain ASCII (a subset of Windows-1252) with "\r\n" between
// paragraphs; empty for a number without text.
std::string GetMenuText(int n);

}  // namespace qv
