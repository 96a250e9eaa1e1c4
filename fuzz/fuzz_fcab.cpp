// Fuzzes the CompuServe 3.x cabinet reader (readers/fcab.h) over cabinets of mail and forum
// records built from the input and then cut and damaged, and over raw input: both passes end,
// the position stays within the file, and what is staged fits its fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cabinetfuzz.h"
#include "readers/fcab.h"

namespace {

namespace cab = qvtest::cab;
using qvfuzz::field;

// Draws what mail and forum records have in common. Input is consumed in this fixed order, so
// moving a line changes what an existing corpus file decodes to.
void head(FuzzedDataProvider& in, cab::RecordHead& h) {
    // About one record in ten gets 1; an exhausted input draws probability 0 and so keeps 0.
    h.zero = in.ConsumeProbability<float>() < 0.9f ? 0 : 1;
    h.subject = field(in);
    h.senderName = field(in);
    h.senderAddress = in.ConsumeBool() ? std::string() : field(in);
    h.forumName = field(in, 20);
}

std::string recordOf(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
            cab::FcabMail m;
            head(in, m.head);
            m.copies = in.ConsumeIntegralInRange<std::uint8_t>(0, 3);
            m.shortText = field(in, 70);
            m.k = in.ConsumeIntegralInRange<std::uint8_t>(0, 4);
            m.recipients = qvfuzz::someRecipients(in, 4);
            m.text = field(in, 2000);
            m.withText = in.ConsumeBool();
            // When the flag is set, any 16-bit value goes in, drawn without regard to the text's
            // real length.
            if (in.ConsumeBool()) m.declared = in.ConsumeIntegral<std::uint16_t>();
            return cab::fcabMail(m);
        }
        case 1: {
            cab::FcabForum f;
            head(in, f.head);
            f.number = in.ConsumeIntegral<std::uint32_t>();
            f.text = field(in, 2000);
            if (in.ConsumeBool()) f.declared = in.ConsumeIntegral<std::uint16_t>();
            return cab::fcabForum(f);
        }
        default:
            // No builder is used here: up to 600 raw bytes follow the prefix, so they need not
            // have any record layout.
            return "~CS~FCR~" + in.ConsumeRandomLengthString(600);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const qvfuzz::Shape shape = qvfuzz::consumeShape(in);
    std::vector<std::string> records(in.ConsumeIntegralInRange<int>(0, 12));
    for (std::string& r : records) r = recordOf(in);
    const std::string file = qvfuzz::damage(in, cab::fcabFile(records));

    qvtest::FakeContext c(file, "CompuServe 3.x");
    qvfuzz::setUpRun(c, shape);
    qv::ReadFCAB reader(c);
    const double fileSize = static_cast<double>(file.size());
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    // True from the start call means the run is over before either pass: nothing may be staged,
    // and the source counts as skipped once.
    if (reader.read(status, position)) {
        QV_FUZZ_CHECK(c.staged.empty() && c.counters().skipped == 1);
        return 0;
    }
    // Every call of the first pass takes at least one byte; every conversion call nine records.
    int calls = 0;
    // The bound turns an endless pass into a failed check: a 10-byte file may take 13 calls,
    // counted 0 to 12.
    for (bool done = false; !done; ++calls) {
        QV_FUZZ_CHECK(static_cast<double>(calls) <= fileSize + 2);
        // read takes status by reference and may overwrite it, so it is set again before each
        // call.
        status = qv::kStatusFirstPass;
        done = reader.read(status, position);
        QV_FUZZ_CHECK(position >= 0 && position <= fileSize + 1);
    }
    // The count is taken once the first pass has ended and bounds the conversion: 20 listed
    // records give 20 / 9 + 1 = 3, so calls 0 to 3 may run.
    const std::size_t listed = reader.listedRecords();
    calls = 0;
    for (bool done = false; !done; ++calls) {
        QV_FUZZ_CHECK(static_cast<std::size_t>(calls) <= listed / 9 + 1);
        status = qv::kStatusConvert;
        done = reader.read(status, position);
        QV_FUZZ_CHECK(status == qv::kMessageFinished);
        QV_FUZZ_CHECK(position >= 0 && position <= fileSize + 1);
    }
    // A call after the end must report the end again and stage nothing more.
    const std::size_t staged = c.staged.size();
    status = qv::kStatusConvert;
    QV_FUZZ_CHECK(reader.read(status, position) && c.staged.size() == staged);
    qvfuzz::checkCabinetStaged(c, shape);
    return 0;
}
