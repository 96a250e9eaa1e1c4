// The header of a news article, or of a forum message or mail written in the same layout, read
// from a reader's line queue: its kind, the newsgroup that becomes its target database, the
// numbers of the article and of the article it answers with both message ids staged in TID,
// the header fields of the staged message, where the body begins, and the plain part of a
// multipart article.
//
// The message ids staged in TID let the import thread the articles: each temporary number is
// mapped to the article that carries the same id. Every id and every reference takes the next
// number of the run's id counter.
//
// Line numbers count from 1, as in the readers' line queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qv {

// The header fields that the news-store readers meet apart from an article's text (in the
// store's index record before it); fields missing from the text are taken from here.
struct CachedHeader {
    std::string messageId;   // 60
    std::string subject;     // 50
    std::string sender;      // 100
    std::string references;  // 400: the id of the article answered, from its last "<" on
    std::string newsgroups;  // 100
    void clear() { *this = {}; }
};

// What ParseNewsHeader tells of a message.
struct NewsHeader {
    std::uint8_t kind = 0;      // 0 refused (HTML only), else kKindForum, kKindMail, kKindNewsgroup
    std::size_t bodyStart = 1;  // the first body line (one past the queue when there is none)
    std::int64_t lines = 0;     // the "Lines:" count, 0 without one
};

// Reads the header from line `first` of `queue` into `message` (cleared by the caller) and
// stages the TID pairs of its message id and its reference. `cached` is the news store's
// cached header, or null for the text formats; given, the message starts as a newsgroup article
// and takes what its text lacks from it. Newsgroup articles get their group in forDescription
// (as PickNewsgroup chooses among the run's databases), the receiver "Unknown" when they answer
// another article and "All" otherwise. A mail or forum header ends at its first blank line
// once sender, date and subject or a receiver have been seen; a blank line before them goes on
// only into further header lines. When they never all come, or a line of text that is no
// header line follows such a blank line, the header ends at the first blank line after the
// last of them that came (or at its first blank line), so that the body is never taken for
// header, whatever header-like lines it holds. Returns kind 0 for an HTML-only message, whose
// fields are then of no use.
NewsHeader ParseNewsHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                           const CachedHeader* cached, std::size_t first);

// The id that a References or In-Reply-To value names last: its last word (words separated by
// blanks and tabs), cut to 60 characters.
std::string LastReference(std::string_view value);

}  // namespace qv
