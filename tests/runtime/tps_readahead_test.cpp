// Read-ahead of the TOPSPEED driver's walks: a walk reads one row first, then batches that
// grow, each asking again for the row the walk stands on; another instance that moves or
// deletes that row meanwhile is no damage.
#include <functional>
#include <vector>

#include "testutil.h"

using qvtest::TempDir;

namespace {

const char* fromOf(int id) {
    static const char* names[] = {"adams", "Baker", "clark", "Davis"};
    return names[id % 4];
}

// After the first record of a walk by FromKey (adams 8), another instance changes a record;
// the walk goes on from where it stood and finds what the other instance left. A first read
// of one record keeps nothing of the rest that could be out of date.
TEST(TpsReadAhead, AWalkGoesOnPastWhatAnotherInstanceChanged) {
    auto remove = [](qv::DataFile& f) { return f.remove(); };
    const struct Case {
        const char* name;
        int id;                                     // of the record changed
        std::function<bool(qv::DataFile&)> change;  // by the other instance
        std::vector<int> rest;                      // what the walk finds after adams 8
    } cases[] = {
        {"its own record's key moved to the end",
         8,
         [](qv::DataFile& f) {
             f.field("FROMALPHA") = "Zulu";
             return f.put();
         },
         {4, 5, 1, 6, 2, 7, 3, 8}},
        {"its own record deleted", 8, remove, {4, 5, 1, 6, 2, 7, 3}},
        {"its own record rewritten",
         8,
         [](qv::DataFile& f) { return f.put(); },
         {4, 5, 1, 6, 2, 7, 3}},
        {"the next record deleted", 4, remove, {5, 1, 6, 2, 7, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        qv::DataFile walker(qvtest::messageDecl()), other(qvtest::messageDecl());
        walker.setName(dir.file("IDX003.TPS"));
        other.setName(walker.name());
        ASSERT_TRUE(walker.create());
        ASSERT_TRUE(walker.open());
        for (int id = 1; id <= 8; ++id) {
            walker.clear();
            walker.field("MSGNUMBER") = id;
            walker.field("FROMALPHA") = fromOf(id);
            ASSERT_TRUE(walker.add());
        }
        // The same file opened a second time in this process stands for another instance: it
        // gets a connection of its own.
        ASSERT_TRUE(other.open()) << other.errorText();
        ASSERT_TRUE(walker.set(walker.key("FromKey")));
        ASSERT_TRUE(walker.next());
        ASSERT_EQ(walker.field("MSGNUMBER").num(), 8);
        other.clear();
        other.field("MSGNUMBER") = c.id;
        ASSERT_TRUE(other.get(other.key("IdKey")));
        ASSERT_TRUE(c.change(other)) << other.errorText();
        std::vector<int> rest;
        while (rest.size() < 20 && walker.next())
            rest.push_back(static_cast<int>(walker.field("MSGNUMBER").num()));
        EXPECT_EQ(walker.errorCode(), qv::err::kRecordNotAvailable) << walker.errorText();
        EXPECT_EQ(rest, c.rest);
    }
}

}  // namespace
