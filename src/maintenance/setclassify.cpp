// The message-set classification (setclassify.h).
#include "maintenance/setclassify.h"

#include <QElapsedTimer>
#include <string>

#include "core/progresswindow.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "runtime/errors.h"
#include "runtime/messages.h"

namespace qv {
namespace {

// Puts one topic on the messages of a set or takes it off, as one SIndex row per message. start()
// takes the lock and positions the walk, tick() handles one message a call, and finish() writes
// out what waits and unlocks; TOPICMSG runs them in that order, the ticks in slices inside the
// progress window. handle() adds to writtenSince_, and a flush() that fails moves that many
// messages from classified to failed.
constexpr int kLockWait = 5;
constexpr long kFlushAfter = 300;
// A flush commits to disk: at most one a second, or the commits would cost more than the
// classification itself.
constexpr qint64 kFlushEveryMs = 1000;
// The ticks of one timer event: the window stays responsive to Abort without one tick per
// timer period, which would take hours for a large mailbox.
constexpr qint64 kSliceMs = 20;

std::string messagesText(long n) {
    return std::to_string(n) + (n == 1 ? " message" : " messages");
}

}  // namespace

SetClassifyJob::Setup SetClassifyJob::start(int code, std::uint32_t current, int kind,
                                            std::uint32_t topic, std::int32_t to, std::int32_t from,
                                            bool filter) {
    kind_ = kind == 2 ? 2 : 1;
    // Code 7 gives base 6 and removes, code 6 gives base 6 and attaches; both walk scope 6 / 2 =
    // 3.
    const int base = code - code % 2;
    attach_ = code == base;
    topic_ = topic;
    from_ = from;
    to_ = to;
    filter_ = filter;
    classified_ = filtered_ = failed_ = sinceFlush_ = writtenSince_ = 0;
    if (!SIndex.lock(kLockWait)) {
        showMessage(
            "The record is locked by another user!\r\nUpdate is cancelled, try again later!",
            "The record is not accessible!", Icon::Warning, kButtonOk, kButtonOk,
            Silence::UnattendedOrFailed);
        return Setup::Locked;
    }
    locked_ = true;
    SIndex.stream();
    sinceFlushTimer_.start();
    if (!scope_.start(static_cast<ExportScopeKind>(base / 2), current, kind_)) {
        // The caller does not call finish() unless the setup is Ready, so the lock has to be given
        // back here.
        finish();
        return Setup::NoMessage;
    }
    return Setup::Ready;
}

bool SetClassifyJob::tick() {
    // Skipped entries are passed over within the call, so true means that one message was handled.
    for (;;) {
        switch (scope_.next()) {
            case ExportScope::Step::End:
                return false;
            case ExportScope::Step::Skipped:
                continue;  // a message since deleted: not counted
            case ExportScope::Step::Message:
                handle();
                return true;
        }
    }
}

void SetClassifyJob::handle() {
    const std::int32_t date = kind_ == 2 ? MAI.DATE.get() : MSG.DATE.get();
    if (filter_ && (date < from_ || date > to_)) {
        ++filtered_;
        return;
    }
    const std::uint32_t id = kind_ == 2 ? MAI.MAILID.get() : MSG.MSGNUMBER.get();
    SIN.file.clear();
    SIN.ID = topic_;
    SIN.MSGNUMBER = id;
    bool ok = true;
    if (attach_) {
        // The unique key finds a row that is there already: that message carries the topic.
        ok = UppDat(SIndex, kOpAdd, 0) == 1;
        if (ok) ++writtenSince_;
        // A duplicate counts as classified but not in writtenSince_: a failed flush cannot lose a
        // row that was there before.
        if (!ok && SIndex.errorCode() == err::kDuplicateKey) ok = true;
    } else if (SIndex.get(SIN.IdKey)) {
        ok = UppDat(SIndex, kOpDelete, 0) == 1;
        if (ok) ++writtenSince_;
    }
    // On removal a message without the row arrives here with ok still true and counts as
    // classified, since it does not carry the topic.
    if (!ok) {
        ++failed_;
        return;
    }
    ++classified_;
    // The 301st message is the first that can flush; if the second has not passed yet, the count
    // runs on and each later message tests again.
    if (++sinceFlush_ > kFlushAfter && sinceFlushTimer_.elapsed() >= kFlushEveryMs) {
        sinceFlush_ = 0;
        flush();
        SIndex.stream();
    }
}

void SetClassifyJob::flush() {
    sinceFlushTimer_.start();
    if (!SIndex.flush()) {
        // With 500 classified and 310 rows written since the last flush, a failure leaves 190
        // classified and adds 310 to failed.
        classified_ -= writtenSince_;
        failed_ += writtenSince_;
    }
    writtenSince_ = 0;
}

void SetClassifyJob::finish() {
    if (!locked_) return;
    flush();
    SIndex.unlock();
    locked_ = false;
}

void TOPICMSG(int code, std::uint32_t current, int kind, std::uint32_t topic, std::int32_t to,
              std::int32_t from, int filter) {
    if (code < 2 || code > 19) return;
    SetClassifyJob job;
    if (job.start(code, current, kind, topic, to, from, filter != 0) !=
        SetClassifyJob::Setup::Ready)
        return;
    ProgressWindow window(" Classifying ..", "~Classify_Messages",
                          {"messages classified", "messages filtered out"});
    auto show = [&] {
        window.setCount(0, std::to_string(job.classified()));
        window.setCount(1, std::to_string(job.filtered()));
    };
    window.run([&] {
        QElapsedTimer slice;
        slice.start();
        bool more = true;
        // The tick comes before the time test, so each timer event handles at least one entry, and
        // `more` holds the last tick's result.
        while ((more = job.tick()) && slice.elapsed() < kSliceMs) {
        }
        show();
        return more;
    });
    // finish() comes before the last show(), because its flush can still lower the classified
    // count and raise the failed one read below.
    job.finish();
    show();
    if (job.failed() > 0)
        showMessage(messagesText(job.failed()) +
                        " could not be classified: the topic's links of these messages are "
                        "unchanged.",
                    " Classifying ..", Icon::Warning, kButtonOk, kButtonOk,
                    Silence::UnattendedOrFailed);
}

}  // namespace qv
