// The phrase matcher (see phrasematcher.h).
#include "browse/phrasematcher.h"

#include <algorithm>

namespace qv {

// Caps `length` at the text's size and leaves the matching to FindPhrase(); a zero or negative
// `length` just empties the queue.
void PARCESTRING(TextHitQueue& queue, std::int32_t length, std::string_view text,
                 const TypedWordQueue& phrase) {
    queue.clear();
    if (length <= 0) return;
    const std::size_t n = std::min(static_cast<std::size_t>(length), text.size());
    FindPhrase(clip(text.substr(0, n)), phrase, &queue);
}

}  // namespace qv
