// What the fuzz targets of the block readers share: a source file shaped from the fuzz input,
// the engine's calls on a reader, and the promises every reader keeps for what it stages.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzsupport.h"
#include "readers/fakecontext.h"
#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qvfuzz {

// How an input becomes a source file: a short input is repeated and shifted by a run of one
// byte, so that what it holds also meets the window's slides at every offset; a block read
// can fail, and the run can be one that writes nothing.
struct Shape {
    int copies = 1;
    std::size_t pad = 0;
    char padByte = 0;
    int failAfter = -1;  // block reads that succeed before one fails; -1: none fails
    int run = 0;  // 0 received mail, 1 with the owner's addresses, 2 no messages, 3 not selected
};

inline Shape consumeShape(FuzzedDataProvider& in) {
    Shape s;
    s.copies = in.ConsumeIntegralInRange<int>(1, 8);
    s.pad = in.ConsumeIntegralInRange<std::size_t>(0, 2 * qv::ReaderContext::kBlockSize + 16);
    s.padByte = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
    s.failAfter = in.ConsumeIntegralInRange<int>(-1, 5);
    s.run = in.ConsumeIntegralInRange<int>(0, 3);
    return s;
}

inline std::string shapeSource(const Shape& s, std::string_view unit) {
    std::string source(s.pad, s.padByte);
    for (int i = 0; i < s.copies; ++i) source += unit;
    return source;
}

// A context for the run: the owner's mailbox, and what the shape asks of the run.
inline void setUpRun(qvtest::FakeContext& c, const Shape& s) {
    c.editSelection().mailboxName = "My Mailbox";
    c.editSelection().mailboxAddress = "Me@Home.example";
    if (s.run == 1) c.ownAddresses = {"me@home.example", "me@work.example"};
    if (s.run == 2) c.editSelection().filter = 2;
    if (s.run == 3) c.unselect("My Mailbox");
    if (s.failAfter >= 0) c.failBlocksAfter(s.failAfter);
}

// The occurrences of `pattern` in `bytes`, overlapping ones too.
inline std::size_t occurrences(std::string_view bytes, std::string_view pattern) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find(pattern); at != std::string_view::npos;
         at = bytes.find(pattern, at + 1))
        ++n;
    return n;
}

struct Run {
    int converts = 0;
    std::size_t messages = 0;  // staged and skipped
};

// The engine's calls: start, then convert until the reader is done. Every convert call that
// does not end the file must move on, so the reader ends after at most one call per byte;
// the position never goes back nor beyond the file; a call after the end stages nothing.
inline Run runReader(qv::BlockReader& reader, qvtest::FakeContext& c) {
    const double size = static_cast<double>(c.sourceFileSize());
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    reader.read(status, position);
    QV_FUZZ_CHECK(position >= 0 && position <= size + 1);
    Run run;
    for (bool done = false; !done;) {
        QV_FUZZ_CHECK(static_cast<double>(run.converts) <= size + 2);
        const double before = position;
        status = qv::kStatusConvert;
        done = reader.read(status, position);
        ++run.converts;
        QV_FUZZ_CHECK(status == qv::kMessageFinished);
        QV_FUZZ_CHECK(position >= before && position <= size + 1);
        QV_FUZZ_CHECK(done || position > before);
    }
    const std::size_t staged = c.staged.size();
    status = qv::kStatusConvert;
    QV_FUZZ_CHECK(reader.read(status, position));
    QV_FUZZ_CHECK(c.staged.size() == staged);
    run.messages = staged + c.counters().skipped;
    return run;
}

// A staged record fits its fields, and its text ends with a line break.
inline void checkFields(const qv::StagedMessage& m) {
    QV_FUZZ_CHECK(m.msgText.size() <= qv::kMsgTextSize);
    // Every line of a text ends with its line break, the last one too.
    QV_FUZZ_CHECK(m.msgText.empty() || std::string_view(m.msgText).ends_with("\r\n"));
    QV_FUZZ_CHECK(m.heading.size() <= 50);
    QV_FUZZ_CHECK(m.sCisAdress.size() <= 60 && m.rCisAdress.size() <= 60);
    QV_FUZZ_CHECK(m.sName.size() <= 40 && m.rName.size() <= 40);
}

// Every staged record fits its fields, goes to the run's mailbox as mail, and is numbered
// from the run's next id; nothing is staged by a run that writes no messages.
inline void checkStaged(const qvtest::FakeContext& c, const Shape& s) {
    if (s.run >= 2) QV_FUZZ_CHECK(c.staged.empty());
    std::uint32_t lastNumber = 0;
    for (const qv::StagedMessage& m : c.staged) {
        checkFields(m);
        QV_FUZZ_CHECK(m.forDescription == "My Mailbox");
        QV_FUZZ_CHECK(m.recipType == "TO");
        QV_FUZZ_CHECK(m.mailType == 1 || m.mailType == 2);
        QV_FUZZ_CHECK(m.msgNumber == m.refNumber && m.msgNumber >= 250000 &&
                      m.msgNumber > lastNumber);
        lastNumber = m.msgNumber;
    }
    for (const qv::StagedCopy& copy : c.copies) {
        QV_FUZZ_CHECK(copy.rName.size() <= 40 && copy.rCisAdress.size() <= 60);
        QV_FUZZ_CHECK(copy.recipType == "CC" || copy.recipType == "BC");
    }
}

}  // namespace qvfuzz
