// Fuzzes the Pegasus folder reader (readers/pegasus.h) over any source: it converts the whole
// folder in its first convert call, finds no message without a ":", and no more messages than
// the folder has message ends (LF and Ctrl-Z) plus one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "readerfuzz.h"
#include "readers/pegasus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const qvfuzz::Shape shape = qvfuzz::consumeShape(in);
    const std::string source = qvfuzz::shapeSource(shape, in.ConsumeRemainingBytesAsString());

    qvtest::FakeContext c(source, "Pegasus");
    qvfuzz::setUpRun(c, shape);
    qv::ReadPegasus reader(c);
    const qvfuzz::Run run = qvfuzz::runReader(reader, c);
    qvfuzz::checkStaged(c, shape);
    QV_FUZZ_CHECK(run.converts == 1);
    if (source.find(':') == std::string::npos) QV_FUZZ_CHECK(run.messages == 0);
    QV_FUZZ_CHECK(run.messages <= qvfuzz::occurrences(source, "\n\x1A") + 1);
    return 0;
}
