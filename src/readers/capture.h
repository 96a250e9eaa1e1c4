// The capture-file readers: plain text files in which the CompuServe offline readers saved
// forum messages or mail, one block of header lines and its text per message.
//
// "OzCIS", "OzWin I", "OzWin II", "TAPCIS 5.x", "TAPCIS 6.x" and "AUTOSIG" captures open a
// message with a "#:" line (message number, section, perhaps the forum in parentheses), a date
// line and "Sb:", "Fm:", "To:" lines; the OzCIS family opens a mail with "Date:  " and a
// "MgTo:" or "From:" line. "NavCIS Save format" files (navcissave.h) label their header lines
// "Subject:  ", "   From:  ", "     To:  ", "   Date:  " and "  Forum: ". A file holds forum
// messages or mail, never both: CheckAsciiKind tells which before the conversion starts.
//
// The readers take the file line by line and keep every character of a line: a line longer
// than a line record goes on in the next records, marked continued. A message start is a start
// line whose header follows it (for "#:", "Sb:" two lines on, "Fm:" three or "To:" four lines
// on; "MgTo:" or "From:" one line on; a "   From:  " line after "Subject:  "); a start line
// without it is text of the message it stands in. A convert call reads about 2,500 line records
// ahead and then on up to the next message start, so that a message is never split across calls.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/readercontext.h"

namespace qv {

// The text source file, one line at a time (its line end removed).
class TextLines {
public:
    virtual ~TextLines() = default;
    // The next line; false at the end of the file or when it cannot be read. `line` views the
    // source's own bytes, valid until the next call (or rewind), so that reading copies nothing.
    virtual bool nextLine(std::string_view& line) = 0;
    // Back to the file's first line; false when that fails.
    virtual bool rewind() = 0;
};

// Reads `source` from its start and tells what the file of format `typeName` holds: 1 forum
// messages, 2 mail, 0 neither (also for a format that is no capture format). For the formats
// whose files carry no kind, `targetKind` (2 a mailbox) decides. Leaves the file anywhere.
std::uint8_t CheckAsciiKind(std::string_view typeName, TextLines& source, std::uint8_t targetKind);

// The capture programs, as their header layouts differ.
enum class CaptureStyle : std::uint8_t {
    ozWin1,
    ozWin2,
    ozCis,
    tapcis5,
    tapcis6,
    autosig,
    goldenCompass,  // the "TAPCIS 5.x" header with its own cuts (goldencompass.h)
};
// The style of a capture format name; false for another name.
bool CaptureStyleOf(std::string_view typeName, CaptureStyle& style);

// The header of one message, its lines from the start line on (line s is lines[0]). Fills the
// header fields of `message` and gives the index of the first body line; false when the
// message is to be skipped (header line missing or wrong, number out of range, database not
// selected, filter 2, saved already, no target name).
bool ParseCaptureForum(ReaderContext& context, CaptureStyle style,
                       const std::vector<std::string_view>& lines, StagedMessage& message,
                       std::size_t& bodyStart);
bool ParseCaptureMail(ReaderContext& context, CaptureStyle style,
                      const std::vector<std::string_view>& lines, StagedMessage& message,
                      std::size_t& bodyStart);

// The header helpers the save-file reader shares.
// A value less a final "(X)", split by FindCISAdress for a forum message.
void CaptureForumSplit(std::string_view value, std::string& address, std::string& name);
// A mail partner's value: an "INTERNET" address with the name before it, else FindCISAdress.
// The GoldenCompass split keeps the character 179 and quotes and splits only once.
void CaptureMailSplit(std::string_view value, std::string& address, std::string& name,
                      bool goldenCompass = false);
// DD-MMM-YY (month in any case) as a standard date; 0 when it is no date.
std::int32_t CaptureDate(std::string_view text);
// h:mm, hh:mm, h:mm:ss or hh:mm:ss as a standard time; 0 when it is none.
std::int32_t CaptureTime(std::string_view text);
// The number written in `text` (at most nine digits); false when it is empty or holds anything
// else.
bool CaptureNumber(std::string_view text, std::uint32_t& number);
// Routes a parsed forum message: database by its name (none: skipped), filter, save file.
bool CaptureRouteForum(ReaderContext& context, StagedMessage& message);
// Routes a mail to the run's mailbox; numbers it from the next id when accepted.
bool CaptureRouteMail(ReaderContext& context, StagedMessage& message);
// A mail's sender and receiver: the mailbox on the side its direction says, the partner on the
// other; the mail type 2 sent, 1 received.
void CapturePartner(ReaderContext& context, StagedMessage& message, bool sent,
                    const std::string& partnerAddress, const std::string& partnerName);
// Numbers an accepted mail from the run's next id.
void CaptureNumberMail(ReaderContext& context, StagedMessage& message);

// The text readers' call protocol over a TextLines source: status 199 starts a file (everything
// of the last one forgotten), 99 converts one batch of messages of `kind` (1 forum, 2 mail);
// true when the file is done. Any other status does nothing and gives false.
class TextReader {
public:
    // The batch the engine gives its readers when the run has set none.
    static constexpr std::uint32_t kDefaultBatch = 10;

