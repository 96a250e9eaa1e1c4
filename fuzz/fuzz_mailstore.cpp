// Fuzzes the mail-store reader (readers/mailstore.h) over any source, as each of its three
// formats: besides the promises of every reader, no store yields more messages than it has
// separators, and no Netscape text holds a line that starts a message (checked where no line
// is long enough to be cut into records, whose pieces may start with anything).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "readerfuzz.h"
#include "readers/mailstore.h"

namespace {

constexpr const char* kFormats[] = {"IE Mail", "Outlook Express Mail", "Netscape Mail"};

// The separators of a Netscape folder: "From - " at the start of a line.
std::size_t lineStarts(std::string_view source, std::string_view pattern) {
    std::size_t n = source.starts_with(pattern) ? 1 : 0;
    std::string line(1, '\n');
    line += pattern;
    return n + qvfuzz::occurrences(source, line);
}

// Whether every line of the source is shorter than a line record: then every line of a text
// began a line of the source.
bool shortLines(std::string_view source) {
    std::size_t start = 0;
    for (std::size_t lf = source.find('\n'); lf != std::string_view::npos;
         start = lf + 1, lf = source.find('\n', start))
        if (lf - start >= qv::MessageLine::kWidth) return false;
    return source.size() - start < qv::MessageLine::kWidth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int format = in.ConsumeIntegralInRange<int>(0, 2);
    const qvfuzz::Shape shape = qvfuzz::consumeShape(in);
    const std::string source = qvfuzz::shapeSource(shape, in.ConsumeRemainingBytesAsString());
    const bool netscape = format == 2;

    qvtest::FakeContext c(source, kFormats[format]);
    qvfuzz::setUpRun(c, shape);
    qv::ReadMailStore reader(c);
    const qvfuzz::Run run = qvfuzz::runReader(reader, c);
    qvfuzz::checkStaged(c, shape);

    const std::size_t separators =
        netscape ? lineStarts(source, "From - ") : qvfuzz::occurrences(source, {"\x7F\x00\x7F", 3});
    QV_FUZZ_CHECK(run.messages <= separators);
    if (netscape && shortLines(source)) {
        for (const qv::StagedMessage& m : c.staged)
            QV_FUZZ_CHECK(!m.msgText.starts_with("From - ") &&
                          m.msgText.find("\r\nFrom - ") == std::string::npos);
    }
    return 0;
}
