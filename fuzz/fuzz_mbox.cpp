// Fuzzes the mailbox reader (readers/mbox.h) over any source, as each of its three formats,
// with the promises of every reader: it ends, moves on with every message, and stages records
// that fit their fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "readerfuzz.h"
#include "readers/mbox.h"

namespace {

constexpr const char* kFormats[] = {"Unix Mail", "Becky Mail", "Agent Mail"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int format = in.ConsumeIntegralInRange<int>(0, 2);
    const qvfuzz::Shape shape = qvfuzz::consumeShape(in);
    const std::string source = qvfuzz::shapeSource(shape, in.ConsumeRemainingBytesAsString());

    qvtest::FakeContext c(source, kFormats[format]);
    qvfuzz::setUpRun(c, shape);
    qv::ReadMbox reader(c);
    const qvfuzz::Run run = qvfuzz::runReader(reader, c);
    qvfuzz::checkStaged(c, shape);
    // One message at most per convert call.
    QV_FUZZ_CHECK(run.messages <= static_cast<std::size_t>(run.converts));
    return 0;
}