    // `batch`: at most so many messages staged per call until the file has been read to its
    // end; the engine passes the run's (SpeedVal(3, 31)).
    TextReader(ReaderContext& context, TextLines& source, std::uint32_t batch = kDefaultBatch);
    virtual ~TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    bool read(std::uint8_t& status, std::uint8_t kind);
    void setBatchSize(std::uint32_t batch) { batch_ = std::max<std::uint32_t>(batch, 1); }
    // A call reads only the messages of one batch (and the next message's start), and the batch
    // holds also once the file has been read to its end; else a call reads about kReadAhead
    // records ahead, and converts all that remains once the file has ended.
    void readWholeBatches() { wholeBatches_ = true; }

    // The line records read ahead by a fill before it reads on to the next message start.
    static constexpr std::size_t kReadAhead = 2500;
    // More lines than any header parser looks at or counts.
    static constexpr std::size_t kHeaderLines = 16;

protected:
    // Whether line `i` of the lines held starts a message of `kind`; the lines after it may be
    // looked at (lineAt() gives nothing beyond what the file holds).
    virtual bool startsMessage(std::size_t i, std::uint8_t kind) = 0;
    // The first bytes of the lines that startsMessage() may take for a start: the other lines
    // are known not to start a message without asking it. All bytes unless set.
    void setStartBytes(std::string_view bytes) {
        startBytes_.fill(false);
        for (const char c : bytes) startBytes_[static_cast<unsigned char>(c)] = true;
    }
    // Parses the header of the message of lines [s, end); false: skipped (counted by the caller).
    virtual bool parseHeader(std::size_t s, std::size_t end, std::uint8_t kind,
                             StagedMessage& message, std::size_t& bodyStart) = 0;

    // Where a message's body line records go: a queue, or straight into the text.
    class RecordSink {
    public:
        virtual void add(std::string_view chars, bool continued) = 0;

    protected:
        ~RecordSink() = default;
    };
    // Gives one source line of a message's body to `sink`: by default in records of 400
    // characters, all but the last continued.
    virtual void addBodyLine(std::string_view line, RecordSink& sink);
    // Whether addBodyLine() gives `line`, of fewer than 400 characters, to its sink as it
    // stands, in one record: such lines go into a forum text together with the lines around
    // them. By default every one.
    virtual bool givesWhole(std::string_view /*line*/) const { return true; }

