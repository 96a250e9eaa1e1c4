// Test support: mail records of a mailbox whose owner is person 1, written to Mail as the
// import writes them (the partner is the other side of each mail).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "dictionary/dictionary.h"

namespace qvtest {

struct MailDef {
    std::uint32_t id;
    std::int32_t date, time;
    const char* subject;
    const char* from;
    std::uint32_t fromId;
    const char* to;
    std::uint32_t toId;
};

// Adds `m` to Mail, which must be open.
inline void addMailRecord(const MailDef& m) {
    qv::Mail.clear();
    qv::MAI.MAILID = m.id;
    qv::MAI.DATE = m.date;
    qv::MAI.TIME = m.time;
    qv::MAI.SUBJECT = m.subject;
    qv::MAI.FROMALPHA = m.from;
    qv::MAI.FROMID = m.fromId;
    qv::MAI.TOALPHA = m.to;
    qv::MAI.TOID = m.toId;
    const bool sent = m.fromId == 1;
    qv::MAI.PAIRALPHA = sent ? m.to : m.from;
    qv::MAI.PAIRID = sent ? m.toId : m.fromId;
    ASSERT_TRUE(qv::Mail.add()) << qv::Mail.errorText();
}

}  // namespace qvtest
