// The Standard Search's text scan (see findhits.h): one Horspool pass over the text.
#include "browse/findhits.h"

#include <array>
#include <string>

#include "browse/browseservices.h"
#include "core/aisinb.h"
#include "runtime/bytestring.h"

namespace qv {

// Collects every place where the search text occurs under the case and whole-word options,
// overlapping ones included, as pairs of 1-based first and last positions, and returns their
// number.
std::int32_t FindHitPositions(TextHitQueue& queue, std::string_view searchText,
                              std::string_view text) {
    queue.clear();
    const std::string_view pattern = clip(searchText);
    const std::string_view original = clip(text);
    const std::size_t m = pattern.size(), n = original.size();
    if (m == 0 || m > n) return 0;
    std::string folded;
    // Just the text is folded, so without case matching the search text must already be in upper
    // case.
    if (FindMatchCase == 0) folded = upper(original);
    const std::string_view t = FindMatchCase == 0 ? std::string_view(folded) : original;
    auto at = [&t](std::size_t pos) { return static_cast<unsigned char>(t[pos - 1]); };

    // Each character's distance from its last place before the end of the search text.
    std::array<std::size_t, 256> skip;
    skip.fill(m);
    // The last character is left out, so no skip is 0. ANNA gives A 3, N 1 and others 4; in
    // ANNANNA the hit ending at 4 skips 3 to the next at 7.
    for (std::size_t i = 1; i < m; ++i) skip[static_cast<unsigned char>(pattern[i - 1])] = m - i;

    const WordClass wordClass = wordClassOf(pattern);
    auto joined = [&](std::size_t pos) {
        return isWordChar(wordClass, static_cast<unsigned char>(original[pos - 1]));
    };
    const unsigned char last = static_cast<unsigned char>(pattern[m - 1]);
    for (std::size_t p = m; p <= n; p += skip[at(p)]) {
        if (at(p) != last || t.compare(p - m, m, pattern) != 0) continue;
        // The tests p > m and p < n keep the look at both neighbours inside the text, whose edges
        // count as word ends.
        if (FindWholeWord != 0 && ((p > m && joined(p - m)) || (p < n && joined(p + 1)))) continue;
        queue.push_back({static_cast<std::int32_t>(p - m + 1), static_cast<std::int32_t>(p)});
    }
    return static_cast<std::int32_t>(queue.size());
}

}  // namespace qv
