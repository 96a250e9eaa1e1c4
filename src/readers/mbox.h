// The mailbox reader: text files in which mail messages simply follow one another, each with
// its Internet header block ("Unix Mail", "Becky Mail", "Agent Mail"). Lines end in CR LF or
// in LF alone, as Unix files have them.
//
// One convert call converts one message: its header block up to the first blank line, then
// body lines up to the start of the next message or the end of the file (the last line too
// when the file does not end it). Every message goes to the run's mailbox as mail through
// ParseInetHeader; one whose header takes all its lines is staged with an empty text.
//
// Where a message starts. The first one starts at the first header line of the file. When
// that line is a "From " postmark opening a real header block, the file is a Unix mailbox:
// later messages start only at postmark lines that open a real header block, so that nothing
// quoted inside a body can split its message. Otherwise a message starts at a line that
// opens a real header block, or within a line at "From:", "Date:", "To:" or "Subject:" as a
// whole header name (a message glued to the bytes before it, whose characters stay with the
// message before). A block that starts with the other lines of a delivered mail's header
// ("Return-Path:", "Delivered-To:") counts from its first line, so none of them stays behind.
//
// A header block runs from its first line to its blank line, to its first line that is
// neither a header line nor a folded continuation, to the file's end, or as far as the window
// shows. It is real when it holds more than two of the four kinds From, Date, To and Subject;
// after a postmark, one of them. In a file without postmarks two kinds of real-looking block
// are a forwarded mail quoted in a body and stay there: one that follows a line naming a
// forwarded or original message, and, when the file's first message carries the headers of
// a delivered mail (Received:, Message-ID:, ...), one made only of the headers a mail program
// shows when it quotes a mail (From, Sent, Date, To, Cc, Subject, ...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qv {

// The reader of the three mailbox formats; one object per source file, called through
// BlockReader::read (start 199, then convert 99 until it returns true).
class ReadMbox : public BlockReader {
public:
    explicit ReadMbox(ReaderContext& context);

protected:
    void reset() override;
    bool prepare() override;
    bool convert(std::uint8_t& status) override;

private:
    struct Block {
        bool real = false;
        std::size_t length = 0;  // bytes up to its blank line
    };

    bool findFirstMessage();
    void collect(bool header);
    bool startsMessage(std::string_view rest, bool withinLine);
    Block judge(std::string_view rest) const;
    bool followsForwardNote() const;
    bool carriesDeliveryHeaders() const;
    void finishLast();
    std::string_view rest() const;
    void consume(std::size_t count);

    HeaderParser parser_;
    bool started_ = false;
    bool separators_ = false;   // a Unix mailbox: messages start at "From " lines
    bool fullHeaders_ = false;  // the first message carries delivery headers
    bool done_ = false;
    std::uint64_t notBefore_ = 0;  // no message starts inside a block judged not real
    LineCollector lines_;
    LineQueue& queue_ = lines_.queue();
    MessageLine& line_ = lines_.line();
};

}  // namespace qv
