// The walk of the Standard Search: the next message, in the order the browse's view shows, whose
// subject, or subject and body, holds FindString. For the mail browse the subject is the mail's
// own; for the forum and newsgroup browse it is the heading of the message's thread.
//
// The walk reads the view's own file by the view's key (Mail or MsgNmbr, or the link file of
// the key-word, topic and search-result views), one batch per timer tick of the find window,
// and keeps its place between ticks and between hits, so that the next press of Next goes on
// after the last hit. It ends where the view's limit ends (a thread, section, person, word,
// topic, partner; in the forum date view the date range) or at the end of the file; the window
// then tells
// the browse that nothing moved.
//
//   state 1 idle      after reset, a hit or the end; the files stand at the walk's place
//   state 2 searching begin() -> step() ticks until step() returns Hit or Ended
//
// The files (Mail or MsgNmbr and Threads; MsgText, MasIdx, SIndex, Search) must be open. It
// writes the
// globals the browse reads: ShowMsgId (the message tested last), FindString (upper-cased in
// place while FindMatchCase is 0) and FindRestarted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/browsecontext.h"

namespace qv {

class DataFile;

class StandardSearch {
public:
    enum class Result { Going, Hit, Ended };

    StandardSearch();

    int searchChoice = 1;   // 1 subject and body, 2 subject only
    int startAt = 1;        // 1 newest (the view's order forwards), 2 oldest (backwards)
    std::int32_t from, to;  // the date range, standard day numbers; all dates at first

    // Goes to the start of the range of `context`'s view and keeps the context.
    void reset(const MsgBrowseContext& context);
    void reset(const MailBrowseContext& context);
    // A press of Next with the browse showing `context`: starts again at the start of the
    // range after an end or when the browse's view changed, then searches (state 2).
    void begin(const MsgBrowseContext& context);
    void begin(const MailBrowseContext& context);
    // One timer tick: at most `batch` + 1 records. Hit leaves ShowMsgId on the hit's message
    // and the walk on it; Ended goes back to the start of the range (idle both).
    Result step(int batch);

    bool searching() const { return state_ == 2; }
    bool ended() const { return ended_; }
    int hitKind() const { return hitKind_; }  // 1 subject, 2 body, 0 none
    std::uint64_t examined() const { return examined_; }

    // What one view walks: its file and key, the key components its limit fixes, the limit's
    // values and test, and for a link view the link's message.
    struct Scope {
        bool mail = false;
        int view = 0;
        std::uint32_t currentId = 0;
        DataFile* file = nullptr;
        int key = -1;
        int parts = 0;
        std::function<void()> putLimit;       // into the cleared buffer of `file`
        std::function<bool()> inLimit;        // of the record just read; empty: no limit
        std::function<std::uint32_t()> link;  // the message a link names; empty: direct
        bool fromCurrent = false;             // search results: from the current message
        bool dateWalk = false;                // the forum date view: the range is the limit
    };

private:
    void reset(Scope scope);
    void begin(Scope scope);
    bool position();
    bool read(bool tickStart);
    bool inLimit() const;
    bool test();
    bool readText(std::uint32_t id);

    Scope scope_;
    int state_ = 1;
    bool ended_ = false;
    bool positioned_ = false;
    std::string resume_;  // the position of the record the walk stands on
    int hitKind_ = 0;
    std::uint64_t examined_ = 0;
    std::string subject_, body_;
    // The walk of MsgText beside the messages within a tick (readText): not yet placed, on a
    // text in the buffer, past the last text, or not used.
    enum class TextWalk { Unplaced, On, Ended, Off } textWalk_ = TextWalk::Unplaced;
    std::unordered_map<std::uint32_t, std::optional<std::string>> headings_;  // of this tick
};

}  // namespace qv
