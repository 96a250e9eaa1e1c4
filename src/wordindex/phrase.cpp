// The phrase rule (see phrase.h).
#include "wordindex/phrase.h"

namespace qv {

namespace {

// Cuts words from a position on, with positions counted in the whole text.
class CutterFrom {
public:
    CutterFrom(std::string_view text, std::size_t from)
        : base_(from - 1), cutter_(text.substr(from - 1)) {}
    bool next() { return cutter_.next(); }
    std::size_t start() const { return base_ + cutter_.start(); }
    std::size_t end() const { return base_ + cutter_.end(); }
    std::string_view word() const { return cutter_.word(); }

private:
    std::size_t base_;
    WordCutter cutter_;
};

}  // namespace

std::size_t FindPhrase(std::string_view text, const TypedWordQueue& phrase, TextHitQueue* hits) {
    if (phrase.empty() || text.empty()) return 0;
    std::size_t found = 0;
    std::size_t matched = 0;                   // phrase words matched so far
    std::size_t placeStart = 0, firstEnd = 0;  // the partial match's first word
    CutterFrom cutter(text, 1);
    while (cutter.next()) {
        if (SameWord(cutter.word(), phrase[matched].word.raw())) {
            if (matched == 0) placeStart = cutter.start(), firstEnd = cutter.end();
            if (++matched < phrase.size()) continue;
            ++found;
            if (hits == nullptr) return found;
            hits->push_back(
                {static_cast<std::int32_t>(placeStart), static_cast<std::int32_t>(cutter.end())});
            matched = 0;
        } else if (matched > 0) {
            // The phrase may begin at any word of the broken match after its first, the
            // breaking word included: cut again from behind the first.
            matched = 0;
            cutter = CutterFrom(text, firstEnd + 1);
        }
    }
    return found;
}

bool PhraseInText(std::string_view text, const TypedWordQueue& phrase) {
    return FindPhrase(text, phrase, nullptr) > 0;
}

}  // namespace qv
