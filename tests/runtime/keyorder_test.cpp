// Key order as the keyed drivers keep it: NOCASE, descending and mixed components, OPT, DUP.
#include <algorithm>
#include <random>
#include <vector>

#include "runtime/keycodec.h"
#include "testutil.h"

using qvtest::TempDir;

namespace {

qv::FileDecl orderDecl(qv::Driver driver) {
    qv::FileDecl d("Order", "ORD", driver);
    d.ulong("ID").string("NAME", 8).longInt("AMOUNT").shortInt("SMALL").byte("FLAG");
    d.key("IdKey", {qv::asc("ID")}, qv::kPrimary)
        .key("NameKey", {qv::asc("NAME")}, qv::kDup | qv::kNoCase)
        .key("CaseKey", {qv::asc("NAME")}, qv::kDup)
        .key("AmountDesc", {qv::desc("AMOUNT")}, qv::kDup)
        .key("Mixed", {qv::asc("FLAG"), qv::desc("NAME"), qv::asc("SMALL")}, qv::kDup | qv::kNoCase)
        .key("OptName", {qv::asc("NAME")}, qv::kDup | qv::kOpt | qv::kNoCase)
        .key("OptPair", {qv::asc("AMOUNT"), qv::asc("FLAG")}, qv::kDup | qv::kOpt);
    return d;
}

struct Rec {
    std::uint32_t id;
    const char* name;
    std::int32_t amount;
    std::int16_t small;
    std::uint8_t flag;
};

// Ids are given in insertion order; DUP ties must come back in that order.
const std::vector<Rec> kRecs = {
    {1, "beta", 10, 5, 1},
    {2, "Alpha", -5, -1, 0},
    {3, "alpha", 0, 3, 1},
    {4, "", 0, 0, 0},
    {5, "ab", 2147483647, -32768, 2},
    {6, "\xE9t\xE9", -2147483647, 7, 1},
    {7, "\xC9T\xC9", 10, 1, 0},
    {8, "abc", 10, 2, 2},
    {9, "zz", -5, 0, 0},
    {10, "Beta", 3, 0, 1},
};

void setRecord(qv::DataFile& f, const Rec& r) {
    f.clear();
    f.field("ID") = r.id;
    f.field("NAME") = r.name;
    f.field("AMOUNT") = r.amount;
    f.field("SMALL") = r.small;
    f.field("FLAG") = r.flag;
}

struct OrderCase {
    const char* key;
    std::vector<std::uint32_t> forward;
};

// Expected orders worked out by hand from kRecs.
const std::vector<OrderCase> kCases = {
    {"IdKey", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    // NOCASE: Alpha = alpha (insertion order), accented small letters fold onto capitals.
    {"NameKey", {4, 5, 8, 2, 3, 1, 10, 9, 6, 7}},
    // case-sensitive: capitals (and 0xC9) sort before small letters (and 0xE9).
    {"CaseKey", {4, 2, 10, 5, 8, 3, 1, 9, 7, 6}},
    {"AmountDesc", {5, 1, 7, 8, 10, 3, 4, 2, 9, 6}},
    // FLAG up, then NAME down (no case; 0xC9 above Z), then SMALL up.
    {"Mixed", {7, 9, 2, 4, 6, 10, 1, 3, 8, 5}},
    // OPT: the blank name is left out.
    {"OptName", {5, 8, 2, 3, 1, 10, 9, 6, 7}},
    // OPT over two fields: only the record with both zero is left out (4).
    {"OptPair", {6, 2, 9, 3, 10, 7, 1, 8, 5}},
};

class KeyOrder : public ::testing::TestWithParam<qv::Driver> {};

TEST_P(KeyOrder, EveryKeyWalksInItsOrderBothWays) {
    TempDir dir;
    qv::DataFile f(orderDecl(GetParam()));
    f.setName(dir.file(GetParam() == qv::Driver::Clarion ? "ORDER.DAT" : "ORDER.TPS"));
    ASSERT_TRUE(f.create()) << f.errorText();
    ASSERT_TRUE(f.open()) << f.errorText();
    for (const Rec& r : kRecs) {
        setRecord(f, r);
        ASSERT_TRUE(f.add()) << f.errorText();
    }
    for (const OrderCase& c : kCases) {
        SCOPED_TRACE(c.key);
        const int k = f.key(c.key);
        ASSERT_GE(k, 0);
        std::vector<std::uint32_t> fwd, back;
        ASSERT_TRUE(f.set(k));
        while (f.next()) fwd.push_back(static_cast<std::uint32_t>(f.field("ID").num()));
        EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable);
        ASSERT_TRUE(f.set(k));
        while (f.previous()) back.push_back(static_cast<std::uint32_t>(f.field("ID").num()));
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(fwd, c.forward);
        EXPECT_EQ(back, c.forward);
    }
}

TEST_P(KeyOrder, SetFromBufferStartsAtTheValue) {
    TempDir dir;
    qv::DataFile f(orderDecl(GetParam()));
    f.setName(dir.file(GetParam() == qv::Driver::Clarion ? "ORDER.DAT" : "ORDER.TPS"));
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.open());
    for (const Rec& r : kRecs) {
        setRecord(f, r);
        ASSERT_TRUE(f.add());
    }
    const int name = f.key("NameKey");
    f.clear();
    f.field("NAME") = "ALPHA";  // no case: finds both alphas, first inserted first
    ASSERT_TRUE(f.setFrom(name));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.field("ID").num(), 2);
    f.clear();
    f.field("NAME") = "b";  // between "alpha" and "beta"
    ASSERT_TRUE(f.setFrom(name));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.field("ID").num(), 1);
    f.field("NAME") = "b";
    ASSERT_TRUE(f.setFrom(name));
    ASSERT_TRUE(f.previous());  // the last one <= "b"
    EXPECT_EQ(f.field("ID").num(), 3);
    const int amount = f.key("AmountDesc");
    f.clear();
    f.field("AMOUNT") = 5;  // descending: starts at the first amount <= 5
    ASSERT_TRUE(f.setFrom(amount));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.field("ID").num(), 10);
}

