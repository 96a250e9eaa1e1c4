// What every source-format reader shares: the call protocol of the import engine, the source
// window over a file read in raw blocks, the cutting of a message into line records, the
// joining of line records into a message text, and the routing of one parsed message to a
// staging record or to the skipped counter.
//
// The call protocol (BlockReader::read), one reader object per source file:
//
//   status 199  start: the reader forgets its last file, fills the window with the first
//               two blocks and puts both positions on the first byte, then prepares itself
//               (separator style, table of contents, ...). The engine ignores the result,
//               except for the readers whose start call tells a file of the wrong format.
//   status 99   convert: the reader converts one message, or the rest of the file, and
//               returns true when the file is done (its end reached, or a block read failed).
//               While a message is at hand the same byte holds its state:
//                 1  lines collected, header to be examined   (routeMessage sets it)
//                 0  accepted: target found, text to be written
//                99  finished: staged or skipped; every convert call returns with 99.
//   status 171  the first pass of the one format that has two passes; others ignore it.
//   any other   nothing happens, the result is false.
//
// After every start and convert call the position argument holds the absolute position, the
// number of bytes consumed, from which the engine draws its progress bar.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "readers/readercontext.h"

namespace qv {

// The engine's requests.
inline constexpr std::uint8_t kStatusStart = 199;
inline constexpr std::uint8_t kStatusFirstPass = 171;
inline constexpr std::uint8_t kStatusConvert = 99;
// The state of the message at hand during a convert call.
inline constexpr std::uint8_t kMessageExamine = 1;
inline constexpr std::uint8_t kMessageAccepted = 0;
inline constexpr std::uint8_t kMessageFinished = 99;

// The kinds of message a header parser tells apart.
inline constexpr std::uint8_t kKindForum = 1;
inline constexpr std::uint8_t kKindMail = 2;
inline constexpr std::uint8_t kKindNewsgroup = 3;

// The size of a staged message text (the NHR memo).
inline constexpr std::size_t kMsgTextSize = 64000;
// The MIME filter marks the lines it removes with this; such lines never reach a text.
inline constexpr std::string_view kRemoveMark = "!!!Remove this!!!";

// A 20,000-character window over two consecutive 10,000-byte blocks of a file, and the
// current byte in it: the window position w (1-based index into the window) and the absolute
// position a (1-based number of the byte in the file). a - w is always a multiple of 10,000.
//
// The window slides (its second half becomes the first, the next block the second) as soon as
// the current byte lies in the second half and the file goes on beyond the window, so every
// byte of the file is reached and a reader can always look at least 9,999 bytes ahead. The
// bytes past the file's end within the window are blanks.
//
// A block that cannot be read ends the file after the last byte that was read: fileSize()
// then gives that shorter size, and the readers' end tests, which go through nearEnd(), treat
// it as the end of the file.
class SourceWindow {
public:
    static constexpr std::size_t kBlockSize = ReaderContext::kBlockSize;
    static constexpr std::size_t kSize = 2 * kBlockSize;
    // Reads the next block of the file into `block`; false when none could be read.
    using BlockFetch = std::function<bool(std::string& block)>;

    // The start call's filling over the context's source file: the window cleared to blanks,
    // the first block in its first half, the second block in its second half when the file is
    // longer than one block, both positions 1. False when a block read failed; the window is
    // then usable as far as it was filled.
    bool start(ReaderContext& context);
    // The same over any file read in blocks of kBlockSize (a table of contents beside a
    // mailbox). `fetch` is kept for the slides.
    bool start(std::uint64_t fileSize, BlockFetch fetch);

    // Moves the current byte one on, sliding the window when needed. Returns false, and moves
    // nothing, at the file's last byte (or before start).
    bool NextChar();
    // NextChar `count` times; false as soon as one fails.
    bool advance(std::size_t count) {
        // Steps that stay in the first half and in the file cannot slide the window.
        if (a_ <= limit_ && count <= limit_ - a_ && w_ + count <= kBlockSize + 1) {
            a_ += count;
            w_ += count;
            return true;
        }
        return advanceFar(count);
    }

    // The byte at w; a blank when there is none.
    char current() const { return peek(0); }
    // The byte at w + k; a blank beyond the window, never a read past it.
    char peek(std::size_t k) const { return w_ == 0 || w_ + k > kSize ? ' ' : start()[w_ + k - 1]; }
    // Up to `count` bytes from w on, cut at the window's end.
    std::string_view ahead(std::size_t count) const;
    // Whether the bytes from w on are `text`.
    bool startsWith(std::string_view text) const { return ahead(text.size()) == text; }

