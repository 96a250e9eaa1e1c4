// Fuzzes the news readers (readers/textnews.h, readers/newsstore.h) over any source, as each of
// their seven formats, with the promises of every reader: it ends, moves on, and stages records
// that fit their fields; besides, every staged message has a database to go to, every article
// of the news-store readers goes to section 1 of its group, and every TID pair fits its field
// and holds a number the run handed out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "readerfuzz.h"
#include "readers/newsstore.h"
#include "readers/textnews.h"

namespace {

constexpr const char* kFormats[] = {"VirtualAccess",        "Agent News",    "Unix News", "IE News",
                                    "Outlook Express News", "Netscape News", "Gravity"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int format = in.ConsumeIntegralInRange<int>(0, 6);
    const qvfuzz::Shape shape = qvfuzz::consumeShape(in);
    const std::string source = qvfuzz::shapeSource(shape, in.ConsumeRemainingBytesAsString());

    qvtest::FakeContext c(source, kFormats[format]);
    qvfuzz::setUpRun(c, shape);
    std::unique_ptr<qv::BlockReader> reader;
    if (format <= 2) {
        reader = std::make_unique<qv::ReadTextNews>(c);
    } else if (format <= 4) {
        reader = std::make_unique<qv::ReadNewsStore>(c);
    } else {
        reader = std::make_unique<qv::ReadNetscapeNews>(c);
    }
    const std::uint32_t firstId = c.nextId();
    qvfuzz::runReader(*reader, c);

    if (shape.run == 2) QV_FUZZ_CHECK(c.staged.empty());
    for (const qv::StagedMessage& m : c.staged) {
        qvfuzz::checkFields(m);
        QV_FUZZ_CHECK(!std::string(qv::clip(m.forDescription)).empty());
        if (format >= 3) {
            QV_FUZZ_CHECK(m.sectionNumber == 1);
            QV_FUZZ_CHECK(m.secDescription.size() <= 30);
        }
    }
    for (const qv::StagedId& id : c.ids) {
        QV_FUZZ_CHECK(id.idString.size() <= 60);
        QV_FUZZ_CHECK(id.msgNumber >= firstId && id.msgNumber < c.nextId());
    }
    return 0;
}
