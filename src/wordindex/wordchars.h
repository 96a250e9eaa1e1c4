// The word definition: the built-in contents of the four word-character tables, their stored
// slices, the one word-cutting rule, the indexer's index-word test, and the two position
// services with which the browses mark words in a message text.
//
// The tables are the dictionary's globals `StartWordHash`, `InWordHash`, `EndWordHash` (non-zero:
// the character cannot begin a word / ends the word before it / is trimmed off a word's end) and
// `IsJunkHash` (class 0-3 for the index-word test). Everything that cuts text into words uses
// `WordCutter`, so a word found through the index is always found, and marked, in the text.
// The tables are read without a lock: a cut may see a change made by the set-up wizard halfway
// through a text, and still ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/bytestring.h"

namespace qv {

constexpr unsigned char kCircumflex = 94;       // the indexer marks it as unable to begin a word
constexpr int kWordDefSlots = 6;                // Control records 11 to 16 hold slots 1 to 6
constexpr std::size_t kWordDefSliceSize = 200;  // the value area CTL.CTLFIELD of one record
constexpr std::size_t kWordDefImageSize = 1024;

// Sets the listed default entries of the four tables. Entries it does not list are left as
// they are, so the result is exactly the defaults only on zeroed tables.
void DefaultWordDefinition();
// Zeroes the four tables, then sets the defaults: the fall-back when a stored slot is unreadable.
void ResetWordDefinition();

// The stored image is IsJunkHash, StartWordHash, InWordHash, EndWordHash in that order, cut
// into slots of 200 bytes (slot 6 holds only the last 24). `field` is a 200-byte value area.
// Copies the current tables' slice of `slot` into the front of `field`; the rest of the area
// (bytes 24-199 of slot 6) is not touched. A slot outside 1-6 does nothing.
void WordDefSliceToField(int slot, std::uint8_t* field);
// Copies a stored slice back into the tables, except the IsJunkHash part, which always keeps
// its built-in classes. A slot outside 1-6 does nothing.
void WordDefSliceFromField(int slot, const std::uint8_t* field);

// Entry c is the upper-case form of code c: the same folding as the cutting rule, the NOCASE
// keys and every comparison of stored words. Valid for the whole run.
const std::array<unsigned char, 256>& UpperCaseMap();

// Whether a cut word equals a search word: both folded by UpperCaseMap, trailing blanks of
// either not counting (so a word longer than a 40-character search word never equals it).
bool SameWord(std::string_view word, std::string_view searchWord);

// Which characters count as word characters when text is cut.
enum class WordChars {
    Tables,     // the three tables as they stand
    Wildcards,  // as Tables, but "?" and "*" are never skipped, never end or are trimmed off a word
};

// Cuts a text into words by the word-cutting rule, one forward pass, without allocating.
// Positions are 1-based and inclusive, counted in the text given; the caller removes trailing
// blanks first where its rule says so. The text must outlive the cutter.
class WordCutter {
public:
    explicit WordCutter(std::string_view text, WordChars chars = WordChars::Tables)
        : text_(text), wildcards_(chars == WordChars::Wildcards) {}
    // Moves to the next word; false when the text holds no more.
    bool next();
    std::size_t start() const { return start_; }
    std::size_t end() const { return end_; }
    // The word as it stands in the text, not upper-cased.
    std::string_view word() const { return text_.substr(start_ - 1, end_ - start_ + 1); }

private:
    bool skipped(unsigned char c) const;
    bool endsBefore(unsigned char c) const;
    bool trimmed(unsigned char c) const;
    unsigned char at(std::size_t pos) const { return static_cast<unsigned char>(text_[pos - 1]); }

    std::string_view text_;
    bool wildcards_;
    std::size_t next_ = 1;  // where the search for the next word begins
    std::size_t start_ = 0, end_ = 0;
};

// The indexer's test of one cut word (any case; it is tested upper-cased): 2 to 39 characters,
// not beginning with the circumflex, and passing the junk test of IsJunkHash. `indexNumbers` is
// the Index Numbers option of the word-search settings.
bool IsIndexWord(std::string_view word, bool indexNumbers);

// One word position in a text, 1-based and inclusive. The original's queues become vectors;
// entries stay in ascending order of HitStart.
struct TextHit {
    std::int32_t HitStart;
    std::int32_t HitEnd;
};
using TextHitQueue = std::vector<TextHit>;
// The professional search's words to mark, upper case, 40 characters each.
using SearchWordQueue = std::vector<FixedString<40>>;

// Empties `queue`, then adds the position of every word in the first `textSize` characters of
// `text` (trailing blanks removed) that equals `searchWord` without regard to case; trailing
// blanks of either side do not count. The browses pass 64000 and the message-text memo.
void BUILDWORDPOSQ(TextHitQueue& queue, std::int32_t textSize, std::string_view text,
                   std::string_view searchWord);
// As BUILDWORDPOSQ, with a word added when it equals any entry of `words`; each word of the
// text gives at most one entry. A word longer than 40 characters never matches.
void BUILDWORDPOSQ1(TextHitQueue& queue, std::int32_t textSize, std::string_view text,
                    const SearchWordQueue& words);

}  // namespace qv
