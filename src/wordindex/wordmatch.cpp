// The matchers of the word lookup (see wordmatch.h).
#include "wordindex/wordmatch.h"

#include <algorithm>

#include "runtime/bytestring.h"

namespace qv {

namespace {

// The sound digit of A to Z.
constexpr char kSoundDigits[] = "01230120022455012623010202";

bool isCapital(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
// Callers test isCapital() first; another byte would index outside the 26 digits.
char digitOf(unsigned char capital) {
    return kSoundDigits[capital - 'A'];
}
// Unsigned, so that bytes above 127 can index the case map and the skip table.
unsigned char at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

}  // namespace

// Keeps the first letter and appends the digits of the rest, neither padded nor cut to a length.
// ROBERT gives R163: O and E have digit 0 and are dropped. A character other than A to Z after the
// first gives an empty code, which SoundexMatch() never finds, so the word must come in upper
// case.
std::string SoundexCode(std::string_view word) {
    word = clip(word);
    if (word.empty()) return {};
    std::string code(1, word[0]);
    char last = 0;
    for (std::size_t p = 1; p < word.size(); ++p) {
        if (!isCapital(at(word, p))) return {};
        const char d = digitOf(at(word, p));
        // last survives the dropped letters, so equal digits merge even across a vowel: BANANA
        // gives B5, not B55. It starts at 0 so that the first letter's own digit does not suppress
        // the second's.
        if (d != '0' && d != last) code += d, last = d;
    }
    return code;
}

// Returns the 1-based start of a word whose code begins with the search code, or 0. The digits are
// worked out while reading, by the same merging as in SoundexCode(), and the search stops once the
// code is used up, so R1 already matches ROBERT at its B.
std::int32_t SoundexMatch(std::string_view code, std::string_view text, const CaseMap& map) {
    text = clip(text);
    const std::size_t m = code.size(), n = text.size();
    // Each code character uses up at least one character of text, so a shorter text cannot match.
    if (m == 0 || n < m) return 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char first = map[at(text, i)];
        if (!isCapital(first)) {
            ++i;
            continue;
        }
        if (first != static_cast<unsigned char>(code[0])) {
            // Another word: past its characters from "0" up and the one that ends it.
            for (++i; i < n && at(text, i) >= 48; ++i) {
            }
            ++i;
            continue;
        }
        const std::size_t start = i;
        if (m == 1) return static_cast<std::int32_t>(start + 1);
        std::size_t k = 1;
        char last = 0;
        for (++i;; ++i) {
            if (i >= n || at(text, i) <= 48 || !isCapital(map[at(text, i)])) {
                ++i;  // the word's code ended short of the search code
                break;
            }
            const char d = digitOf(map[at(text, i)]);
            if (d == '0' || d == last) continue;
            if (d != code[k]) {
                ++i;
                break;
            }
            last = d;
            if (++k == m) return static_cast<std::int32_t>(start + 1);
        }
    }
    return 0;
}

// Fills a table of edit differences one text character at a time and returns the 1-based start of
// the first match to end with at most k differences, or 0. Without exactCase only the text is
// folded, so the pattern must already be in the map's case. A nonzero wordEnd demands that the
// match end at the text's end or before a character below that value.
std::int32_t ApproxMatch(std::string_view pattern, std::string_view text, unsigned char wordEnd,
                         bool exactCase, int k, const CaseMap& map) {
    text = clip(text);
    const std::size_t m = pattern.size(), n = text.size();
    if (m < 2 || m > kMaxApproxPattern || n < m) return 0;
    // Differences and start offsets, the previous column and the current one.
    std::array<std::int32_t, kMaxApproxPattern + 1> d0, d1, s0, s1;
    // Before any text is read, i pattern characters are i differences away.
    for (std::size_t i = 0; i <= m; ++i) d0[i] = static_cast<std::int32_t>(i), s0[i] = 1;
    auto* prevD = &d0;
    auto* curD = &d1;
    auto* prevS = &s0;
    auto* curS = &s1;
    for (std::size_t j = 1; j <= n; ++j) {
        const unsigned char c = exactCase ? at(text, j - 1) : map[at(text, j - 1)];
        auto& D = *curD;
        auto& S = *curS;
        const auto& Dp = *prevD;
        const auto& Sp = *prevS;
        // Zero differences for an empty pattern at every column lets a match begin anywhere in the
        // text.
        D[0] = 0;
        for (std::size_t i = 1; i <= m; ++i) {
            const std::int32_t change = Dp[i - 1] + (at(pattern, i - 1) == c ? 0 : 1);
            D[i] = std::min({change, Dp[i] + 1, D[i - 1] + 1});
        }
        // S holds the start relative to the current column j, so each step to a new column
        // subtracts 1. For AB in XAB with k = 0, the B at j = 3 gives S[2] = -1 and the result 3 -
        // 1 = 2.
        S[1] = 0;
        for (std::size_t i = 2; i <= m; ++i) {
            if (Dp[i - 1] < D[i])
                S[i] = Sp[i - 1] - 1;
            else if (D[i - 1] < D[i])
                S[i] = S[i - 1];
            else if (Dp[i] < D[i])
                S[i] = Sp[i] - 1;
            else
                S[i] = Sp[i - 1] - 1;
        }
        if (D[m] <= k && (wordEnd == 0 || j == n || at(text, j) < wordEnd)) {
            // A match is never 0, whatever the offsets say.
            return std::max<std::int32_t>(1, static_cast<std::int32_t>(j) + S[m]);
        }
        std::swap(prevD, curD);
        std::swap(prevS, curS);
    }
    return 0;
}

// Compares each window from its last character backwards and returns the 1-based start of the
// first accepted match, or 0. A "?" in the pattern fits any character. With check, a word's edge
// is an end of the text or a character below 32; a blank is not an edge.
std::int32_t PatternFind(std::string_view pattern, std::string_view text, unsigned char check) {
    text = clip(text);
    const std::size_t m = pattern.size(), n = text.size();
    if (m == 0 || n < m) return 0;
    // Each character's distance from its last place to the pattern's end (1 for the last).
    std::array<std::uint16_t, 256> skip{};
    std::size_t lastWildcard = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        skip[at(pattern, i - 1)] = static_cast<std::uint16_t>(m - i + 1);
        if (pattern[i - 1] == '?') lastWildcard = i;
    }
    // A "?" stands for every character, so no shift may carry a window past the place where
    // it would lie under the mismatching character.
    if (lastWildcard != 0) {
        // For A?C this is 2, so A's distance drops from 3 to 2 and characters not in the pattern
        // get 2 instead of 0.
        const auto wild = static_cast<std::uint16_t>(m - lastWildcard + 1);
        for (std::uint16_t& t : skip)
            if (t == 0 || t > wild) t = wild;
    }
    const std::size_t lastStart = n - m + 1;
    std::size_t s = 1;
    while (s <= lastStart) {
        std::size_t i = m;
        while (i >= 1 && (pattern[i - 1] == '?' || pattern[i - 1] == text[s + i - 2])) --i;
        if (i == 0) {
            const bool endsWord = s + m - 1 == n || at(text, s + m - 1) < 32;
            const bool startsWord = s == 1 || at(text, s - 2) < 32;
            const bool accepted = check == kCheckEnds    ? endsWord
                                  : check == kCheckAlone ? startsWord && endsWord
                                                         : true;
            if (accepted) return static_cast<std::int32_t>(s);
            // A match refused for its edges moves the window by one only, as the next may overlap
            // it.
            ++s;
            continue;
        }
        const std::size_t t = skip[at(text, s + i - 2)];
        if (t == 0)
            s += i;  // past the mismatching character, which the pattern does not hold
        else
            s += t + i >= m + 2 ? t + i - m - 1 : 1;
    }
    return 0;
}