INSTANTIATE_TEST_SUITE_P(Drivers, KeyOrder,
                         ::testing::Values(qv::Driver::TopSpeed, qv::Driver::Clarion),
                         [](const auto& info) {
                             return info.param == qv::Driver::TopSpeed ? "TopSpeed" : "Clarion";
                         });

// A count by key prefix equals what a comparison of the fields finds, for every key and every
// length of prefix: NOCASE names, descending parts (a prefix image that ends in 0xFF bytes) and
// the highest id (one that is all 0xFF, with no image beyond it).
TEST(KeyCount, CountAllEqualsTheRecordsWhoseLeadingFieldsMatch) {
    TempDir dir;
    qv::FileDecl decl = orderDecl(qv::Driver::TopSpeed);
    qv::DataFile f(decl);
    f.setName(dir.file("ORDER.TPS"));
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.open());
    std::vector<Rec> recs = kRecs;
    recs.push_back({0xFFFFFFFF, "ALPHA  ", 10, 5, 1});
    recs.push_back({11, "zz", -5, 0, 0});
    for (const Rec& r : recs) {
        setRecord(f, r);
        ASSERT_TRUE(f.add()) << f.errorText();
    }
    auto clipped = [](std::string s, bool nocase) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return nocase ? qv::upper(s) : s;
    };
    auto same = [&](const Rec& a, const Rec& b, const std::string& field, bool nocase) {
        if (field == "ID") return a.id == b.id;
        if (field == "NAME") return clipped(a.name, nocase) == clipped(b.name, nocase);
        if (field == "AMOUNT") return a.amount == b.amount;
        if (field == "SMALL") return a.small == b.small;
        return a.flag == b.flag;
    };
    for (std::size_t k = 0; k < decl.keys().size(); ++k) {
        const qv::KeyDecl& kd = decl.keys()[k];
        for (std::size_t parts = 1; parts <= kd.parts.size(); ++parts)
            for (const Rec& r : recs) {
                SCOPED_TRACE(kd.name + " " + std::to_string(parts) + " " + std::to_string(r.id));
                std::int64_t expected = 0;
                for (const Rec& o : recs) {
                    bool all = true;
                    for (std::size_t i = 0; i < parts; ++i)
                        all = all && same(o, r, decl.fields()[kd.fieldIndex[i]].name, kd.nocase());
                    // An OPT key leaves out the records whose fields are all blank.
                    if (kd.opt() && ((kd.name == "OptName" && clipped(o.name, false).empty()) ||
                                     (kd.name == "OptPair" && o.amount == 0 && o.flag == 0)))
                        all = false;
                    expected += all ? 1 : 0;
                }
                setRecord(f, r);
                std::int64_t n = -1;
                ASSERT_TRUE(f.countAll(static_cast<int>(k), parts, &n)) << f.errorText();
                EXPECT_EQ(n, expected);
                EXPECT_EQ(f.field("ID").num(), r.id);  // the buffer stays
            }
    }
    std::int64_t n = -1;
    EXPECT_FALSE(f.countAll(0, 2, &n));  // IdKey has one part
    EXPECT_EQ(f.errorCode(), qv::err::kUnsupported);
    qv::DataFile c(orderDecl(qv::Driver::Clarion));
    c.setName(dir.file("ORDER.DAT"));
    ASSERT_TRUE(c.create());
    ASSERT_TRUE(c.open());
    EXPECT_FALSE(c.countAll(1, 1, &n));  // a store without an index to count from
    EXPECT_EQ(c.errorCode(), qv::err::kUnsupported);
}

// The images themselves: byte order must equal key order, also across string lengths.
TEST(KeyImage, StringsSortClippedAndPrefixFirst) {
    qv::FileDecl d("T", "T", qv::Driver::TopSpeed);
    d.string("S", 6).ulong("N");
    d.key("K", {qv::asc("S"), qv::asc("N")}, qv::kDup);
    d.key("D", {qv::desc("S"), qv::asc("N")}, qv::kDup);
    auto image = [&](const std::string& s, std::uint32_t n, int key) {
        std::vector<std::uint8_t> rec(d.recordSize());
        qv::FieldRef(rec.data(), d.fields()[0]) = s;
        qv::FieldRef(rec.data(), d.fields()[1]) = n;
        return *qv::encodeKey(d, d.keys()[key], rec.data());
    };
    const std::string ordered[] = {"", std::string(1, '\0'), "\x01", "a", "a\x01", "ab", "b"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(image(ordered[i], 99, 0), image(ordered[i + 1], 0, 0));
        EXPECT_GT(image(ordered[i], 0, 1), image(ordered[i + 1], 99, 1));
    }
    EXPECT_EQ(image("ab", 1, 0), image("ab    ", 1, 0));  // trailing blanks never count
}

}  // namespace
