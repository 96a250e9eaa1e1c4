// Fixed-width strings and the single-byte case table (see bytestring.h).
#include "runtime/bytestring.h"

#include <algorithm>
#include <cstring>

namespace qv {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(upperByte(static_cast<unsigned char>(c)));
    return out;
}

// The result points into the caller's bytes and must not outlive them; blanks alone give an empty
// view.
std::string_view clip(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return text.substr(0, n);
}

int compareClipped(std::string_view a, std::string_view b) {
    a = clip(a);
    b = clip(b);
    const std::size_t n = std::min(a.size(), b.size());
    // memcmp takes bytes as unsigned, so 0xE9 sorts after 'z'; an empty view may hold a null
    // pointer, hence the test of n.
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void assignFixed(char* area, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(width, text.size());
    // memmove, because text may overlap the area, as when a field is assigned its own clipped
    // view.
    if (n) std::memmove(area, text.data(), n);
    if (width > n) std::memset(area + n, ' ', width - n);
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    // Byte for byte, so the length stays: 0x9F becomes 0xFF.
    for (char& c : out) c = static_cast<char>(lowerByte(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace qv
