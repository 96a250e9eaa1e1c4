// The substring search with a whole-word option (see aisinb.h).
#include "core/aisinb.h"

#include "runtime/bytestring.h"

namespace qv {

namespace {

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

WordClass wordClassOf(std::string_view pattern) {
    const std::string_view p = clip(pattern);
    std::size_t i = 0;
    if (i < p.size() && (p[i] == '+' || p[i] == '-')) ++i;
    bool digit = false, point = false;
    for (; i < p.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (isDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return WordClass::Text;
        }
    }
    return digit ? WordClass::Number : WordClass::Text;
}

bool isWordChar(WordClass wordClass, unsigned char c) {
    if (isDigit(c)) return true;
    if (wordClass == WordClass::Number) return false;
    // All ten digits count for text patterns: with only some of them a whole-word hit would
    // depend on which digit follows the word.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 128 && c <= 133);
}

int AISINB(std::uint8_t flag, std::string_view text, std::string_view pattern) {
    const std::string_view t = clip(text);
    const std::string_view p = clip(pattern);
    if (p.empty()) return 0;
    const WordClass wordClass = wordClassOf(p);
    for (std::size_t at = t.find(p); at != std::string_view::npos; at = t.find(p, at + 1)) {
        if (flag == 0) return static_cast<int>(at + 1);
        const std::size_t end = at + p.size();
        const bool joinedBefore =
            at > 0 && isWordChar(wordClass, static_cast<unsigned char>(t[at - 1]));
        const bool joinedAfter =
            end < t.size() && isWordChar(wordClass, static_cast<unsigned char>(t[end]));
        if (!joinedBefore && !joinedAfter) return static_cast<int>(at + 1);
    }
    return 0;
}

}  // namespace qv
