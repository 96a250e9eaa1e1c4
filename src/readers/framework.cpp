// The readers' shared framework: source window, line cutting, message texts, the message
// routine and the call protocol. The design is explained in framework.h.
#include "readers/framework.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "runtime/bytestring.h"

namespace qv {

namespace {

constexpr std::size_t kMailboxNameWidth = 40;
constexpr std::size_t kSectionNameWidth = 30;
constexpr std::uint8_t kFilterNoMessages = 2;  // "Import no messages (database creation only)"

std::string cut(std::string_view text, std::size_t width) {
    return std::string(clip(text.substr(0, width)));
}

std::string_view leftJustified(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SourceWindow

bool SourceWindow::start(ReaderContext& context) {
    context_ = &context;
    fetch_ = nullptr;
    return start(context.sourceFileSize());
}

bool SourceWindow::start(std::uint64_t fileSize, BlockFetch fetch) {
    context_ = nullptr;
    fetch_ = std::move(fetch);
    return start(fileSize);
}

bool SourceWindow::start(std::uint64_t fileSize) {
    if (buffer_.empty()) buffer_.resize(kBufferBlocks * kBlockSize);
    first_ = 0;
    std::fill_n(buffer_.begin(), kSize, ' ');
    failed_ = false;
    limit_ = fileSize;
    loaded_ = 0;
    w_ = 1;
    a_ = 1;
    if (limit_ == 0) return true;
    for (std::size_t half = 0; half < 2; ++half) {
        char* dest = buffer_.data() + half * kBlockSize;
        const std::size_t n = fetchBlock(dest);
        if (n == 0) {
            std::fill_n(dest, kBlockSize, ' ');
            return false;
        }
        place(half, n);
        if (limit_ <= kBlockSize) break;
    }
    return true;
}

std::size_t SourceWindow::fetchBlock(char* dest) {
    std::size_t n = 0;
    if (context_) {
        n = std::min(context_->readBlockTo(dest, block_), kBlockSize);
    } else if (fetch_) {
        block_.clear();
        if (fetch_(block_)) {
            n = std::min(block_.size(), kBlockSize);
            std::memcpy(dest, block_.data(), n);
        }
    }
    if (n > 0) return n;
    // Whatever could not be read is not part of the file for the readers.
    failed_ = true;
    limit_ = std::min(limit_, loaded_);
    return 0;
}

// Completes the `n` bytes just read into half 0 or 1 of the window.
void SourceWindow::place(std::size_t half, std::size_t n) {
    char* first = buffer_.data() + first_ + half * kBlockSize;
    std::fill(first + n, first + kBlockSize, ' ');
    loaded_ = (a_ - w_) + half * kBlockSize + n;
    // A short block before the file's end: the file ends where its bytes end.
    if (n < kBlockSize) limit_ = std::min(limit_, loaded_);
}

bool SourceWindow::NextChar() {
    if (a_ >= limit_) return false;
    // Slide whenever the current byte is in the second half and the file goes on past the
    // window: waiting until more than a block is left would strand a short tail beyond it.
    if (w_ > kBlockSize && limit_ > (a_ - w_) + kSize) {
        const bool wrap = first_ + kSize + kBlockSize > buffer_.size();
        const std::size_t n = fetchBlock(buffer_.data() + (wrap ? kBlockSize : first_ + kSize));
        if (n > 0) {
            if (wrap) {
                std::memcpy(buffer_.data(), buffer_.data() + first_ + kBlockSize, kBlockSize);
                first_ = 0;
            } else {
                first_ += kBlockSize;
            }
            w_ -= kBlockSize;
            place(1, n);
        }
        // A failed read has ended the file at the window's end; the bytes up to there are
        // still in the window.
    }
    ++a_;
    ++w_;
    return true;
}

bool SourceWindow::advanceFar(std::size_t count) {
    // As `count` calls of NextChar, but a run of steps that cannot slide the window is taken at
    // once: the readers move over whole lines found with memchr.
    while (count > 0) {
        if (a_ >= limit_) return false;
        std::uint64_t run = limit_ - a_;
        if (w_ <= kBlockSize) {
            run = std::min<std::uint64_t>(run, kBlockSize + 1 - w_);
        } else if (limit_ > (a_ - w_) + kSize) {
            if (!NextChar()) return false;  // the step that slides
            --count;
            continue;
        }
        const std::size_t steps = static_cast<std::size_t>(std::min<std::uint64_t>(run, count));
        a_ += steps;
        w_ += steps;
        count -= steps;
    }
    return true;
}

std::string_view SourceWindow::ahead(std::size_t count) const {
    if (w_ == 0 || w_ > kSize) return {};
    return window().substr(w_ - 1, count);
}

// ---------------------------------------------------------------------------------------------
// LineCutter

std::size_t LineCutter::lineEndAt(const SourceWindow& window) const {
    const char c = window.current();
    const bool crLf = c == '\r' && window.peek(1) == '\n';
    switch (lineEnd_) {
        case LineEnd::crLf:
            return crLf ? 2 : 0;
        case LineEnd::lf:
            return c == '\n' ? 1 : 0;
        case LineEnd::crLfOrLf:
            return crLf ? 2 : (c == '\n' ? 1 : 0);
    }
    return 0;
}

bool LineCutter::take(SourceWindow& window, LineQueue& queue) {
    if (const std::size_t length = lineEndAt(window)) {
        finishLine(queue);
        return window.advance(length);
    }
    append(window.current(), queue);
    return window.NextChar();
}

void LineCutter::append(char c, LineQueue& queue) {
    line_.push_back(c);
    if (line_.size() >= MessageLine::kWidth) {
        queue.push_back({line_, true});
        line_.clear();
    }
}

void LineCutter::finishLine(LineQueue& queue) {
    queue.push_back({line_, false});
    line_.clear();
}

// ---------------------------------------------------------------------------------------------
// LineQueue

LineQueue::LineQueue(const LineQueue& other) {
    for (const MessageLine& line : other) push_back(line);
}

LineQueue& LineQueue::operator=(const LineQueue& other) {
    if (this != &other) {
        clear();
        for (const MessageLine& line : other) push_back(line);
    }
    return *this;
}

LineQueue& LineQueue::operator=(LineQueue&& other) noexcept {
    if (this != &other) {
        lines_ = std::exchange(other.lines_, {});
        buffers_ = std::exchange(other.buffers_, {});
        current_ = std::exchange(other.current_, 0);
        next_ = std::exchange(other.next_, nullptr);
        limit_ = std::exchange(other.limit_, nullptr);
        characters_ = std::exchange(other.characters_, 0);
    }
    return *this;
}

// The current buffer has no room for `size` characters: the next buffer that has, a new one
// where there is none. A line never spans two buffers, so a text is one run of characters.
char* LineQueue::grow(std::size_t size) {
    if (next_ != nullptr && next_ != buffers_[current_].bytes.get()) ++current_;
    if (current_ == buffers_.size() || buffers_[current_].size < size + kLineEnd.size()) {
        const std::size_t n = std::max(kBufferSize, size + kLineEnd.size());
        buffers_.insert(buffers_.begin() + static_cast<std::ptrdiff_t>(current_),
                        Buffer{std::make_unique_for_overwrite<char[]>(n), n});
    }
    next_ = buffers_[current_].bytes.get();
    limit_ = next_ + buffers_[current_].size;
    return next_;
}

bool LineQueue::holds(std::size_t buffer, std::string_view text) const {
    if (buffer >= buffers_.size()) return false;
    // std::less orders pointers into different objects too.
    const std::less<const char*> before;
    const char* first = buffers_[buffer].bytes.get();
    return !before(text.data(), first) &&
           !before(first + buffers_[buffer].size, text.data() + text.size());
}

std::size_t LineQueue::bufferOf(std::string_view text) const {
    for (std::size_t buffer = 0; buffer < buffers_.size(); ++buffer)
        if (holds(buffer, text)) return buffer;
    return kNoBuffer;
}

void LineQueue::push_back(const MessageLine& line) {
    const std::size_t n = line.text.size();
    char* at = room(n);
    if (n > 0) std::memcpy(at, line.text.data(), n);
    commit(n, line.continued);
}

void LineQueue::clear() {
    lines_.clear();
    current_ = 0;
    next_ = buffers_.empty() ? nullptr : buffers_.front().bytes.get();
    limit_ = buffers_.empty() ? nullptr : next_ + buffers_.front().size;
    characters_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Scans

std::size_t runToHeaderName(std::string_view rest, char before) {
    return runToHeaderName(rest, before, kLineEndOrColon.find(rest));
}

std::size_t runToHeaderNameFrom(std::string_view rest, char before, std::size_t colon) {
    // Every opening name ends in a colon, and colons are rarer in text than the names' first
    // letters: one scan finds the line end and the colons before it, and each colon is looked
    // back from.
    std::size_t at = colon;
    for (; at < rest.size() && rest[at] == ':'; at = kLineEndOrColon.find(rest, at + 1)) {
        // The names end in different letters: the one before the colon tells which can end here.
        std::string_view name;
        switch (at > 0 ? rest[at - 1] : '\0') {
            case 'm':
                name = "From";
                break;
            case 'e':
                name = "Date";
                break;
            case 'o':
                name = "To";
                break;
            case 't':
                name = "Subject";
                break;
            default:
                continue;
        }
        if (at < name.size() || rest.substr(at - name.size(), name.size()) != name) continue;
        const std::size_t start = at - name.size();
        if (!isHeaderNameByte(start > 0 ? rest[start - 1] : before)) return start;
    }
    return at > 0 && rest[at - 1] == '\r' ? at - 1 : at;
}

#if defined(__SSE2__)
namespace {

// The first index from `i` on whose byte is one of the N `stops`, `size` when there is none;
// for a text of at least 16 bytes. The last step is the text's last 16 bytes, of which those
// before `i` do not count.
template <std::size_t N>
std::size_t findStops(const char* text, std::size_t i, std::size_t size, const char* stops) {
    __m128i patterns[N];
    for (std::size_t k = 0; k < N; ++k) patterns[k] = _mm_set1_epi8(stops[k]);
    const auto hits = [&](std::size_t at) {
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        __m128i equal = _mm_cmpeq_epi8(lanes, patterns[0]);
        for (std::size_t k = 1; k < N; ++k)
            equal = _mm_or_si128(equal, _mm_cmpeq_epi8(lanes, patterns[k]));
        return static_cast<unsigned>(_mm_movemask_epi8(equal));
    };
    // Most lines end within 64 bytes: taking 64 at a time, the loop mostly ends in its first
    // round, which keeps its branch predictable.
    for (; i + 64 <= size; i += 64) {
        const std::uint64_t mask = std::uint64_t{hits(i)} | std::uint64_t{hits(i + 16)} << 16 |
                                   std::uint64_t{hits(i + 32)} << 32 |
                                   std::uint64_t{hits(i + 48)} << 48;
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    for (; i + 16 <= size; i += 16)
        if (const unsigned mask = hits(i); mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(mask));
    if (i >= size) return size;
    const std::size_t last = size - 16;
    const unsigned mask = hits(last) >> (i - last);
    return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : size;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QV_WIDE_STOPS 1
// findStops over 32 bytes a compare where the processor has AVX2; the last 63 bytes or fewer
// go to findStops.
// The bits of the 32 bytes at `text` that are one of the N stops, as `patterns` hold them.
template <std::size_t N>
__attribute__((target("avx2"))) std::uint32_t wideHits(const char* text, const __m256i* patterns) {
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    __m256i equal = _mm256_cmpeq_epi8(lanes, patterns[0]);
    for (std::size_t k = 1; k < N; ++k)
        equal = _mm256_or_si256(equal, _mm256_cmpeq_epi8(lanes, patterns[k]));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(equal));
}

template <std::size_t N>
__attribute__((target("avx2"))) std::size_t findStopsWide(const char* text, std::size_t i,
                                                          std::size_t size, const char* stops) {
    __m256i patterns[N];
    for (std::size_t k = 0; k < N; ++k) patterns[k] = _mm256_set1_epi8(stops[k]);
    for (; i + 64 <= size; i += 64) {
        const std::uint64_t mask = std::uint64_t{wideHits<N>(text + i, patterns)} |
                                   std::uint64_t{wideHits<N>(text + i + 32, patterns)} << 32;
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return findStops<N>(text, i, size, stops);
}
#endif

}  // namespace
#endif

std::size_t ByteSet::find(std::string_view text, std::size_t from) const {
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    using Finder = std::size_t (*)(const char*, std::size_t, std::size_t, const char*);
    using Finders = std::array<Finder, kVectorBytes + 1>;
    static constexpr Finders kFinders = {nullptr,      findStops<1>, findStops<2>,
                                         findStops<3>, findStops<4>, findStops<5>,
                                         findStops<6>, findStops<7>, findStops<8>};
#if defined(QV_WIDE_STOPS)
    static constexpr Finders kWideFinders = {nullptr,          findStopsWide<1>, findStopsWide<2>,
                                             findStopsWide<3>, findStopsWide<4>, findStopsWide<5>,
                                             findStopsWide<6>, findStopsWide<7>, findStopsWide<8>};
    static const Finders& finders = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? kWideFinders : kFinders;
    }();
#else
    static const Finders& finders = kFinders;
#endif
    // None, too many to compare at once, or a short text: byte by byte.
    if (count_ >= 1 && count_ <= kVectorBytes && size >= 16 && i < size)
        return finders[count_](text.data(), i, size, bytes_.data());
#endif
    while (i < size && !has_[static_cast<unsigned char>(text[i])]) ++i;
    return i;
}

// ---------------------------------------------------------------------------------------------
// LineCollector

void LineCollector::appendLong(std::string_view run) {
    line_.text = line_.text.substr(0, MessageLine::kWidth);
    while (!run.empty()) {
        char* at = settle();
        const std::size_t length = line_.text.size();
        const std::size_t n = std::min(MessageLine::kWidth - length, run.size());
        std::memcpy(at + length, run.data(), n);
        line_.text = {at, length + n};
        run.remove_prefix(n);
        if (line_.text.size() == MessageLine::kWidth) {
            line_.continued = true;
            pushLine();
        }
    }
}

void LineCollector::addLines(std::string_view run, std::size_t lineEnd,
                             std::span<const std::uint16_t> lengths) {
    constexpr std::size_t kCrLf = LineQueue::kLineEnd.size();
    char* at = queue_.room(run.size() + (kCrLf - lineEnd) * lengths.size());
    if (lineEnd == kCrLf) {
        // The run is laid out as the queue keeps its lines: one copy for all of them.
        std::memcpy(at, run.data(), run.size());
    }
    const char* from = run.data();
    for (const std::uint16_t length : lengths) {
        if (lineEnd != kCrLf) {
            std::memcpy(at, from, length);
            LineQueue::kLineEnd.copy(at + length, kCrLf);
        }
        queue_.lines_.push_back({{at, length}, false});
        at += length + kCrLf;
        from += length + lineEnd;
        queue_.characters_ += length;
    }
    queue_.next_ = at;
}

void LineCollector::move(char* at) {
    const std::size_t n = std::min(line_.text.size(), MessageLine::kWidth);
    std::memmove(at, line_.text.data(), n);
    line_.text = {at, n};
}

void LineCollector::endBegunLine() {
    if (!line_.text.empty()) {
        finishLine();
    } else if (!queue_.empty() && queue_.back().continued) {
        queue_.back().continued = false;
    }
}

void LineCollector::recycle() {
    // The buffers stay, so the line in progress is still where it was until settle() moves it.
    queue_.clear();
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string BuildMsgText(const LineQueue& queue, std::size_t lastLine, std::size_t firstLine) {
    std::string text;
    const std::size_t first = std::max<std::size_t>(firstLine, 1);
    const std::size_t last = std::min(lastLine, queue.size());
    if (first > last) return text;
    // The queue's characters and a line end per line bound the text: one allocation, no
    // counting pass.
    text.reserve(std::min(queue.characters_ + 2 * (last - first + 1), kMsgTextSize));
    // Lines that follow one another in one buffer of the queue, with the line ends they want
    // between them, are copied in one piece: the run from `run` to `runEnd`, and a CR LF when
    // its last line wants one.
    const char* run = nullptr;
    const char* runEnd = nullptr;
    bool runLineEnd = false;
    std::size_t runBuffer = LineQueue::kNoBuffer;
    const auto flush = [&] {
        if (run != nullptr) text.append(run, static_cast<std::size_t>(runEnd - run));
        if (runLineEnd) text.append(LineQueue::kLineEnd);
        run = runEnd = nullptr;
        runLineEnd = false;
    };
    bool taken = false;
    for (std::size_t number = first; number <= last; ++number) {
        const MessageLine& line = queue[number - 1];
        const std::string_view chars = line.text.substr(0, MessageLine::kWidth);
        if (!taken && isBlankText(chars)) continue;
        // Most lines do not start like the mark: one byte tells them.
        if (!chars.empty() && chars.front() == kRemoveMark.front() &&
            chars.starts_with(kRemoveMark))
            continue;
        const std::size_t count = text.size() + static_cast<std::size_t>(runEnd - run) +
                                  (runLineEnd ? LineQueue::kLineEnd.size() : 0);
        if (count + chars.size() + 2 >= kMsgTextSize) {
            // What does not fit is lost; the text still ends with a line end.
            flush();
            if (count < kMsgTextSize - 2) {
                text.append(chars.substr(0, kMsgTextSize - 2 - count));
                text.append(LineQueue::kLineEnd);
            }
            break;
        }
        taken = true;
        bool follows = false;
        if (run != nullptr && queue.holds(runBuffer, chars)) {
            const std::ptrdiff_t gap = chars.data() - runEnd;  // within one buffer
            follows = runLineEnd ? gap == 2 && runEnd[0] == '\r' && runEnd[1] == '\n' : gap == 0;
        }
        if (!follows) {
            flush();
            run = chars.data();
            runBuffer = queue.bufferOf(chars);
        }
        runEnd = chars.data() + chars.size();
        runLineEnd = !line.continued;
    }
    flush();
    return text;
}

void MsgTextBuilder::put(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may have no bytes at all to copy from
    if (text_.size() - size_ < bytes.size())
        text_.resize(std::max(size_ + bytes.size(), std::min(2 * text_.size(), kMsgTextSize)));
    std::memcpy(text_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

bool MsgTextBuilder::add(std::string_view chars, bool continued) {
    if (full_) return false;
    chars = chars.substr(0, MessageLine::kWidth);
    if (!chars.empty()) anyCharacters_ = true;
    if (!taken_ && isBlankText(chars)) return true;
    if (!chars.empty() && chars.front() == kRemoveMark.front() && chars.starts_with(kRemoveMark))
        return true;
    const std::size_t count = size_;
    if (count + chars.size() + 2 >= kMsgTextSize) {
        // What does not fit is lost; the text still ends with a line end.
        if (count < kMsgTextSize - 2) {
            put(chars.substr(0, kMsgTextSize - 2 - count));
            put("\r\n");
        }
        full_ = true;
        return false;
    }
    taken_ = true;
    put(chars);
    if (continued) return true;
    // The line end written in place: a put of two bytes cost as much as the record's.
    if (text_.size() - size_ < 2)
        text_.resize(std::max(size_ + 2, std::min(2 * text_.size(), kMsgTextSize)));
    text_[size_] = '\r';
    text_[size_ + 1] = '\n';
    size_ += 2;
    return true;
}

std::string StripRe(std::string_view subject) {
    if (isBlankText(subject)) return std::string(subject);
    std::string_view rest = leftJustified(subject);
    if (rest.size() >= 3 && upper(rest.substr(0, 3)) == "RE:") rest = leftJustified(rest.substr(3));
    std::string result(rest);
    result.resize(subject.size(), ' ');
    return result;
}

void SkipBlanks(std::string_view text, std::size_t& position, std::size_t end) {
    if (position >= end) return;
    const std::size_t last = std::min(end, text.size());
    for (std::size_t i = std::max<std::size_t>(position, 1); i <= last; ++i) {
        if (static_cast<unsigned char>(text[i - 1]) > ' ') {
            position = i;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The message routine

MessageOutcome routeMessage(ReaderContext& context, std::uint8_t& status, LineQueue& queue,
                            const HeaderParser& parseHeader, const MessageRules& rules) {
    status = kMessageExamine;
    const auto skip = [&] {
        ++context.counters().skipped;
        status = kMessageFinished;
        return MessageOutcome::skipped;
    };

    StagedMessage message;
    const HeaderResult header = parseHeader(queue, message);
    if (!header.accepted) return skip();
    const std::uint8_t kind = rules.kind != 0 ? rules.kind : header.kind;
    if (kind != kKindForum && kind != kKindMail && kind != kKindNewsgroup) return skip();

    const ImportSelection& selection = context.selection();
    if (rules.testSelection) {
        const bool selected = kind == kKindForum  ? selection.forum
                              : kind == kKindMail ? selection.mail
                                                  : selection.newsgroup;
        if (!selected) return skip();
    }

    if (kind == kKindMail) message.forDescription = cut(selection.mailboxName, kMailboxNameWidth);
    const TargetDatabase target = context.dbQueue(message.forDescription, kind);
    message.internal = target.id;
    if (!target.selected || selection.filter == kFilterNoMessages) return skip();
    if (kind == kKindForum && !selection.allowReimport &&
        context.inSaveFile(message.internal, message.msgNumber))
        return skip();

    if (kind == kKindMail) {
        message.recipType = "TO";
        std::uint32_t& nextId = context.nextId();
        message.msgNumber = nextId;
        message.refNumber = nextId;
        ++nextId;
    } else if (kind == kKindNewsgroup) {
        message.sectionNumber = 1;
        message.secDescription = cut(message.forDescription, kSectionNameWidth);
    }
    status = kMessageAccepted;

    const std::size_t bodyStart = std::max<std::size_t>(header.bodyStart, 1);
    if (bodyStart > queue.size() && !rules.stageHeaderOnly) {
        status = kMessageFinished;
        return MessageOutcome::notWritten;
    }
    if (bodyStart <= queue.size()) message.msgText = BuildMsgText(queue, queue.size(), bodyStart);
    const bool staged = context.stage(message);
    status = kMessageFinished;
    return staged ? MessageOutcome::staged : MessageOutcome::stageFailed;
}

// ---------------------------------------------------------------------------------------------
// The call protocol

bool BlockReader::read(std::uint8_t& status, double& position) {
    bool done = false;
    if (status == kStatusStart) {
        reset();
        // A failed read leaves a shorter file behind, which the reader prepares for as any.
        window_.start(context_);
        done = prepare();
    } else if (status == kStatusConvert) {
        done = convert(status);
        status = kMessageFinished;
    } else if (status == kStatusFirstPass && hasFirstPass()) {
        done = firstPass(status);
    } else {
        return false;
    }
    position = static_cast<double>(window_.absolutePosition());
    return done;
}

}  // namespace qv
