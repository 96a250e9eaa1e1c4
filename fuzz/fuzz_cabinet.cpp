// Fuzzes the filing-cabinet reader (readers/cabinet.h) over mail files, forum message files and
// message sets built from the input and then cut and damaged, and over raw input: it ends in
// one convert call, never reads outside its file, and stages records that fit their fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cabinetfuzz.h"
#include "readers/cabinet.h"

namespace {

namespace cab = qvtest::cab;
using qvfuzz::field;

constexpr const char* kFormats[] = {"WinCIM", "DOSCIM", "CSNav"};

std::string cabinetOf(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 1: {
            cab::Mail m;
            m.subject = field(in);
            m.senderName = field(in);
            m.senderAddress = in.ConsumeBool() ? "me@home.example" : field(in);
            for (auto& list : m.lists) list = qvfuzz::someRecipients(in, 2);
            m.status = in.ConsumeIntegralInRange<std::uint8_t>(0, 5);
            m.text = field(in, 3000);
            return cab::mailFile(m);
        }
        case 2: {
            cab::Forum f;
            f.headerLength = in.ConsumeIntegralInRange<std::uint16_t>(1, 40);
            f.blockExtra = in.ConsumeIntegralInRange<std::size_t>(0, 40);
            f.subject = field(in);
            f.forum = field(in, 20);
            f.sectionName = field(in, 40);
            f.number = in.ConsumeIntegral<std::uint32_t>();
            f.text = field(in, 3000);
            return cab::forumFile(f);
        }
        case 3: {
            cab::Set set;
            set.forum = field(in, 20);
            set.subject = field(in);
            for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
                cab::SetMessage m =
                    cab::setMessage(in.ConsumeIntegral<std::uint32_t>(), 0, field(in, 600));
                if (in.ConsumeBool()) m.declared = in.ConsumeIntegral<std::uint16_t>();
                set.messages.push_back(m);
            }
            return cab::setFile(set);
        }
        default:
            return in.ConsumeRandomLengthString(4000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int format = in.ConsumeIntegralInRange<int>(0, 2);
    const qvfuzz::Shape shape = qvfuzz::consumeShape(in);
    const std::string file = qvfuzz::damage(in, cabinetOf(in));

    qvtest::FakeContext c(file, kFormats[format]);
    qvfuzz::setUpRun(c, shape);
    c.editSelection().allowReimport = in.ConsumeBool();
    qv::ReadFilingCabinet reader(c);
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    if (!reader.read(status, position)) {
        const qvfuzz::Run run = qvfuzz::runReader(reader, c);
        // The whole file in the first convert call.
        QV_FUZZ_CHECK(run.converts == 1);
    } else {
        QV_FUZZ_CHECK(c.staged.empty() && c.counters().skipped == 1);
    }
    qvfuzz::checkCabinetStaged(c, shape);
    return 0;
}
