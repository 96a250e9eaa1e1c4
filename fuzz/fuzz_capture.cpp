// Fuzzes the capture readers (readers/capture.h, readers/navcissave.h) over the lines of any
// input, as each of their seven formats and both kinds, and the GoldenCompass reader
// (readers/goldencompass.h) over the same bytes, with the promises of every reader: it ends,
// and stages records that fit their fields; besides, every staged message has a database to go
// to, a forum message a number the readers accept and an answered number not above it, and a
// mail the run's mailbox and a number the run handed out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "readerfuzz.h"
#include "readers/capture.h"
#include "readers/capturefixtures.h"
#include "readers/goldencompass.h"
#include "readers/navcissave.h"

namespace {

constexpr const char* kFormats[] = {
    "OzWin I", "OzWin II",           "OzCIS",        "TAPCIS 5.x", "TAPCIS 6.x",
    "AUTOSIG", "NavCIS Save format", "GoldenCompass"};

// The lines of `bytes` as the text driver gives them: cut at LF, a CR before it dropped.
std::vector<std::string> linesOf(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        bytes.remove_prefix(lf + 1);
    }
    return lines;
}

void checkMessages(qvtest::FakeContext& c, const qvfuzz::Shape& shape, std::uint8_t kind,
                   std::uint32_t firstId) {
    // Run 2 writes nothing; run 3 has the mailbox not selected.
    if (shape.run == 2 || (shape.run == 3 && kind == qv::kKindMail))
        QV_FUZZ_CHECK(c.staged.empty());
    for (const qv::StagedMessage& m : c.staged) {
        qvfuzz::checkFields(m);
        QV_FUZZ_CHECK(!std::string(qv::clip(m.forDescription)).empty());
        QV_FUZZ_CHECK(m.secDescription.size() <= 30);
        if (kind == qv::kKindForum) {
            QV_FUZZ_CHECK(m.msgNumber >= 1 && m.msgNumber < 9'000'000);
            QV_FUZZ_CHECK(m.refNumber <= m.msgNumber);
        } else {
            QV_FUZZ_CHECK(m.forDescription == "My Mailbox");
            QV_FUZZ_CHECK(m.msgNumber == m.refNumber && m.msgNumber >= firstId &&
                          m.msgNumber < c.nextId());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int format = in.ConsumeIntegralInRange<int>(0, 7);
    const std::uint8_t kind = in.ConsumeBool() ? qv::kKindMail : qv::kKindForum;
    const std::uint32_t batch = in.ConsumeIntegralInRange<std::uint32_t>(1, 12);
    const qvfuzz::Shape shape = qvfuzz::consumeShape(in);
    const std::string source = qvfuzz::shapeSource(shape, in.ConsumeRemainingBytesAsString());

    qvtest::FakeContext c(source, kFormats[format]);
    qvfuzz::setUpRun(c, shape);
    c.editSelection().targetKind = kind;
    c.editSelection().targetDatabase = "Target Forum";
    const std::uint32_t firstId = c.nextId();

    if (format == 7) {
        qv::ReadGoldenCompass reader(c, batch);
        qvfuzz::runReader(reader, c);
        checkMessages(c, shape, kind, firstId);
        return 0;
    }

    qvtest::MemoryLines lines(linesOf(source));
    const std::uint8_t found = qv::CheckAsciiKind(kFormats[format], lines, kind);
    QV_FUZZ_CHECK(found <= 2);
    lines.rewind();
    std::unique_ptr<qv::TextReader> reader;
    qv::CaptureStyle style{};
    if (qv::CaptureStyleOf(kFormats[format], style))
        reader = std::make_unique<qv::ReadCapture>(c, lines, style, batch);
    else
        reader = std::make_unique<qv::ReadNavCISSave>(c, lines, batch);
    std::uint8_t status = qv::kStatusStart;
    reader->read(status, kind);
    // Every call that does not end the file stages a batch or reads on: a call per line at most.
    const std::size_t limit = linesOf(source).size() + 2;
    std::size_t calls = 0;
    for (bool done = false; !done; ++calls) {
        QV_FUZZ_CHECK(calls <= limit);
        status = qv::kStatusConvert;
        done = reader->read(status, kind);
        QV_FUZZ_CHECK(status == qv::kMessageFinished);
    }
    const std::size_t staged = c.staged.size();
    status = qv::kStatusConvert;
    QV_FUZZ_CHECK(reader->read(status, kind));
    QV_FUZZ_CHECK(c.staged.size() == staged);
    checkMessages(c, shape, kind, firstId);
    return 0;
}