    // What the window holds of the file from the current byte on; `toFileEnd` when that runs to
    // the file's end (else the window ends first).
    struct Rest {
        std::string_view bytes;
        bool toFileEnd = true;
        // The bytes a run may take: all at the file's end, else all but the last `lookahead`.
        std::size_t usable(std::size_t lookahead) const {
            return toFileEnd ? bytes.size() : bytes.size() - std::min(lookahead, bytes.size());
        }
    };
    Rest rest() const {
        if (a_ == 0 || a_ > limit_) return {};
        const std::size_t inWindow = kSize - (w_ - 1);
        const std::uint64_t inFile = limit_ - a_ + 1;
        if (inFile <= inWindow)
            return {std::string_view(start() + (w_ - 1), static_cast<std::size_t>(inFile)), true};
        return {std::string_view(start() + (w_ - 1), inWindow), false};
    }
    // The byte before the current one; the file's start counts as a line start ('\n').
    char previous() const { return w_ >= 2 ? start()[w_ - 2] : '\n'; }

    std::size_t windowPosition() const { return w_; }
    std::uint64_t absolutePosition() const { return a_; }
    // The file's size, or where a failed block read ended it.
    std::uint64_t fileSize() const { return limit_; }
    // Whether the absolute position plus `margin` reaches the file's size: the readers' test
    // for "too near the end to hold what I look for".
    bool nearEnd(std::uint64_t margin) const { return a_ + margin >= limit_; }
    // Whether a block read has failed.
    bool failed() const { return failed_; }
    // The whole window (kSize characters once started).
    std::string_view window() const {
        return buffer_.empty() ? std::string_view{} : std::string_view(start(), kSize);
    }

private:
    bool start(std::uint64_t fileSize);
    bool advanceFar(std::size_t count);
    std::size_t fetchBlock(char* dest);
    void place(std::size_t half, std::size_t n);

    // The window moves along a buffer of kBufferBlocks blocks, so that a slide copies its
    // second half to the front only when it reaches the buffer's end. A block is read in
    // place beyond the window, so a failed read leaves the window as it was; at the buffer's
    // end that place is the second block, which the window then no longer covers.
    static constexpr std::size_t kBufferBlocks = 16;
    static_assert(kBufferBlocks >= 4);
    const char* start() const { return buffer_.data() + first_; }

    std::string buffer_;
    std::size_t first_ = 0;             // the window's first character in buffer_
    std::string block_;                 // a block read through a string, kept for its allocation
    ReaderContext* context_ = nullptr;  // the source, else fetch_
    BlockFetch fetch_;
    std::size_t w_ = 0;
    std::uint64_t a_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t loaded_ = 0;  // absolute position of the last byte read into the window
    bool failed_ = false;
};

// How the lines of a format end. CR LF formats keep a lone CR or LF as an ordinary character;
// the LF format keeps a CR before the LF in the line; the mixed mode takes CR LF and LF alone,
// as Unix files have LF only.
enum class LineEnd { crLf, lf, crLfOrLf };

// Cuts the bytes of a source window into line records of at most 400 characters: a longer
// line goes on in the next record, the one before it marked continued.
class LineCutter {
public:
    explicit LineCutter(LineEnd lineEnd = LineEnd::crLf) : lineEnd_(lineEnd) {}

    void setLineEnd(LineEnd lineEnd) { lineEnd_ = lineEnd; }
    LineEnd lineEnd() const { return lineEnd_; }

    // The number of bytes of the line end that begins at the window's current byte (0 when
    // none begins there).
    std::size_t lineEndAt(const SourceWindow& window) const;

    // Takes the current byte: at a line end the line is added to `queue` (an empty line too)
    // and the line end stepped over; any other byte is appended to the line and the window
    // moves on. False when the window could not move on: the file is done, and the byte taken
    // was its last (a line the file does not end is still in progress).
    bool take(SourceWindow& window, LineQueue& queue);

