// The filing-cabinet reader: the message files that the CompuServe reader programs keep in
// their filing cabinets ("WinCIM", "DOSCIM", "CSNav"). Each file holds one mail message, one
// forum message, or a set of forum messages under one subject, as fixed-width and
// length-prefixed fields after a ten-byte header:
//
//   offset 0  "VIS000" and the byte 0x1A
//   offset 7  the header length H (word)
//   offset 9  the kind: 1 mail, 2 forum message, 3 forum message set
//
// Integers are little-endian; a string is a length byte and that many characters, of which the
// first 50 count; a stamp is seconds, minutes, hours, day, month and the year less 1970. The
// text of a message is every byte after its fields (in a set, a word gives its length); its
// line ends are bare line feeds or "@b" codes, and a leading "@l" names the first kind.
//
// The reader converts the whole file in its first convert call. A mail goes to the run's
// mailbox, numbered from the run's next id, staged by its recipients: a received mail with
// several of them once for the mailbox, with a carbon-copy record for each one; a sent mail once
// per recipient, each copy with an id of its own. Forum messages keep their own numbers and go
// to the forum the file names (less a leading "CIS:"), unless the save file holds them.
//
// Every message starts from a cleared staging record, so nothing of one message reaches
// another. The start call refuses a file that is no cabinet (no signature, no known kind) and
// counts it as skipped; the engine tells the user. A length that points past the end of the
// file ends its field there: a mail or forum message is finished with the text that could be
// read, while a recipient, or a message of a set, whose fields the file does not hold whole is
// not staged (the message is counted). A mail or forum file that ends in or right after its
// header has no text and stages nothing; the mail is counted as skipped, the forum message is
// not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qv {

// What the two cabinet readers share.
namespace cabinet {

// The size of a message text that a filing cabinet's text buffer holds.
inline constexpr std::size_t kCabTextSize = 63998;

// The widths of the staging record's fields that the cabinets fill.
inline constexpr std::size_t kNameWidth = 40;
inline constexpr std::size_t kAddressWidth = 60;
inline constexpr std::size_t kHeadingWidth = 50;
inline constexpr std::size_t kSectionWidth = 30;
inline constexpr std::size_t kDatabaseWidth = 100;
// NHR:MAILTYPE of a mail the mailbox's owner sent.
inline constexpr std::uint8_t kMailSent = 2;

// The first `width` characters of `text`, without trailing blanks.
std::string cut(std::string_view text, std::size_t width);

// A receiver of a mail, as the file lists it.
struct Recipient {
    std::string name;     // 40
    std::string address;  // 60
    std::string type;     // "TO", "CC" or "BC"
};

// The subject less a leading "Copy of:" and the character after it.
std::string dropCopyOf(std::string subject);
// The forum name less a leading "CIS:" in any case.
std::string dropCisPrefix(std::string forum);
// The cleaning of a mail's sender or receiver: enclosing double quotes go from the name, a name
// that is its address (the first 40 characters) goes, and the address is cleaned
// (CleanCISAddress) and cut to 60 characters.
void cleanParty(std::string& name, std::string& address);
// The line ends of a cabinet text turned into CR LF: a text that begins "@l" loses it and has
// bare line feeds, else "@b" codes come first; the other kind only when the first changed
// nothing. `kind` is StripChar's mode (kKindMail also MIME-filters a mail with an Internet
// header). At most `size` characters.
void convertLineEnds(std::string& text, std::uint8_t kind, std::size_t size);
// A cursor over the fields of a cabinet in the source window. Every read steps first to the
// byte after the last one read; no step goes past the limit (an absolute position: the end of a
// record) nor past the file's end. A failed step ends the read it belongs to: a string reads as
// empty, a number as 0.
class FieldCursor {
public:
    explicit FieldCursor(SourceWindow& window) : window_(window) {}

    // The cursor before the file's first byte (the window just started), reading to its end.
    void beforeFirst() {
        beforeFirst_ = true;
        limit_ = UINT64_MAX;
        ranOut_ = fileEnded_ = false;
    }
    // The cursor where the window stands, reading up to `last` (an absolute position).
    void within(std::uint64_t last) {
        beforeFirst_ = false;
        limit_ = last;
        ranOut_ = fileEnded_ = false;
    }

