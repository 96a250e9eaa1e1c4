// The mailbox reader: text files in which mail messages simply follow one another, each with
// its Internet header block ("Unix Mail", "Becky Mail", "Agent Mail"). Lines end in CR LF or
// in LF alone, as Unix files have them.
//
// One convert call converts one message: its header block up to the first blank line, then
// body lines up to the start of the next message or the end of the file (the last line too
// when the file does not end it). Every message goes to the run's mailbox as mail through
// ParseInetHeader; one whose header takes all its lines is staged with an empty text.
//
// Where a message starts. A message starts where a header block starts that is real. A block
// runs from its first line to its blank line, or to the file's end; it is real when its lines
// hold more than two of the four kinds From, Date, To and Subject, however long it is and
// whatever stands in it. So a forwarded mail quoted in a body with three of the four becomes a
// message of its own, as a message glued to the one before must: a user forgives an extra
// message, never a missing one.
//
// The first message starts at the first header line of the file. When that line is a "From "
// postmark (one that names an address, or one that a header line follows) opening a block that
// holds one of the four kinds, the file is a Unix mailbox: later messages start only at
// postmark lines that open such a block, so that nothing quoted inside a body can split its
// message. Otherwise a block starts at a line that begins with a header name (any field name:
// "Return-Path:" and "Delivered-To:" belong to their message), or within a line at "From:",
// "Date:", "To:" or "Subject:" as a whole header name (a message glued to the bytes before it,
// whose characters stay with the message before). When a real block holds a line of text and
// the header lines after its last one hold every kind of known header the block holds, the
// message starts after that line: the lines before are the end of the body before, which its
// header was glued to.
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
    struct Judgement {
        bool real = false;
        std::size_t start = 0;  // where in the block the message starts
    };

    bool findFirstMessage();
    void collectBody();
    template <bool kSeparators>
    void collectBody();
    static bool opensBlock(std::string_view rest, std::size_t firstStop);
    bool takeCandidate();
    void takeBlock();
    static Judgement judge(std::string_view block, bool postmark);
    void feed(std::string_view bytes);
    void finishLast();
    // The bytes from the current one to the window's end, or to the file's end within it; the
    // readers' loops ask for them at every line.
    std::string_view rest() const { return done_ ? std::string_view{} : window().rest().bytes; }
    // Takes `count` bytes of rest(); the file is done when they were its last.
    void consume(std::size_t count) {
        if (count > 0 && !window().advance(count)) done_ = true;
    }

    HeaderParser parser_;
    bool started_ = false;
    bool separators_ = false;  // a Unix mailbox: messages start at "From " lines
    bool done_ = false;        // every byte of the file is taken
    // The header block of the next message, as the file has it, or a block being judged.
    std::string pending_;
    LineCollector lines_;
    LineQueue& queue_ = lines_.queue();
    MessageLine& line_ = lines_.line();
};

}  // namespace qv
