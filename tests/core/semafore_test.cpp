// The start dispatcher: unknown codes do nothing; service codes pass their results on.
#include "core/semafore.h"

#include "core/recordservices.h"
#include "installation.h"
#include "support/recorder.h"

namespace {

TEST(SemaFore, UnknownCodesDoNothing) {
    qvtest::Recorder rec;
    qvtest::Installation inst;
    // Printing the code after the check tells which pass of the loop failed.
    for (int code : {0, 1, 216, 220, 255}) EXPECT_EQ(qv::SemaFore(code), 0) << code;
    EXPECT_TRUE(rec.boxes.empty());
}

TEST(SemaFore, TransactionCheckAnswers) {
    qvtest::Recorder rec;
    qvtest::Installation inst;
    qv::OP_CLOSE(qv::kOpen, 5);
    ASSERT_TRUE(qv::logout(5, {&qv::Person}));
    ASSERT_TRUE(qv::commit());
    EXPECT_EQ(qv::SemaFore(212), 0);
    EXPECT_TRUE(rec.boxes.empty());

    ASSERT_TRUE(qv::logout(5, {&qv::Person}));
    // The error is planted while a transaction is open. Code 212 then answers 1, shows one box and
    // ends the transaction, where the successful commit above gave 0 and no box.
    qv::setLastError({qv::err::kCannotLogTransaction, "Unable To Log Transaction"});
    EXPECT_EQ(qv::SemaFore(212), 1);
    EXPECT_EQ(rec.boxes.size(), 1u);
    EXPECT_FALSE(qv::inTransaction());
}

}  // namespace
