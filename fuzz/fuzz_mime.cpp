// Fuzzes the MIME filter (readers/mime.h) over line queues cut from the input: the filters only
// mark records (or put the HTML notice on the body's first line), never add or drop one, and
// the text built from the filtered queue fits the memo.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzsupport.h"
#include "readers/framework.h"
#include "readers/mime.h"
#include "runtime/bytestring.h"

namespace {

// Each record is as it was, marked, or (at `noticeLine` only) the HTML notice.
void checkMarkedOnly(const qv::LineQueue& before, const qv::LineQueue& after,
                     std::size_t noticeLine) {
    QV_FUZZ_CHECK(after.size() == before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::string_view text = after[i].text;
        QV_FUZZ_CHECK(text.size() <= qv::MessageLine::kWidth);
        QV_FUZZ_CHECK(text == before[i].text || text == qv::kRemoveMark ||
                      (i + 1 == noticeLine && text == qv::kHtmlNotice));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool lfAlone = in.ConsumeBool();
    const std::size_t column = in.ConsumeIntegralInRange<std::size_t>(0, 120);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const qv::LineQueue queue = qvfuzz::cutLines(bytes, lfAlone);

    std::string boundary;
    for (const qv::MessageLine& line : queue) {
        std::string found = "unchanged";
        if (qv::GetBoundary(line.text, column, found)) {
            QV_FUZZ_CHECK(!qv::clip(found).empty() && found.size() <= qv::kBoundaryWidth);
            if (boundary.empty()) boundary = found;
        } else {
            QV_FUZZ_CHECK(found == "unchanged");
        }
    }

    qv::LineQueue kept = queue;
    qv::KeepPlainPart(kept, kept.size(), 1, boundary);
    checkMarkedOnly(queue, kept, 0);

    qv::LineQueue filtered = queue;
    std::size_t first = 1;
    qv::FilterMime(filtered, filtered.size(), first);
    QV_FUZZ_CHECK(first >= 1 && first <= filtered.size() + 1);
    checkMarkedOnly(queue, filtered, first);
    QV_FUZZ_CHECK(qv::BuildMsgText(filtered, filtered.size(), first).size() <= qv::kMsgTextSize);

    const std::string_view all = bytes;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const qv::SoftBreak soft = qv::SoftBreakAt(all.substr(i));
        QV_FUZZ_CHECK(soft.skip <= all.size() - i && soft.skip <= 3);
        QV_FUZZ_CHECK(!soft.blank || soft.skip > 0);
    }
    return 0;
}
