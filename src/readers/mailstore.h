// The mail-store reader: the mail folders of three Internet mail programs, told apart by the
// run's format name.
//
//   "IE Mail", "Outlook Express Mail"  binary stores: every message is preceded by the bytes
//                                      7F 00 7F and some index data, which are passed over
//                                      unread; bodies may carry quoted-printable soft breaks.
//   "Netscape Mail"                    text folders: every message starts at a line that
//                                      begins "From - "; lines end in CR LF or in LF alone.
//
// One convert call converts one message: it finds the next separator, then the first header
// line after it ("From:", "Date:", "To:" or "Subject:" as a whole header name, so that the
// "To:" of "Delivered-To:" or "Reply-To:" never opens a message), and collects the lines up to
// the next separator or the end of the file, the last line too when the file does not end it.
// A separator met before any header line starts the search again: a message without a header
// yields nothing and never swallows the next one. Every message goes to the run's mailbox as
// mail through ParseInetHeader; one whose header takes all its lines is staged with an empty
// text. The soft breaks ("=" CR LF, "=20") are removed from the body lines only, since an
// encoded header word ends in "?=" at its line's end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qv {

// The reader of the three mail-store formats; one object per source file, called through
// BlockReader::read (start 199, then convert 99 until it returns true).
class ReadMailStore : public BlockReader {
public:
    explicit ReadMailStore(ReaderContext& context);

protected:
    void reset() override;
    bool prepare() override;
    bool convert(std::uint8_t& status) override;

private:
    bool findSeparator();
    bool findHeader();
    void collect();
    std::size_t takeWholeLines(bool& body);
    void finishLast();
    bool atSeparator(std::string_view rest) const;
    // The bytes from the current one to the window's end, or to the file's end within it; the
    // readers' loops ask for them at every line.
    std::string_view rest() const { return done_ ? std::string_view{} : window().rest().bytes; }
    // Takes `count` bytes of rest(); the file is done when they were its last.
    void consume(std::size_t count) {
        if (count > 0 && !window().advance(count)) done_ = true;
    }

    HeaderParser parser_;
    bool netscape_ = false;
    bool done_ = false;
    LineCollector lines_;
    LineQueue& queue_ = lines_.queue();
    MessageLine& line_ = lines_.line();
};

}  // namespace qv
