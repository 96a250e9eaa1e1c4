// The readers' shared framework: source window, line cutting, message texts, the message
// routine and the call protocol. The design is explained in framework.h.
#include "readers/framework.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/bytestring.h"

namespace qv {

namespace {

constexpr std::size_t kMailboxNameWidth = 40;
constexpr std::size_t kSectionNameWidth = 30;
constexpr std::uint8_t kFilterNoMessages = 2;  // "Import no messages (database creation only)"

std::string cut(std::string_view text, std::size_t width) {
    return std::string(clip(text.substr(0, width)));
}

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

std::string_view leftJustified(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SourceWindow

bool SourceWindow::start(ReaderContext& context) {
    return start(context.sourceFileSize(),
                 [&context](std::string& block) { return context.readBlock(block); });
}

bool SourceWindow::start(std::uint64_t fileSize, BlockFetch fetch) {
    window_.assign(kSize, ' ');
    fetch_ = std::move(fetch);
    failed_ = false;
    limit_ = fileSize;
    loaded_ = 0;
    w_ = 1;
    a_ = 1;
    if (limit_ == 0) return true;
    std::string block;
    if (!fetchBlock(block)) return false;
    place(block, 0);
    if (limit_ > kBlockSize) {
        if (!fetchBlock(block)) return false;
        place(block, 1);
    }
    return true;
}

bool SourceWindow::fetchBlock(std::string& block) {
    block.clear();
    if (fetch_ && fetch_(block) && !block.empty()) return true;
    // Whatever could not be read is not part of the file for the readers.
    failed_ = true;
    limit_ = std::min(limit_, loaded_);
    return false;
}

void SourceWindow::place(const std::string& block, std::size_t half) {
    const std::size_t n = std::min(block.size(), kBlockSize);
    const auto first = window_.begin() + static_cast<std::ptrdiff_t>(half * kBlockSize);
    std::copy_n(block.begin(), n, first);
    std::fill(first + static_cast<std::ptrdiff_t>(n),
              first + static_cast<std::ptrdiff_t>(kBlockSize), ' ');
    loaded_ = (a_ - w_) + half * kBlockSize + n;
    // A short block before the file's end: the file ends where its bytes end.
    if (n < kBlockSize) limit_ = std::min(limit_, loaded_);
}

bool SourceWindow::NextChar() {
    if (a_ >= limit_) return false;
    // Slide whenever the current byte is in the second half and the file goes on past the
    // window: waiting until more than a block is left would strand a short tail beyond it.
    if (w_ > kBlockSize && limit_ > (a_ - w_) + kSize) {
        std::string block;
        if (fetchBlock(block)) {
            std::copy(window_.begin() + static_cast<std::ptrdiff_t>(kBlockSize), window_.end(),
                      window_.begin());
            w_ -= kBlockSize;
            place(block, 1);
        }
        // A failed read has ended the file at the window's end; the bytes up to there are
        // still in the window.
    }
    ++a_;
    ++w_;
    return true;
}

bool SourceWindow::advance(std::size_t count) {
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

SourceWindow::Rest SourceWindow::rest() const {
    if (a_ == 0 || a_ > limit_) return {};
    const std::size_t inWindow = kSize - (w_ - 1);
    const std::uint64_t inFile = limit_ - a_ + 1;
    if (inFile <= inWindow)
        return {std::string_view(window_).substr(w_ - 1, static_cast<std::size_t>(inFile)), true};
    return {std::string_view(window_).substr(w_ - 1, inWindow), false};
}

char SourceWindow::peek(std::size_t k) const {
    const std::size_t index = w_ + k;
    if (w_ == 0 || index > window_.size()) return ' ';
    return window_[index - 1];
}

std::string_view SourceWindow::ahead(std::size_t count) const {
    if (w_ == 0 || w_ > window_.size()) return {};
    return std::string_view(window_).substr(w_ - 1, count);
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
    line_.text.push_back(c);
    if (line_.text.size() >= MessageLine::kWidth) {
        line_.continued = true;
        queue.push_back(std::move(line_));
        line_ = {};
    }
}

void LineCutter::finishLine(LineQueue& queue) {
    line_.continued = false;
    queue.push_back(std::move(line_));
    line_ = {};
}

// ---------------------------------------------------------------------------------------------
// Scans

std::size_t runToLineEnd(std::string_view rest) {
    const void* lf = std::memchr(rest.data(), '\n', rest.size());
    const std::size_t n = lf != nullptr
                              ? static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data())
                              : rest.size();
    return n > 0 && rest[n - 1] == '\r' ? n - 1 : n;
}

bool isHeaderNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isBlankText(std::string_view text) {
    return isBlank(text);
}

// ---------------------------------------------------------------------------------------------
// LineCollector

void LineCollector::append(std::string_view run) {
    while (!run.empty()) {
        const std::size_t n = std::min(MessageLine::kWidth - line_.text.size(), run.size());
        line_.text.append(run.substr(0, n));
        run.remove_prefix(n);
        if (line_.text.size() == MessageLine::kWidth) {
            line_.continued = true;
            pushLine();
        }
    }
}

void LineCollector::finishLine() {
    line_.continued = false;
    pushLine();
}

void LineCollector::endBegunLine() {
    if (!line_.text.empty()) {
        finishLine();
    } else if (!queue_.empty() && queue_.back().continued) {
        queue_.back().continued = false;
    }
}

void LineCollector::pushLine() {
    queue_.push_back(std::move(line_));
    line_.text.clear();
    line_.continued = false;
    if (!spare_.empty()) {
        line_.text.swap(spare_.back());
        spare_.pop_back();
    }
}

void LineCollector::recycle() {
    for (MessageLine& line : queue_) {
        line.text.clear();
        spare_.push_back(std::move(line.text));
    }
    queue_.clear();
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string BuildMsgText(const LineQueue& queue, std::size_t lastLine, std::size_t firstLine) {
    std::string text;
    bool taken = false;
    bool full = false;
    const std::size_t last = std::min(lastLine, queue.size());
    // One allocation for the whole text instead of one per doubling.
    std::size_t estimate = 0;
    for (std::size_t n = std::max<std::size_t>(firstLine, 1); n <= last && estimate < kMsgTextSize;
         ++n)
        estimate += queue[n - 1].text.size() + 2;
    text.reserve(std::min(estimate, kMsgTextSize));
    for (std::size_t number = std::max<std::size_t>(firstLine, 1); number <= last && !full;
         ++number) {
        const MessageLine& line = queue[number - 1];
        const std::string_view chars = std::string_view(line.text).substr(0, MessageLine::kWidth);
        if (!taken && isBlank(chars)) continue;
        if (chars.starts_with(kRemoveMark)) continue;
        const std::size_t count = text.size();
        if (count + chars.size() + 2 < kMsgTextSize) {
            text.append(chars);
            if (!line.continued) text.append("\r\n");
        } else {
            // What does not fit is lost; the text still ends with a line end.
            if (count < kMsgTextSize - 2) {
                text.append(chars.substr(0, kMsgTextSize - 2 - count));
                text.append("\r\n");
            }
            full = true;
        }
        taken = true;
    }
    return text;
}

std::string StripRe(std::string_view subject) {
    if (isBlank(subject)) return std::string(subject);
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