    // The first lines of [s, end), as many as a header parser looks at.
    const std::vector<std::string_view>& header(std::size_t s, std::size_t end) {
        return span(s, std::min(end, s + kHeaderLines));
    }
    // Line `i` of the lines held, reading ahead as far as needed; nothing past the file's end.
    // The view stays valid until the line is done with.
    std::optional<std::string_view> lineAt(std::size_t i) {
        if (i < held_) return lines_[head_ + i].text;
        return readTo(i);
    }
    ReaderContext& context() { return context_; }
    // The held lines [s, end), valid until the next span().
    const std::vector<std::string_view>& span(std::size_t s, std::size_t end);

private:
    bool convert(std::uint8_t& status, std::uint8_t kind);
    void fill(std::uint8_t kind);
    bool writeMessage(std::size_t bodyStart, std::size_t end, std::uint8_t kind,
                      StagedMessage& message);

    // Reads on until line `i` is held; nothing when the file ends first.
    std::optional<std::string_view> readTo(std::size_t i);
    // Whether held line `i` starts a message, each line asked of startsMessage() once.
    bool isStart(std::size_t i, std::uint8_t kind) {
        if (i < held_ && lines_[head_ + i].start >= 0) return lines_[head_ + i].start != 0;
        return askStart(i, kind);
    }
    bool askStart(std::size_t i, std::uint8_t kind);
    // The held lines [0, count) are done with.
    void consume(std::size_t count);
    std::string_view held(std::size_t i) const { return lines_[head_ + i].text; }
    // A copy of `line` among the held lines' characters, a CR LF after it, so that lines kept
    // one after another read as the text they make. Inline, as it is done for every line.
    std::string_view keep(std::string_view line) {
        const std::size_t n = line.size();
        if (chunks_.empty() || chunks_.back().size - chunks_.back().used < n + 2) nextChunk(n + 2);
        Chunk& chunk = chunks_.back();
        char* at = chunk.bytes.get() + chunk.used;
        if (n > 0) std::memcpy(at, line.data(), n);
        at[n] = '\r';
        at[n + 1] = '\n';
        chunk.used += n + 2;
        return {at, n};
    }
    // Makes the last chunk one with room for `room` characters.
    void nextChunk(std::size_t room);
    // Whether held line `i` goes into a text whole, as it stands, in a run with its neighbours.
    bool plainBodyLine(std::size_t i) const;

    ReaderContext& context_;
    TextLines& source_;
    std::uint32_t batch_;
    bool wholeBatches_ = false;
    // The lines read and not yet converted are lines_[head_, head_ + held_). Their characters
    // lie in chunks that are filled one after another and never move, so that a line costs
    // no allocation of its own; a chunk is reused once no held line lies in it.
    struct Held {
        std::string_view text;
        std::uint64_t chunk;  // the number of the chunk it lies in
        std::int8_t start;    // -1 not asked yet, else isStart()
    };
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    static constexpr std::size_t kChunkSize = std::size_t{1} << 20;
    std::vector<Held> lines_;
    std::vector<Chunk> chunks_;  // in use, the oldest first; chunks_[0] is number firstChunk_
    std::vector<Chunk> spare_;
    std::uint64_t firstChunk_ = 0;
    std::vector<std::string_view> span_;
    std::array<bool, 256> startBytes_ = [] {
        std::array<bool, 256> all{};
        all.fill(true);
        return all;
    }();
    std::size_t head_ = 0, held_ = 0;
    std::size_t records_ = 0;  // the line records the held lines make
    std::size_t walkEnd_ = 0;  // the lines a walk may take: up to the next message start
    bool ended_ = false;       // the file has been read to its end
    LineQueue queue_;
};

// The reader of the six capture programs' files.
class ReadCapture : public TextReader {
public:
    ReadCapture(ReaderContext& context, TextLines& source, CaptureStyle style,
                std::uint32_t batch = kDefaultBatch);

protected:
    bool startsMessage(std::size_t i, std::uint8_t kind) override;
    bool parseHeader(std::size_t s, std::size_t end, std::uint8_t kind, StagedMessage& message,
                     std::size_t& bodyStart) override;

private:
    CaptureStyle style_;
};

}  // namespace qv
