// The phrase filter of a phrase search: the index evaluation returns the messages that hold all
// the words of the phrase somewhere; this keeps those in whose subject or body the words stand
// one right after another, in the typed order, by the phrase rule of phrase.h.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/datafile.h"
#include "wordindex/searchargs.h"

namespace qv {

// Removes from `hits` every message whose subject and body do not hold the phrase `words`.
// `kind`: 1 forum and 3 newsgroup (the subject is the thread's heading; MsgNmbr and Threads
// must be open, as the calling browse holds them), 2 mail (the mail's subject); any other kind
// holds no phrase. A hit without a message text goes; a forum hit without its header stays
// untested. Opens MsgText (and Mail) itself. Shows "No documents contain the phrase." when no
// hit is left.
// `lists`, one per word of the phrase in its order, are the word index's lists of those words
// with their positions (DataFile::list): the hits whose positions they hold are answered
// without reading their texts. Empty: every hit's texts are read.
void PhraseFilter(const TypedWordQueue& words, SearchHitQueue& hits, std::int32_t kind,
                  const std::vector<const KeyList*>& lists = {});

}  // namespace qv