    // Appends one character; a record that reaches 400 characters is added, continued.
    void append(char c, LineQueue& queue);
    // Adds the line in progress, not continued, and starts a new one.
    void finishLine(LineQueue& queue);
    // Whether the line in progress holds characters.
    bool inProgress() const { return !line_.empty(); }
    MessageLine line() const { return {line_, false}; }
    // Forgets the line in progress.
    void reset() { line_.clear(); }

private:
    LineEnd lineEnd_;
    std::string line_;
};

// Joins line records `firstLine` to `lastLine` (1-based, inclusive) of `queue` into a message
// text: leading blank records and records that start with kRemoveMark dropped, a CR LF after
// every record that is not continued, at most kMsgTextSize characters (a text that does not
// fit ends with exactly kMsgTextSize characters, the last two CR LF; the rest is lost). The
// parameters come in the order the readers have always passed them: last, then first.
std::string BuildMsgText(const LineQueue& queue, std::size_t lastLine, std::size_t firstLine);

// BuildMsgText over line records given one at a time, for a reader that has no queue of
// them: the same text from the same records, without copying them into a queue first.
class MsgTextBuilder {
public:
    // Room for about `characters` characters (the text never holds more than kMsgTextSize).
    explicit MsgTextBuilder(std::size_t characters = 0)
        : text_(std::min(characters, kMsgTextSize), '\0') {}
    // The next record; false once the text is full (what follows is lost).
    bool add(std::string_view chars, bool continued);
    // Whole lines of fewer than 400 characters, each ended by CR LF and none a removal mark, as
    // add() would take them one by one once a line has been taken: one copy for all of them.
    // False, and nothing added, before the first line taken or when they would not all fit.
    bool addLines(std::string_view lines) {
        if (full_ || !taken_ || size_ + lines.size() >= kMsgTextSize) return false;
        put(lines);
        return true;
    }
    // Whether a record with characters was given (BuildMsgText's queue from its first such
    // record on).
    bool anyCharacters() const { return anyCharacters_; }
    std::string take() {
        text_.resize(size_);
        return std::move(text_);
    }

private:
    void put(std::string_view bytes);