// Splits at each "*" and drops empty pieces; only a piece that starts the search word is anchored.
// AB*CD gives AB anchored and CD free, *CD gives CD free. No "*" gives an empty list.
std::vector<PatternPiece> CutPattern(std::string_view searchWord) {
    std::vector<PatternPiece> pieces;
    if (searchWord.find('*') == std::string_view::npos) return pieces;
    std::size_t from = 0;
    while (from <= searchWord.size() && pieces.size() < kMaxPatternPieces) {
        std::size_t star = searchWord.find('*', from);
        if (star == std::string_view::npos) star = searchWord.size();
        if (star > from)
            pieces.push_back({std::string(searchWord.substr(from, star - from)), from == 0});
        from = star + 1;
    }
    return pieces;
}

// The pieces must occur in order without overlapping, each searched for after the end of the one
// before. WO*D on "WORLD " takes WO at 1, then D in the remaining "RLD ". An empty list matches
// nothing.
bool MatchAnyPattern(const std::vector<PatternPiece>& pieces, std::string_view field,
                     bool wholeWord) {
    std::size_t p = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string& piece = pieces[k].text;
        std::int32_t found = 0;
        // The field is cut to the piece's own length, so an anchored piece can only match right at
        // p.
        if (pieces[k].anchored)
            found = PatternFind(piece, field.substr(p, piece.size()), kCheckAnywhere);
        else
            found = PatternFind(piece, field.substr(p),
                                wholeWord && k + 1 == pieces.size() ? kCheckEnds : kCheckAnywhere);
        if (found == 0) return false;
        p += static_cast<std::size_t>(found) - 1 + piece.size();
        if (p >= field.size()) return false;
    }
    return !pieces.empty();
}

}  // namespace qv
