// The word definition and the word-cutting rule (see wordchars.h).
#include "wordindex/wordchars.h"

#include <algorithm>
#include <initializer_list>

#include "dictionary/dictionary.h"

namespace qv {

namespace {

using Table = std::array<std::uint8_t, 256>;

struct CodeRange {
    int first, last;
};

void setCodes(Table& table, std::initializer_list<CodeRange> ranges, std::uint8_t value) {
    for (const CodeRange& r : ranges)
        for (int c = r.first; c <= r.last; ++c) table[c] = value;
}

// Controls, blank, punctuation and symbols, and the typographic marks of Windows-1252.
constexpr std::initializer_list<CodeRange> kNotAtEdge = {
    {0, 47},    {58, 64},   {91, 91},   {93, 93},   {95, 96},
    {123, 126}, {133, 135}, {145, 148}, {160, 160}, {180, 180}};
// The same without the full stop, colon, underscore, tilde and the four quotes 145-148, which
// may stand inside a word (U.S.A, 12:30, file_name).
constexpr std::initializer_list<CodeRange> kNotInside = {
    {0, 45},  {47, 47},   {59, 64},   {91, 91},   {93, 93},
    {96, 96}, {123, 125}, {133, 135}, {160, 160}, {180, 180}};

constexpr char kWildOne = '?';
constexpr char kWildMany = '*';

// Image byte `offset` of the stored word definition.
std::uint8_t& imageByte(std::size_t offset) {
    static_assert(kWordDefImageSize == 4 * 256);
    Table* const tables[] = {&IsJunkHash, &StartWordHash, &InWordHash, &EndWordHash};
    return (*tables[offset / 256])[offset % 256];
}

bool sliceBounds(int slot, std::size_t& first, std::size_t& last) {
    if (slot < 1 || slot > kWordDefSlots) return false;
    first = static_cast<std::size_t>(slot - 1) * kWordDefSliceSize;
    last = std::min(first + kWordDefSliceSize, kWordDefImageSize);
    return true;
}

// The text a position service cuts: at most `textSize` characters, trailing blanks removed.
std::string_view positionText(std::int32_t textSize, std::string_view text) {
    if (textSize <= 0) return {};
    return clip(text.substr(0, static_cast<std::size_t>(textSize)));
}

template <typename Matches>
void buildPositions(TextHitQueue& queue, std::string_view text, Matches matches) {
    queue.clear();
    WordCutter cutter(text);
    while (cutter.next())
        if (matches(cutter.word()))
            queue.push_back({static_cast<std::int32_t>(cutter.start()),
                             static_cast<std::int32_t>(cutter.end())});
}

}  // namespace

void DefaultWordDefinition() {
    setCodes(StartWordHash, kNotAtEdge, 1);
    setCodes(EndWordHash, kNotAtEdge, 1);
    setCodes(InWordHash, kNotInside, 1);
    // Classes of the junk test: digits and signs, marks of times and hexadecimal numbers
    // (12:30, 0X1F, AM, PM), and the letters that make hexadecimal digits.
    setCodes(IsJunkHash, {{48, 57}, {43, 43}, {45, 46}}, 1);
    setCodes(IsJunkHash,
             {{58, 58},
              {77, 77},
              {80, 80},
              {88, 88},
              {91, 91},
              {93, 93},
              {135, 135},
              {160, 160},
              {163, 163},
              {180, 180}},
             2);
    setCodes(IsJunkHash, {{65, 70}, {72, 72}}, 3);
}

void ResetWordDefinition() {
    StartWordHash.fill(0);
    InWordHash.fill(0);
    EndWordHash.fill(0);
    IsJunkHash.fill(0);
    DefaultWordDefinition();
}

void WordDefSliceToField(int slot, std::uint8_t* field) {
    std::size_t first, last;
    if (!sliceBounds(slot, first, last)) return;
    for (std::size_t o = first; o < last; ++o) field[o - first] = imageByte(o);
}

void WordDefSliceFromField(int slot, const std::uint8_t* field) {
    std::size_t first, last;
    if (!sliceBounds(slot, first, last)) return;
    // The stored junk classes are never read back: nothing in the system may change them.
    for (std::size_t o = std::max<std::size_t>(first, 256); o < last; ++o)
        imageByte(o) = field[o - first];
}

bool SameWord(std::string_view word, std::string_view searchWord) {
    word = clip(word);
    searchWord = clip(searchWord);
    if (word.size() != searchWord.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (upperByte(static_cast<unsigned char>(word[k])) !=
            upperByte(static_cast<unsigned char>(searchWord[k])))
            return false;
    return true;
}

const std::array<unsigned char, 256>& UpperCaseMap() {
    return upperTable();
}

bool WordCutter::skipped(unsigned char c) const {
    return StartWordHash[c] != 0 && !(wildcards_ && (c == kWildOne || c == kWildMany));
}

bool WordCutter::endsBefore(unsigned char c) const {
    return InWordHash[c] != 0 && !(wildcards_ && (c == kWildOne || c == kWildMany));
}

bool WordCutter::trimmed(unsigned char c) const {
    return EndWordHash[c] != 0 && !(wildcards_ && (c == kWildOne || c == kWildMany));
}

bool WordCutter::next() {
    const std::size_t n = text_.size();
    std::size_t i = next_;
    while (i <= n) {
        while (i <= n && skipped(at(i))) ++i;
        if (i > n) break;
        // The first character is never tested against InWordHash: it was allowed to begin.
        std::size_t j = i + 1;
        unsigned char prev = at(i);
        while (j <= n) {
            const unsigned char c = at(j);
            if (c == '.' && prev == '.') {  // two full stops end the word before the first
                j -= 2;
                break;
            }
            prev = c;
            if (endsBefore(c)) {
                --j;
                break;
            }
            ++j;
        }
        if (j > n) j = n;
        while (j >= i && trimmed(at(j))) --j;
        if (j < i) {  // nothing left after trimming: go on one character later
            ++i;
            continue;
        }
        start_ = i;
        end_ = j;
        next_ = j + 1;
        return true;
    }
    next_ = n + 1;
    return false;
}

bool IsIndexWord(std::string_view word, bool indexNumbers) {
    const std::size_t length = word.size();
    if (length < 2 || length > 39) return false;
    if (static_cast<unsigned char>(word[0]) == kCircumflex) return false;
    bool noClass2 = true, allClass3 = true;
    for (std::size_t k = 0; k < length; ++k) {
        const std::uint8_t cls = IsJunkHash[upperByte(static_cast<unsigned char>(word[k]))];
        if (cls == 0) return true;  // one ordinary character makes it a word
        if (cls != 3) allClass3 = false;
        if (k == 0 && cls == 1 && !indexNumbers) return false;
        if (cls == 2) noClass2 = false;
    }
    if (!noClass2) return false;
    // Without numbers only words of hexadecimal letters pass (FACE, DECADE); with numbers a
    // word of digits, signs and such letters passes up to 4 characters (1996, FACE, not 12345).
    return indexNumbers ? length <= 4 : allClass3;
}

void BUILDWORDPOSQ(TextHitQueue& queue, std::int32_t textSize, std::string_view text,
                   std::string_view searchWord) {
    buildPositions(queue, positionText(textSize, text),
                   [searchWord](std::string_view word) { return SameWord(word, searchWord); });
}

void BUILDWORDPOSQ1(TextHitQueue& queue, std::int32_t textSize, std::string_view text,
                    const SearchWordQueue& words) {
    buildPositions(queue, positionText(textSize, text), [&words](std::string_view word) {
        return std::any_of(words.begin(), words.end(),
                           [word](const FixedString<40>& w) { return SameWord(word, w.raw()); });
    });
}

}  // namespace qv
