// Fuzzes the Eudora reader and its table of contents (readers/eudora.h). The table beside the
// mailbox is made from part of the input: raw bytes, or entries whose offsets name separators
// of the mailbox (or any byte of it). Besides the promises of every reader: the whole mailbox
// is converted in the first convert call, the table is closed again, and no more messages
// are found than there are separators at positions the table lists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readerfuzz.h"
#include "readers/eudora.h"

namespace {

constexpr std::size_t kEntrySize = 218;
constexpr std::size_t kOffsetAt = 38;

// 0-based positions of the separators in the mailbox.
std::vector<std::size_t> separators(std::string_view source) {
    std::vector<std::size_t> at;
    for (std::size_t p = source.find(qv::kEudoraSeparator); p != std::string_view::npos;
         p = source.find(qv::kEudoraSeparator, p + 1))
        at.push_back(p);
    return at;
}

// A table with entries as the format has them: six FF bytes, a byte that is not FF, and the
// message's offset 38 bytes from the entry's start.
std::string builtTable(FuzzedDataProvider& in, const std::vector<std::size_t>& separators,
                       std::size_t sourceSize) {
    std::string table(in.ConsumeIntegralInRange<std::size_t>(0, 120), '\0');
    for (int n = in.ConsumeIntegralInRange<int>(0, 60); n > 0; --n) {
        std::uint32_t offset;
        if (!separators.empty() && in.ConsumeBool())
            offset = static_cast<std::uint32_t>(
                separators[in.ConsumeIntegralInRange<std::size_t>(0, separators.size() - 1)]);
        else
            offset = in.ConsumeIntegralInRange<std::uint32_t>(
                0, static_cast<std::uint32_t>(std::min<std::size_t>(sourceSize, 0xFFFFFFFF)));
        std::string entry(kEntrySize, '\0');
        entry.replace(0, 6, std::string(6, '\xFF'));
        entry[6] = static_cast<char>(in.ConsumeIntegralInRange<int>(0, 0xFE));
        for (int i = 0; i < 4; ++i)
            entry[kOffsetAt + i] = static_cast<char>(offset >> (8 * i) & 0xFF);
        table += entry;
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // 0 no table, 1 a table of raw bytes, 2 a table of entries, 3 a name without extension
    const int tableKind = in.ConsumeIntegralInRange<int>(0, 3);
    const int tableFailAfter = in.ConsumeIntegralInRange<int>(-1, 2);
    const qvfuzz::Shape shape = qvfuzz::consumeShape(in);
    std::string table;
    if (tableKind == 1)
        table = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 25000));
    const std::size_t builtFrom =
        tableKind == 2 ? in.ConsumeIntegralInRange<std::size_t>(0, 64) : 0;
    const std::string tableInput = in.ConsumeBytesAsString(builtFrom * 8);
    const std::string source = qvfuzz::shapeSource(shape, in.ConsumeRemainingBytesAsString());
    const std::vector<std::size_t> at = separators(source);
    if (tableKind == 2) {
        FuzzedDataProvider tableIn(reinterpret_cast<const std::uint8_t*>(tableInput.data()),
                                   tableInput.size());
        table = builtTable(tableIn, at, source.size());
    }

    const auto setUp = [&](qvtest::FakeContext& c) {
        c.setSourceFileName(tableKind == 3 ? "/mail/In" : "/mail/In.mbx");
        if (tableKind == 1 || tableKind == 2) c.addCompanion("/mail/IN.TOC", table);
        if (tableFailAfter >= 0) c.failCompanionBlocksAfter(tableFailAfter);
    };

    // What the table lists, read on its own.
    qvtest::FakeContext listing(source, "Eudora");
    setUp(listing);
    std::vector<std::uint64_t> listed = qv::ReadEudoraTOC(listing);
    QV_FUZZ_CHECK(listing.companionsOpen == 0);
    QV_FUZZ_CHECK(listed.empty() || listed.front() == 1);
    std::sort(listed.begin(), listed.end());

    qvtest::FakeContext c(source, "Eudora");
    qvfuzz::setUpRun(c, shape);
    setUp(c);
    qv::ReadEudora reader(c);
    const qvfuzz::Run run = qvfuzz::runReader(reader, c);
    QV_FUZZ_CHECK(c.companionsOpen == 0);
    QV_FUZZ_CHECK(run.converts == 1);
    qvfuzz::checkStaged(c, shape);

    const std::size_t starts =
        static_cast<std::size_t>(std::count_if(at.begin(), at.end(), [&listed](std::size_t p) {
            return listed.empty() || std::binary_search(listed.begin(), listed.end(), p + 1);
        }));
    QV_FUZZ_CHECK(run.messages <= starts);
    return 0;
}