    // The text is text_[0, size_): written in place, as a string's appends cost more per line.
    std::string text_;
    std::size_t size_ = 0;
    bool taken_ = false;
    bool full_ = false;
    bool anyCharacters_ = false;
};

// The subject without leading blanks and without one leading "RE:" (any case) with the blanks
// after it, padded with blanks to the length it came with. A blank subject comes back as is.
std::string StripRe(std::string_view subject);

// Moves `position` (1-based) to the first byte above blank (code 32) among `position` to
// `end` of `text`; bytes of 128 and above count as non-blank. Nothing moves when `position`
// is not below `end` or no such byte is there.
void SkipBlanks(std::string_view text, std::size_t& position, std::size_t end);

// What a header parser tells of a message.
struct HeaderResult {
    bool accepted = false;      // false: the parser refuses the message (no header, HTML only)
    std::size_t bodyStart = 1;  // the number of the first line after the header
    std::uint8_t kind = 0;      // kKindForum, kKindMail or kKindNewsgroup
};
// A header parser runs over the queue from line 1 and fills the header fields of the message.
// For forum and newsgroup messages it puts the target database's name (the forum the format
// names, the newsgroup chosen) into forDescription, and for forum messages the number,
// section and reference. It may change the queue (removal marks of the MIME filter).
using HeaderParser = std::function<HeaderResult(LineQueue& queue, StagedMessage& message)>;

// How a reader routes its messages.
struct MessageRules {
    // 0: the kind the parser gives; otherwise every message is of this kind.
    std::uint8_t kind = 0;
    // Skip a message whose kind the run did not select (mail readers import all as mail).
    bool testSelection = true;
    // Stage an accepted message whose header takes all its lines, with an empty text; else
    // such a message is neither written nor counted as skipped.
    bool stageHeaderOnly = false;
};

enum class MessageOutcome { staged, skipped, notWritten, stageFailed };

// The message routine over one collected message: parse its header, check its kind, find its
// target database, number a mail from the run's next id, join its body into the text and
// stage it. A refused message, a kind not selected, a database not selected for import, a run
// that only creates databases, and a forum message the save file holds (re-import not
// allowed) are skipped: the skipped counter goes up by one and nothing is written. `status`
// ends at kMessageFinished. A failed stage() is the engine's to report.
MessageOutcome routeMessage(ReaderContext& context, std::uint8_t& status, LineQueue& queue,
                            const HeaderParser& parseHeader, const MessageRules& rules);

// Small scans of the block readers.
// The bytes of `rest` before its next line end (LF, or CR LF): a lone CR is text, and a CR at
// the end of `rest` waits for the byte after it.
inline std::size_t runToLineEnd(std::string_view rest) {
    const std::size_t lf = rest.find('\n');
    const std::size_t n = lf == std::string_view::npos ? rest.size() : lf;
    return n > 0 && rest[n - 1] == '\r' ? n - 1 : n;
}
// runToLineEnd that also stops within a line where a message can start: at one of the opening
// header names "From:", "Date:", "To:" and "Subject:" that does not end another name. `before`
// is the byte before `rest`.
std::size_t runToHeaderName(std::string_view rest, char before);
// A byte that can stand in a header name: a name that ends in one of the opening names
// ("Delivered-To:", "Resent-From:") opens no header.
inline bool isHeaderNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}
// Nothing but blanks.
inline bool isBlankText(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// A few bytes to stop at. find() compares a set of up to kVectorBytes bytes with 64 bytes of
// text a round (a larger set byte by byte), since the readers run it over whole windows.
class ByteSet {
public:
    static constexpr std::size_t kVectorBytes = 8;

    constexpr explicit ByteSet(std::string_view bytes) {
        for (const char c : bytes) {
            if (has_[static_cast<unsigned char>(c)]) continue;
            has_[static_cast<unsigned char>(c)] = true;
            if (count_ < kVectorBytes) bytes_[count_] = c;
            ++count_;
        }
    }
    constexpr bool operator()(char c) const { return has_[static_cast<unsigned char>(c)]; }
    // The first index from `from` on whose byte is in the set; text.size() when none is (or
    // `from` when that is beyond the text).
    std::size_t find(std::string_view text, std::size_t from = 0) const;
    // find for a set known where it is called, in a text whose stop is mostly near: the first
    // 16 * `rounds` bytes are compared in place, without a call.
    std::size_t findNear(std::string_view text, std::size_t from = 0, int rounds = 2) const {
#if defined(__SSE2__)
        for (int round = 0;
             round < rounds && count_ >= 1 && count_ <= kVectorBytes && from + 16 <= text.size();
             ++round, from += 16) {
            const __m128i lanes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
            __m128i equal = _mm_cmpeq_epi8(lanes, _mm_set1_epi8(bytes_[0]));
            for (std::size_t k = 1; k < count_; ++k)
                equal = _mm_or_si128(equal, _mm_cmpeq_epi8(lanes, _mm_set1_epi8(bytes_[k])));
            if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(equal)); mask != 0)
                return from + static_cast<std::size_t>(std::countr_zero(mask));
        }
#endif
        return find(text, from);
    }

private:
    std::array<bool, 256> has_{};
    std::array<char, kVectorBytes> bytes_{};
    std::size_t count_ = 0;
};

// The stops of runToHeaderName: a line end, or a colon that may end an opening name.
inline constexpr ByteSet kLineEndOrColon{"\n:"};
// runToHeaderName from a colon at `colon`.
std::size_t runToHeaderNameFrom(std::string_view rest, char before, std::size_t colon);
// runToHeaderName for a caller that has already found the first of those stops in `rest`.
// Most lines hold no colon: their run is cut here.
inline std::size_t runToHeaderName(std::string_view rest, char before, std::size_t firstStop) {
    if (firstStop < rest.size() && rest[firstStop] == ':')
        return runToHeaderNameFrom(rest, before, firstStop);
    return firstStop > 0 && rest[firstStop - 1] == '\r' ? firstStop - 1 : firstStop;
}

// Collects one message's lines from runs of characters: a line longer than 400 characters goes
// on in continued records. The line in progress is written in place after the characters of
// the queue's lines, so that adding it copies nothing; line() views it, and a reader may
// shorten it or set it to {} to forget it.
class LineCollector {
public:
    LineCollector() = default;
    // A copy's line in progress would lie in the other's queue.
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;