    bool step();
    bool skip(std::uint64_t count) { return take(count, nullptr, 0); }
    // Takes `count` bytes, the first `keep` of them into `into` (when given); false when a step
    // failed first.
    bool take(std::uint64_t count, std::string* into, std::size_t keep);
    std::uint8_t byte() { return step() ? static_cast<std::uint8_t>(window_.current()) : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t longValue() { return number(4); }
    // A length byte and that many characters, the first `keep` of them kept.
    std::string string(std::size_t keep);

    // The bytes consumed: the absolute position of the last byte read.
    std::uint64_t position() const { return beforeFirst_ ? 0 : window_.absolutePosition(); }
    // Whether a step has failed since the cursor was set, or since clearRanOut().
    bool ranOut() const { return ranOut_; }
    void clearRanOut() { ranOut_ = false; }
    // Whether a step met the end of the file, or a block that could not be read.
    bool fileEnded() const { return fileEnded_; }

private:
    std::uint32_t number(int bytes);

    SourceWindow& window_;
    bool beforeFirst_ = false;
    std::uint64_t limit_ = 0;
    bool ranOut_ = false;
    bool fileEnded_ = false;
};

// The routing of a mail to the run's mailbox: its name into forDescription and the database's
// id into internal. False, counted as skipped, when the run imports no mail, the mailbox is not
// selected, or the run only creates databases.
bool routeMail(ReaderContext& context, StagedMessage& message);
// The same for a forum message whose forDescription holds the forum's name as the file has it
// (a leading "CIS:" goes); a message without a forum name is skipped too. The forum flag of the
// run is the caller's to test.
bool routeForum(ReaderContext& context, StagedMessage& message);
// Stages the mail `message` (text and sender set, numbered) by its recipients. `copyType`, when
// not empty, is the type of every carbon-copy record in place of the recipient's own. Returns
// whether anything was appended, failed appends included.
bool stageByRecipients(ReaderContext& context, StagedMessage& message,
                       const std::vector<Recipient>& recipients, std::string_view copyType = {});

}  // namespace cabinet

// The reader of the three filing-cabinet formats; one object per source file, called through
// BlockReader::read (start 199, then convert 99, which converts the whole file and returns
// true).
class ReadFilingCabinet : public BlockReader {
public:
    static constexpr std::string_view kSignature{"VIS000\x1A", 7};

    explicit ReadFilingCabinet(ReaderContext& context) : BlockReader(context) {}

    // Whether the file was read to its end (false when it was dropped early: not a cabinet, a
    // kind not imported, a database not selected, ...).
    bool readToEnd() const { return readToEnd_; }

protected:
    void reset() override;
    bool prepare() override;
    bool convert(std::uint8_t& status) override;

private:
    bool readFile();
    bool mailHeader(StagedMessage& m);
    bool forumHeader(StagedMessage& m);
    bool setHeader(StagedMessage& m);
    void convertMail(StagedMessage& m);
    void convertForum(StagedMessage& m);
    void convertSetMessage(const StagedMessage& set);

    std::int32_t time();
    std::int32_t date();
    // `count` recipients of `type` into the queue, as far as the file holds them whole.
    void recipients(std::uint32_t count, const char* type);
    std::string text(std::uint64_t remaining, std::uint8_t kind);
    std::string string() { return cursor_.string(kStringWidth); }
    std::uint64_t remaining() const { return window().fileSize() - cursor_.position(); }

    static constexpr std::size_t kStringWidth = 50;
    cabinet::FieldCursor cursor_{window()};
    bool written_ = false;  // the file has staged a record
    bool notCabinet_ = false;
    bool done_ = false;
    bool readToEnd_ = false;
    std::uint16_t headerLength_ = 0;
    std::uint8_t kind_ = 0;
    std::vector<cabinet::Recipient> recipients_;
};

}  // namespace qv
