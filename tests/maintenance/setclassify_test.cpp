// The message-set classification: its sets against the export's, attach and remove, the date
// filter, failed writes and a lock held elsewhere.
#include "maintenance/setclassify.h"

#include <gtest/gtest.h>

#include "classifyfixture.h"
#include "runtime/errors.h"
#include "support/recorder.h"

using qvtest::ClassifyDatabase;
using qvtest::topicRows;

namespace {

struct Outcome {
    long classified, filtered, failed;
};

// The job without its window, to its end.
Outcome classify(int code, std::uint32_t current, int kind, std::uint32_t topic,
                 bool filter = false, std::int32_t from = 0, std::int32_t to = 0) {
    qv::SetClassifyJob job;
    EXPECT_EQ(job.start(code, current, kind, topic, to, from, filter),
              qv::SetClassifyJob::Setup::Ready);
    while (job.tick()) {
    }
    job.finish();
    return {job.classified(), job.filtered(), job.failed()};
}

struct SetCase {
    std::uint8_t type;
    int scope;
    std::set<std::uint32_t> members;  // of the first message's set
};

class EverySet : public ::testing::TestWithParam<SetCase> {};

// Each set holds what the export's walk of the same set holds, and attaching and then removing
// the topic leaves no row. The partner's set holds the undated mail.
TEST_P(EverySet, HoldsTheMessagesOfTheExportWalk) {
    const SetCase& c = GetParam();
    ClassifyDatabase db(c.type);
    const int kind = c.type == 2 ? 2 : 1;
    const std::set<std::uint32_t> walk = qvtest::exportWalk(c.scope, db.ids[0], kind);
    EXPECT_EQ(walk, c.members);
    const Outcome attached = classify(2 * c.scope, db.ids[0], kind, 43);
    EXPECT_EQ(topicRows(43), walk);
    EXPECT_EQ(attached.classified, static_cast<long>(walk.size()));
    const Outcome removed = classify(2 * c.scope + 1, db.ids[0], kind, 43);
    EXPECT_TRUE(topicRows(43).empty());
    EXPECT_EQ(removed.classified, static_cast<long>(walk.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, EverySet,
    ::testing::Values(SetCase{2, 1, {250001}}, SetCase{2, 2, {250001, 250002, 250004}},
                      SetCase{2, 3, {250001, 250004}}, SetCase{2, 4, {250001, 250003, 250004}},
                      SetCase{2, 6, {250001, 250002, 250003, 250004}},
                      SetCase{2, 7, {250001, 250003}}, SetCase{2, 8, {250002, 250003}},
                      SetCase{2, 9, {250001, 250004}}, SetCase{1, 1, {1001}},
                      SetCase{1, 2, {1001, 1002, 1003}}, SetCase{1, 3, {1001, 1003}},
                      SetCase{1, 4, {1001}}, SetCase{1, 5, {1001, 1002, 1003}},
                      SetCase{1, 6, {1001, 1002, 1003}}, SetCase{3, 7, {1001, 1003}},
                      SetCase{3, 8, {1002, 1003}}, SetCase{3, 9, {1001, 1003}}),
    [](const auto& info) {
        return "type" + std::to_string(info.param.type) + "set" + std::to_string(info.param.scope);
    });

// Attaching what is there and removing what is not change nothing and count every message;
// the date range From = To keeps that one day only.
TEST(SetClassify, CountsEveryMessageAndFiltersByDay) {
    ClassifyDatabase db(2);
    const Outcome again = classify(16, 250001, 2, qvtest::kTopic);  // the topic's own set
    EXPECT_EQ(again.classified, 2);
    EXPECT_EQ(topicRows(qvtest::kTopic), (std::set<std::uint32_t>{250002, 250003, 999998}));
    const Outcome none = classify(13, 250001, 2, 43);
    EXPECT_EQ(none.classified, 4);
    EXPECT_TRUE(topicRows(43).empty());
    const Outcome day = classify(12, 250001, 2, 43, true, qvtest::k6Oct, qvtest::k6Oct);
    EXPECT_EQ(day.classified, 1);
    EXPECT_EQ(day.filtered, 3);
    EXPECT_EQ(topicRows(43), (std::set<std::uint32_t>{250002}));
}

// Removing the topic of the browse's view from its own set deletes the rows that the walk
// reads: every row is still visited once.
TEST(SetClassify, RemovingATopicFromItsOwnSetVisitsEveryRow) {
    ClassifyDatabase db(2);
    for (std::uint32_t id : {250001u, 250004u}) qvtest::link(qvtest::kTopic, id);
    const Outcome r = classify(17, 250001, 2, qvtest::kTopic);
    EXPECT_EQ(r.classified, 4);
    EXPECT_EQ(topicRows(qvtest::kTopic), (std::set<std::uint32_t>{999998}));
}

// A write that fails is no classified message; one box at the end says how many there were.
TEST(SetClassify, AFailedWriteIsCountedAndToldOnce) {
    ClassifyDatabase db(2);
    qvtest::Recorder recorder;
    // The second and third of the four adds (oldest mail first) fail; the flush does not.
    int calls = 0;
    qv::setWriteFault([&calls](const qv::DataFile& f) {
        if (&f == &qv::SIndex && (++calls == 2 || calls == 3))
            return qv::Error{qv::err::kAccessDenied, "denied"};
        return qv::Error{};
    });
    qv::TOPICMSG(12, 250001, 2, 43, 0, 0);
    EXPECT_EQ(topicRows(43), (std::set<std::uint32_t>{250003, 250004}));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastText(),
              "2 messages could not be classified: the topic's links of these messages are "
              "unchanged.");
    // Removing: the same two fail and stay linked.
    qvtest::link(43, 250001);
    qvtest::link(43, 250002);
    calls = 0;
    const Outcome r = classify(13, 250001, 2, 43);
    qv::setWriteFault({});
    EXPECT_EQ(r.classified, 2);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(topicRows(43), (std::set<std::uint32_t>{250001, 250002}));
}

// SIndex locked by another user: the record service's message, no window, nothing written.
TEST(SetClassify, ALockHeldElsewhereStopsBeforeAnyWrite) {
    ClassifyDatabase db(2);
    qv::DataFile other(qv::SIndex.decl());
    other.setName(qv::SIndex.name());
    other.setOwner(qv::SIndex.owner());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.lock(0)) << other.errorText();
    qvtest::Recorder recorder;
    qv::SetClassifyJob job;
    EXPECT_EQ(job.start(12, 250001, 2, 43, 0, 0, false), qv::SetClassifyJob::Setup::Locked);
    other.unlock();
    other.close();
    EXPECT_TRUE(topicRows(43).empty());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastCaption(), "The record is not accessible!");
}

// A current message that does not exist: nothing at all.
TEST(SetClassify, AMissingCurrentMessageDoesNothing) {
    ClassifyDatabase db(1);
    qv::SetClassifyJob job;
    EXPECT_EQ(job.start(12, 5555, 1, 43, 0, 0, false), qv::SetClassifyJob::Setup::NoMessage);
    EXPECT_TRUE(topicRows(43).empty());
}

}  // namespace
