// The database's own record in the database list of a test installation (number 1): its
// stored message count, and its mark for deletion.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/filelayer.h"
#include "dictionary/dictionary.h"

namespace qvtest {

inline std::uint32_t storedMessageCount() {
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = 1u;
    EXPECT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    const std::uint32_t n = qv::FOR.MSGCOUNT;
    qv::OP_CLOSE(qv::kClose, 2);
    return n;
}

inline void markDatabaseRecord(std::uint8_t hold) {
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = 1u;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    qv::FOR.DUMMY = hold;
    ASSERT_TRUE(qv::Forums.put());
    qv::OP_CLOSE(qv::kClose, 2);
}

}  // namespace qvtest
