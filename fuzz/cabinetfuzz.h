// What the fuzz targets of the two cabinet readers share: cabinets built from the fuzz input
// field by field (so that the input reaches the fields, not only the signature), then cut and
// damaged, and the promises both readers keep for what they stage.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "readerfuzz.h"
#include "readers/cabinetfixture.h"

namespace qvfuzz {

inline std::string field(FuzzedDataProvider& in, std::size_t most = 90) {
    return in.ConsumeRandomLengthString(most);
}

inline std::vector<qvtest::cab::Recipient> someRecipients(FuzzedDataProvider& in, int most) {
    std::vector<qvtest::cab::Recipient> list(in.ConsumeIntegralInRange<int>(0, most));
    for (qvtest::cab::Recipient& r : list) {
        r.name = field(in, 50);
        r.address = field(in, 70);
    }
    return list;
}

// The file cut at a point of the input's choice and a few of its bytes overwritten.
inline std::string damage(FuzzedDataProvider& in, std::string file) {
    if (in.ConsumeBool() && !file.empty())
        file.resize(in.ConsumeIntegralInRange<std::size_t>(0, file.size()));
    for (int flips = in.ConsumeIntegralInRange<int>(0, 4); flips > 0 && !file.empty(); --flips) {
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, file.size() - 1);
        file[at] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
    }
    return file;
}

// Every staged record fits its fields; a mail goes to the run's mailbox numbered from the run's
// next id, a forum message to a named forum; every carbon copy belongs to a staged mail.
inline void checkCabinetStaged(const qvtest::FakeContext& c, const Shape& s) {
    if (s.run == 2) QV_FUZZ_CHECK(c.staged.empty());
    std::vector<std::uint32_t> mails;
    for (const qv::StagedMessage& m : c.staged) {
        QV_FUZZ_CHECK(m.msgText.size() <= qv::kMsgTextSize);
        QV_FUZZ_CHECK(m.heading.size() <= 50 && m.secDescription.size() <= 30);
        QV_FUZZ_CHECK(m.sCisAdress.size() <= 60 && m.rCisAdress.size() <= 60);
        QV_FUZZ_CHECK(m.sName.size() <= 40 && m.rName.size() <= 40);
        QV_FUZZ_CHECK(m.forDescription.size() <= 100 && !m.forDescription.empty());
        if (m.mailType != 0) {
            QV_FUZZ_CHECK(s.run != 3);
            QV_FUZZ_CHECK(m.forDescription == "My Mailbox");
            QV_FUZZ_CHECK(m.mailType == 1 || m.mailType == 2);
            QV_FUZZ_CHECK(m.recipType == "TO" || m.recipType == "CC" || m.recipType == "BC" ||
                          m.recipType == "NN");
            QV_FUZZ_CHECK(m.msgNumber == m.refNumber && m.msgNumber >= 250000);
            QV_FUZZ_CHECK(mails.empty() || m.msgNumber > mails.back());
            mails.push_back(m.refNumber);
        } else {
            // Nothing of a mail before it reaches a forum message.
            QV_FUZZ_CHECK(m.recipType.empty() && m.time >= 0);
        }
    }
    for (const qv::StagedCopy& copy : c.copies) {
        QV_FUZZ_CHECK(copy.rName.size() <= 40 && copy.rCisAdress.size() <= 60);
        QV_FUZZ_CHECK(copy.recipType == "TO" || copy.recipType == "CC" || copy.recipType == "BC");
        QV_FUZZ_CHECK(std::find(mails.begin(), mails.end(), copy.mailId) != mails.end());
    }
}

}  // namespace qvfuzz
