// Fuzzes the Internet header helpers (readers/inetheader.h): line classifiers, address
// splitters, date readers and the three mail header parsers, over any text. Beyond what the
// sanitizers catch, the parsers must keep the queue and cut every value to its field.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzsupport.h"
#include "readers/fakecontext.h"
#include "readers/inetheader.h"
#include "runtime/bytestring.h"

namespace {

void checkWidths(const qv::StagedMessage& m) {
    QV_FUZZ_CHECK(m.sCisAdress.size() <= 60 && m.rCisAdress.size() <= 60);
    QV_FUZZ_CHECK(m.sName.size() <= 40 && m.rName.size() <= 40);
    QV_FUZZ_CHECK(m.heading.size() <= 50);
}

// The mailbox address is the first own address in other letter case, so a comparison that minds
// case tells the two apart.
qvtest::FakeContext ownerContext() {
    qvtest::FakeContext context;
    context.ownAddresses = {"owner@host.example", "other@host.example"};
    context.editSelection().mailboxName = "Owner";
    context.editSelection().mailboxAddress = "Owner@Host.example";
    return context;
}

using Parser = bool (*)(qv::ReaderContext&, qv::LineQueue&, qv::StagedMessage&, std::size_t,
                        std::size_t&);

// Runs one parser on its own context, message and copy of the queue, so nothing it changes there
// reaches the next parser; the caller's lines give the size to compare with.
void checkParser(Parser parse, const qv::LineQueue& lines, bool mayRefuse) {
    qvtest::FakeContext context = ownerContext();
    qv::LineQueue queue = lines;
    qv::StagedMessage message;
    std::size_t bodyStart = 0;
    const bool accepted = parse(context, queue, message, 1, bodyStart);
    QV_FUZZ_CHECK(accepted || mayRefuse);
    QV_FUZZ_CHECK(queue.size() == lines.size());
    // A refusal promises nothing about bodyStart or the fields, so only the queue check applies to
    // it.
    if (!accepted) return;
    // Positions count from 1, and bodyStart may lie up to two past the last line: three lines
    // allow 1 to 5.
    QV_FUZZ_CHECK(bodyStart >= 1 && bodyStart <= lines.size() + 2);
    checkWidths(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int target = in.ConsumeIntegralInRange<int>(0, 3);
    const int kind = in.ConsumeIntegralInRange<int>(0, 4);
    const int form = in.ConsumeIntegralInRange<int>(0, 1);
    const std::size_t t = in.ConsumeIntegralInRange<std::size_t>(0, 40);
    const bool lfAlone = in.ConsumeBool();
    // FuzzedDataProvider takes the numbers above from the input's end, so this text is the input's
    // front.
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const std::string_view value = std::string_view(bytes).substr(0, 100);

    const std::uint8_t header = qv::IsRfcHeader(bytes);
    QV_FUZZ_CHECK(header <= 4 || header == 99);
    static_cast<void>(qv::IsHeaderLine(bytes));

    // One message goes through all the helpers below, so each meets the fields the earlier ones
    // left.
    qv::StagedMessage message;
    qv::SplitNetAddress(message, target, value);
    checkWidths(message);
    qvtest::FakeContext context = ownerContext();
    qv::SplitFromLine(context, message, target, kind, value);
    checkWidths(message);
    // t runs to 40 whatever the length of value, so it may lie past the end of the text.
    qv::SplitTime(message, qv::upper(value), t);
    qv::ParseMailDate(message, value, form);
    qv::ParseNetDate(message, value);

    const qv::LineQueue lines = qvfuzz::cutLines(bytes, lfAlone);
    checkParser(qv::ParseInetHeader, lines, true);
    checkParser(qv::ParsePegasusHeader, lines, true);
    // Only this parser must accept whatever lines it gets; the two before it may refuse.
    checkParser(qv::ParseMailHeader, lines, false);
    return 0;
}