    void append(std::string_view run) {
        // Nearly every run fits in the line: one copy into place.
        if (run.size() < MessageLine::kWidth - std::min(line_.text.size(), MessageLine::kWidth)) {
            char* at = settle();
            if (!run.empty()) std::memcpy(at + line_.text.size(), run.data(), run.size());
            line_.text = {at, line_.text.size() + run.size()};
        } else {
            appendLong(run);
        }
    }
    // Ends the line in progress (an empty one too) with a line break.
    void finishLine() {
        line_.continued = false;
        pushLine();
    }
    // Adds whole lines of fewer than 400 characters that follow one another in `run`, each
    // ended by `lineEnd` bytes (1 LF, 2 CR LF): their lengths in `lengths`. No line may be in
    // progress.
    void addLines(std::string_view run, std::size_t lineEnd,
                  std::span<const std::uint16_t> lengths);
    MessageLine& line() { return line_; }
    LineQueue& queue() { return queue_; }
    // Adds a line that was begun, with what it holds: the line in progress, or else the end of
    // a last record that was to go on.
    void endBegunLine();
    // Empties the queue, keeping its buffers; the line in progress stays.
    void recycle();

private:
    // Puts the line in progress at the end of the queue's characters, with room for a whole
    // record, and gives where it starts. It is there already unless the queue was emptied since.
    char* settle() {
        char* at = queue_.room(MessageLine::kWidth);
        if (line_.text.data() != at && !line_.text.empty()) move(at);
        return at;
    }
    void move(char* at);
    void appendLong(std::string_view run);
    void pushLine() {
        settle();
        queue_.commit(line_.text.size(), line_.continued);
        line_ = {};
    }

    LineQueue queue_;
    MessageLine line_;
};

// Whole lines of a window on their way into a LineCollector: lines that follow one another are
// held back and added together (those ended by CR LF in one piece, as the queue keeps them).
// flush() adds what is held; it must come before the window moves or the queue is looked at.
class PendingLines {
public:
    PendingLines(LineCollector& lines, std::string_view bytes) : lines_(lines), bytes_(bytes) {}
    PendingLines(const PendingLines&) = delete;
    PendingLines& operator=(const PendingLines&) = delete;
    ~PendingLines() { flush(); }

    // The line of `length` bytes at `at` in the bytes, and its line end of `lineEnd` bytes.
    void add(std::size_t at, std::size_t length, std::size_t lineEnd) {
        if (length >= MessageLine::kWidth) {
            flush();
            lines_.append(bytes_.substr(at, length));
            lines_.finishLine();
            return;
        }
        if (count_ == kLines || (count_ > 0 && (lineEnd != lineEnd_ || at != end_))) flush();
        if (count_ == 0) {
            start_ = at;
            lineEnd_ = lineEnd;
        }
        lengths_[count_++] = static_cast<std::uint16_t>(length);
        end_ = at + length + lineEnd;
    }
    void flush() {
        if (count_ > 0)
            lines_.addLines(bytes_.substr(start_, end_ - start_), lineEnd_, {lengths_.data(), count_});
        count_ = 0;
    }

private:
    static constexpr std::size_t kLines = 256;
    LineCollector& lines_;
    std::string_view bytes_;
    std::array<std::uint16_t, kLines> lengths_;
    std::size_t count_ = 0;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::size_t lineEnd_ = 0;
};

// The base of the block readers: the call protocol above over the reader's source window.
// A reader overrides reset() (its own state), prepare() (its start-call preparation) and
// convert(); it keeps its line queues and cutters itself.
class BlockReader {
public:
    explicit BlockReader(ReaderContext& context) : context_(context) {}
    virtual ~BlockReader() = default;
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The reader call of the import engine: acts on `status` as the protocol says and sets
    // `position` after a start or convert call. True when the file is done (for the start
    // call: what prepare() answers).
    bool read(std::uint8_t& status, double& position);

protected:
    // Start call, before the window is filled: forget everything of the last file.
    virtual void reset() {}
    // Start call, after the window is filled and both positions are 1.
    virtual bool prepare() { return false; }
    // Convert call: one message or the rest of the file; true when the file is done.
    virtual bool convert(std::uint8_t& status) = 0;
    // The readers with a first pass (status 171) say so and do it here.
    virtual bool hasFirstPass() const { return false; }
    virtual bool firstPass(std::uint8_t& /*status*/) { return false; }

    ReaderContext& context() { return context_; }
    SourceWindow& window() { return window_; }
    const SourceWindow& window() const { return window_; }

    // routeMessage over this reader's context.
    MessageOutcome processMessage(std::uint8_t& status, LineQueue& queue,
                                  const HeaderParser& parseHeader, const MessageRules& rules) {
        return routeMessage(context_, status, queue, parseHeader, rules);
    }

private:
    ReaderContext& context_;
    SourceWindow window_;
};

}  // namespace qv
