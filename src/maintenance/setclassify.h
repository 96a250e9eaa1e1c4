// TOPICMSG: attaches one topic to, or removes it from, every message of a message set of the
// active database, the sets being those of the export and the print (exportscope.h), walked by
// the same keys in the same order and named by the same codes.
//
// Codes 2-19 in pairs: 2/3 the current message, 4/5 its thread (mail: its partner), 6/7 the
// sender, 8/9 the receiver, 10/11 the section, 12/13 the whole database, 14/15 the browse's
// key word, 16/17 its topic, 18/19 the search result; the even code attaches, the odd removes.
//
// The job, stepped by its progress window:
//   set up   SIndex locked (5 seconds' wait) and in stream mode, the current message read and
//            the walk positioned; a lock that cannot be had or a missing current message ends
//            the call here, nothing written and no window shown
//   walking  each tick reads the next entry and handles its message: filtered out by the date
//            range, or the SIndex row added (attach, when missing) or deleted (remove, when
//            there); SIndex is flushed and streamed again once more than 300 messages wait
//            and a second has passed since the last flush (a flush is a commit to disk)
//   ended    the walk's end, Abort or the close box: SIndex flushed and unlocked
// A message counts as classified only once its row is written: a write that fails, or one that
// a failed flush lost, is counted as not classified, and one message at the end says how many.
// COD.COUNT is left alone; the topics list recounts when it opens.
#pragma once

#include <QElapsedTimer>
#include <cstdint>

#include "core/exportscope.h"

namespace qv {

class SetClassifyJob {
public:
    enum class Setup { Ready, NoMessage, Locked };

    // Needs the caller's data files open (MsgNmbr or Mail, Threads, MasIdx, Search, SIndex).
    Setup start(int code, std::uint32_t current, int kind, std::uint32_t topic, std::int32_t to,
                std::int32_t from, bool filter);
    // Handles one entry of the walk; false when the walk is over.
    bool tick();
    // Flushes and unlocks SIndex; what the last flush lost counts as not classified.
    void finish();

    long classified() const { return classified_; }
    long filtered() const { return filtered_; }
    long failed() const { return failed_; }

private:
    void handle();
    void flush();

    ExportScope scope_;
    int kind_ = 1;
    bool attach_ = true;
    std::uint32_t topic_ = 0;
    std::int32_t from_ = 0, to_ = 0;
    bool filter_ = false;
    bool locked_ = false;
    long classified_ = 0, filtered_ = 0, failed_ = 0;
    long sinceFlush_ = 0;    // messages handled since the last flush
    long writtenSince_ = 0;  // rows written since then, lost when the flush fails
    QElapsedTimer sinceFlushTimer_;
};

// Runs the job with its progress window " Classifying .." on the caller's turn and returns when
// the window has closed. `filter` not 0 leaves out messages dated outside from..to.
void TOPICMSG(int code, std::uint32_t current, int kind, std::uint32_t topic, std::int32_t to,
              std::int32_t from, int filter = 0);

}  // namespace qv
