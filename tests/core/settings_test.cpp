// The settings store: the records of a new installation byte for byte, round trips, the ids.
#include "core/settings.h"

#include <cstring>
#include <set>

#include "../runtime/child.h"
#include "installation.h"
#include "support/recorder.h"
#include "wordindex/worddefstore.h"

using qvtest::Installation;
using qvtest::Recorder;

namespace {

// A record's 200-byte area and counter as they stand on disk.
struct Stored {
    // Both fields keep these defaults if the record does not exist. An empty area therefore means
    // a missing record, which is different from an area of 200 zero bytes.
    std::uint32_t counter = 0;
    std::string area;
};

// Opens and closes the settings file itself, so it can be called between the steps of a test. It
// overwrites the shared buffer CTL on the way.
Stored stored(int id) {
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::CTL.file.clear();
    qv::CTL.ID = static_cast<std::uint8_t>(id);
    Stored s;
    if (qv::Control.get(qv::CTL.IdKey)) {
        s.counter = qv::CTL.NEXTNUMBER;
        // The length is given explicitly, since the area holds zero bytes that would otherwise end
        // the text early.
        s.area.assign(reinterpret_cast<const char*>(qv::CTL.CTLFIELD.data()), 200);
    }
    qv::OP_CLOSE(qv::kClose, 8);
    return s;
}

// Builds an expected area from the layout tables: numbers and texts at their offsets.
class Area {
public:
    // Starts with 200 zero bytes. Offsets that no call fills are thus expected to be zero on disk,
    // and a comparison checks the gaps between the items too.
    Area() : bytes_(200, '\0') {}
    Area& lng(std::size_t at, std::int32_t v) {
        // Copied byte by byte because offsets such as 101 and 187 are not multiples of 4.
        std::memcpy(bytes_.data() + at, &v, 4);
        return *this;
    }
    Area& byte(std::size_t at, std::uint8_t v) {
        bytes_[at] = static_cast<char>(v);
        return *this;
    }
    // Texts are cut to the width or padded with blanks, not zeros: "Arial" at width 20 becomes
    // five letters and 15 blanks. The replaced part has the same length, so the area stays at 200
    // bytes.
    Area& text(std::size_t at, std::size_t width, const std::string& s) {
        std::string t = s.substr(0, width);
        t.resize(width, ' ');
        bytes_.replace(at, width, t);
        return *this;
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

// Loads every group of settings, and on a new installation writes the missing records as well. The
// first argument selects the action: in AutoPath, WSVars and WindowPos 1 loads, 2 sets in memory,
// 3 gets and 4 writes to the file. Konfig uses 1, 2 and 4 in the same way for general items, and 6
// to 9 to load, set, get and write the display items.
void loadAll() {
    std::int32_t v = 0;
    std::string t;
    std::uint8_t flag = 0;
    ASSERT_EQ(qv::Konfig(1, 0, v, t), 1);
    ASSERT_EQ(qv::Konfig(6, 0, v, t), 1);
    ASSERT_EQ(qv::AutoPath(1, 0, t), 1);
    ASSERT_EQ(qv::WSVars(1, 0, t, flag, v), 1);
    ASSERT_EQ(qv::WindowPos(1, 0, t), 1);
    ASSERT_EQ(qv::WindowPos2(1, 0, t), 1);
    ASSERT_EQ(qv::ListCol(1, nullptr, 0, 0, t), 1);
}

class Settings : public ::testing::Test {
protected:
    Recorder rec;
    Installation inst;
};

TEST_F(Settings, NewInstallationWritesTheseRecordsByteForByte) {
    loadAll();
    EXPECT_TRUE(rec.boxes.empty());
    const Stored general = stored(1);
    EXPECT_EQ(general.counter, 250000u);
    EXPECT_EQ(general.area, Area()
                                .lng(0, 1)
                                .lng(4, 15)
                                .lng(8, 1)
                                .lng(28, 1)
                                .lng(32, 17)
                                .lng(40, 17)
                                .lng(44, 7)
                                .lng(48, 2)
                                .text(56, 100, "")
                                .str());
    const Stored paths = stored(4);
    EXPECT_EQ(paths.counter, 0u);
    EXPECT_EQ(
        paths.area,
        Area().text(0, 100, qv::Mem.Net.str() + "/TEMP").text(100, 100, qv::Mem.Net.str()).str());
    const Stored display = stored(9);
    Area d;
    d.lng(0, 255).lng(4, 12632256).lng(8, 8388608).lng(12, 255);
    for (std::size_t at = 16; at <= 32; at += 4) d.lng(at, 4);
    // Each of the four places takes 24 bytes, a name of 20 and a number of 4, so they follow one
    // another without a gap from 40 to 135.
    for (std::size_t at : {40u, 64u, 88u, 112u}) d.text(at, 20, "Arial").lng(at + 20, 8);
    d.lng(140, 1).lng(144, 1).text(152, 15, "").lng(187, 78).lng(191, 1).text(199, 1, "");
    EXPECT_EQ(display.area, d.str());
    const Stored words = stored(10);
    EXPECT_EQ(words.area, Area()
                              .text(0, 100, qv::Mem.FileDir.str())
                              .byte(100, 1)
                              .lng(101, 10000)
                              .byte(107, 1)
                              .byte(108, 1)
                              .byte(109, 1)
                              .byte(110, 1)
                              .str());
    EXPECT_EQ(stored(2).counter, 1u);  // the defaults records
    EXPECT_EQ(stored(5).counter, 1u);
    EXPECT_EQ(stored(7).counter, 1u);
    // In a new installation records 3 and 6 start as copies of the defaults records 2 and 5.
    EXPECT_EQ(stored(3).area, stored(2).area);
    EXPECT_EQ(stored(6).area, stored(5).area);
    // Window slot 3 of the first set is 408, 0, 120, 282: x values first, then y, w, h.
    const std::string w = stored(2).area;
    auto shortAt = [&](const std::string& a, std::size_t at) {
        std::int16_t v;
        std::memcpy(&v, a.data() + at, 2);
        return v;
    };
    // Each of the four values has a block of 25 two-byte numbers, 50 bytes long, and slot 3 is
    // index 2 in it. Its values therefore lie at bytes 4, 54, 104 and 154.
    EXPECT_EQ(shortAt(w, 2 * 2), 408);
    EXPECT_EQ(shortAt(w, 50 + 2 * 2), 0);
    EXPECT_EQ(shortAt(w, 100 + 2 * 2), 120);
    EXPECT_EQ(shortAt(w, 150 + 2 * 2), 282);
    // Column 5 of list 19 is 42: column-major, 20 lists a column.
    EXPECT_EQ(shortAt(stored(5).area, (4 * 20 + 18) * 2), 42);
}

// The word-character tables' six records: the built-in image, IsJunkHash first.
TEST_F(Settings, WordDefinitionRecordsHoldTheDefaultImage) {
    loadAll();
    // Four tables of 256 bytes, one byte per character code, laid end to end.
    std::string image(1024, '\0');
    // Both ends of a range are included. The value goes to table * 256 + c, so code 48 of table 2
    // would be byte 560.
    auto mark = [&](std::size_t table, std::initializer_list<std::pair<int, int>> ranges, char v) {
        for (auto [a, b] : ranges)
            for (int c = a; c <= b; ++c) image[table * 256 + c] = v;
    };
    const std::initializer_list<std::pair<int, int>> startSet = {
        {0, 47},    {58, 64},   {91, 91},   {93, 93},   {95, 96},
        {123, 126}, {133, 135}, {145, 148}, {160, 160}, {180, 180}};
    // The first table holds three different marks. Their ranges do not overlap, so the order of
    // these three calls does not matter.
    mark(0, {{48, 57}, {43, 43}, {45, 46}}, 1);
    mark(0,
         {{58, 58},
          {77, 77},
          {80, 80},
          {88, 88},
          {91, 91},
          {93, 93},
          {135, 135},
          {160, 160},
          {163, 163},
          {180, 180}},
         2);
    mark(0, {{65, 70}, {72, 72}}, 3);
    mark(1, startSet, 1);
    mark(2,
         {{0, 45},
          {47, 47},
          {59, 64},
          {91, 91},
          {93, 93},
          {96, 96},
          {123, 125},
          {133, 135},
          {160, 160},
          {180, 180}},
         1);
    mark(3, startSet, 1);
    std::string stitched;
    // The 1024 bytes are spread over records of 200: ids 11 to 15 take 1000 and id 16 the last 24,
    // with zeros after them. Tables run across record borders; the second one starts at byte 256,
    // which is byte 56 of record 12.
    for (int id = 11; id <= 16; ++id) {
        const Stored s = stored(id);
        ASSERT_EQ(s.area.size(), 200u) << id;
        EXPECT_EQ(s.counter, 0u);
        stitched += id < 16 ? s.area : s.area.substr(0, 24);
        if (id == 16) {
            EXPECT_EQ(s.area.substr(24), std::string(176, '\0'));
        }
    }
    EXPECT_EQ(stitched, image);

    // A later start reads them back; a change saved in one run is there in the next.
    qv::StartWordHash[94] = 1;
    qv::SaveWordDefinition();
    // Wipes the table in memory, so that the values checked below can have come only from the
    // file. The blank is marked by default and 'A' is not.
    qv::StartWordHash.fill(0);
    qv::LoadWordDefinition();
    EXPECT_EQ(qv::StartWordHash[94], 1);
    EXPECT_EQ(qv::StartWordHash['A'], 0);
    EXPECT_EQ(qv::StartWordHash[' '], 1);
}

TEST_F(Settings, SetsAndGetsRoundTripThroughTheFile) {
    loadAll();
    // These variables carry values both ways: a set call reads them and a get call overwrites
    // them. That is why they are assigned again before each set.
    std::int32_t v = 0;
    std::string t;
    v = 4711;
    qv::Konfig(2, 6, v, t);
    t = "/home/user/mail";
    qv::Konfig(2, 14, v, t);
    t = "Courier New";
    v = 10;
    qv::Konfig(7, 34, v, t);
    v = 1;
    qv::Konfig(7, 60, v, t);
    ASSERT_EQ(qv::Konfig(4, 0, v, t), 1);
    ASSERT_EQ(qv::Konfig(9, 0, v, t), 1);
    t = "/tmp/qvtemp";
    qv::AutoPath(2, 17, t);
    ASSERT_EQ(qv::AutoPath(4, 0, t), 1);
    std::uint8_t flag = 0;
    v = 2500;
    qv::WSVars(2, 50, t, flag, v);
    flag = 0;
    qv::WSVars(2, 49, t, flag, v);
    ASSERT_EQ(qv::WSVars(4, 0, t, flag, v), 1);
    v = 8;
    qv::Konfig(24, 61, v, t);  // memory only

    // Nothing of it is lost on the way to the file and back.
    qv::setLastError({});
    loadAll();
    EXPECT_EQ(qv::KonfigValue(6), 4711);
    EXPECT_EQ(qv::KonfigText(14), "/home/user/mail");
    // One display item can fill both variables, here the font name and its size.
    qv::Konfig(8, 34, v, t);
    EXPECT_EQ(t, "Courier New");
    EXPECT_EQ(v, 10);
    EXPECT_EQ(qv::KonfigValue(60), 1);
    // Item 61 was set but not written to the file. The reload leaves it alone, so the 8 is still
    // the one in memory.
    EXPECT_EQ(qv::KonfigValue(61), 8);
    qv::AutoPath(3, 17, t);
    EXPECT_EQ(t, "/tmp/qvtemp");
    qv::WSVars(3, 50, t, flag, v);
    EXPECT_EQ(v, 2500);
    qv::WSVars(3, 49, t, flag, v);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(stored(1).counter, 250000u);  // writing record 1 leaves the counter alone
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(Settings, CounterIsRaisedAndIdsComeOneByOne) {
    // A settings file whose counter stands at 1,000.
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::CTL.file.clear();
    qv::CTL.ID = 1;
    qv::CTL.NEXTNUMBER = 1000;
    ASSERT_TRUE(qv::Control.add());
    // The counter holds the next id to give out. NextNr returns it and stores the number after it,
    // so 1000 is given here and the load below then lifts the counter to 250000.
    EXPECT_EQ(qv::NextNr(), 1000u);
    qv::OP_CLOSE(qv::kClose, 8);
    std::int32_t v = 0;
    std::string t;
    ASSERT_EQ(qv::Konfig(1, 0, v, t), 1);
    EXPECT_EQ(stored(1).counter, 250000u);
    qv::OP_CLOSE(qv::kOpen, 8);
    EXPECT_EQ(qv::NextNr(), 250000u);
    EXPECT_EQ(qv::NextNr(), 250001u);
    qv::OP_CLOSE(qv::kClose, 8);
    EXPECT_EQ(stored(1).counter, 250002u);
}

TEST_F(Settings, NextNrWithoutASettingsLoadStartsAtOne) {
    qv::OP_CLOSE(qv::kOpen, 8);
    // No settings were loaded, so there is no counter record yet. NextNr creates it and gives 1.
    EXPECT_EQ(qv::NextNr(), 1u);
    EXPECT_EQ(qv::NextNr(), 2u);
    qv::OP_CLOSE(qv::kClose, 8);
}

// Another instance locks the file, so the raised counter cannot be put: the counter record must
// be free again at once, not held until some later put of this instance.
TEST_F(Settings, NextNrLetsGoOfTheCounterWhenItsPutFails) {
    qv::OP_CLOSE(qv::kOpen, 8);
    ASSERT_EQ(qv::NextNr(), 1u);
    qv::DataFile other(qv::Control.decl());
    other.setName(qv::Control.name());
    other.setOwner(qv::Control.owner());
    ASSERT_TRUE(other.open()) << other.errorText();
    // The lock covers the whole file and not one record, so the put inside NextNr has to fail.
    ASSERT_TRUE(other.lock(0));
    // 0 means that no id could be given, so a caller must not use it as one.
    EXPECT_EQ(qv::NextNr(), 0u);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_NE(rec.lastText().find("Next ID cannot be generated!"), std::string::npos);
    ASSERT_TRUE(other.unlock());
    other.clear();
    other.field("ID") = 1;
    other.hold(0);
    // This is the actual check: had the failed NextNr kept its hold on the counter record, this
    // get would fail.
    ASSERT_TRUE(other.get(other.key("IdKey"))) << other.errorText();
    EXPECT_EQ(other.field("NEXTNUMBER").num(), 2);  // the failed raise left it alone
    other.release();
    qv::OP_CLOSE(qv::kClose, 8);
}

TEST_F(Settings, NextNrFromTwoProgramInstancesNeverRepeatsAnId) {
    // The counter is raised to 250000 before the helpers start, so both count on from the same
    // place.
    loadAll();
    constexpr int kEach = 150;
    // Both helpers are started before either is read, so they can ask for ids at the same time.
    qvtest::Child a({QV_NEXTNR_HELPER, inst.dir.path().string(), std::to_string(kEach)});
    qvtest::Child b({QV_NEXTNR_HELPER, inst.dir.path().string(), std::to_string(kEach)});
    std::set<std::uint32_t> ids;
    for (qvtest::Child* c : {&a, &b}) {
        for (int i = 0; i < kEach; ++i) {
            const std::string line = c->readLine();
            ASSERT_FALSE(line.empty()) << "helper stopped after " << i;
            // insert reports false in second if the id is already in the set, which catches a
            // repeat within one helper as well as between the two.
            EXPECT_TRUE(ids.insert(static_cast<std::uint32_t>(std::stoul(line))).second) << line;
        }
        EXPECT_EQ(c->wait(), 0);
    }
    EXPECT_EQ(ids.size(), 2u * kEach);
    EXPECT_EQ(*ids.begin(), 250000u);
    // 300 different ids with 250000 as the lowest and 250299 as the highest leave no room for a
    // gap.
    EXPECT_EQ(*ids.rbegin(), 250000u + 2 * kEach - 1);  // no id was skipped either
}

TEST_F(Settings, WindowPlacesAndColumnWidthsKeepTheirLimits) {
    loadAll();
    std::string buf;
    ASSERT_EQ(qv::WindowPos(3, 22, buf), 1);
    std::int16_t v[4];
    // A window place travels in the buffer as four two-byte numbers, 8 bytes in all: x, y, width
    // and height.
    std::memcpy(v, buf.data(), 8);
    EXPECT_EQ(v[2], 528);
    std::int16_t next[4] = {10, 20, 2500, 300};  // a width of 2,500 is not taken
    buf.assign(reinterpret_cast<const char*>(next), 8);
    // The limits apply to each number separately. The width is refused and stays at 528, while the
    // other three are taken.
    qv::WindowPos(2, 22, buf);
    qv::WindowPos(3, 22, buf);
    std::memcpy(v, buf.data(), 8);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 20);
    EXPECT_EQ(v[2], 528);
    EXPECT_EQ(v[3], 300);
    ASSERT_EQ(qv::WindowPos(4, 0, buf), 1);
    // The reset does not touch the file, so the load that follows can bring back the 10 written
    // before it.
    qv::WindowPos(5, 0, buf);  // reset in memory
    qv::WindowPos(3, 22, buf);
    std::memcpy(v, buf.data(), 8);
    EXPECT_EQ(v[0], 0);
    qv::WindowPos(1, 0, buf);  // the stored place comes back
    qv::WindowPos(3, 22, buf);
    std::memcpy(v, buf.data(), 8);
    EXPECT_EQ(v[0], 10);

    struct Columns : qv::ListColumns {
        // Columns count from 1, so the first element is not used.
        int widths[6] = {0, 2, 700, 50, 60, 70};
        int columnWidth(int c) const override { return widths[c]; }
        void setColumnWidth(int c, int w) override { widths[c] = w; }
    } list;
    qv::ListCol(2, &list, 7, 3, buf);  // three columns: 4 and 5 are not read
    Columns shown;
    qv::ListCol(3, &shown, 7, 5, buf);
    EXPECT_EQ(shown.widths[1], 5);   // narrowed to 2: kept as 5
    EXPECT_EQ(shown.widths[2], 45);  // 700 keeps the stored width
    EXPECT_EQ(shown.widths[3], 50);
    EXPECT_EQ(shown.widths[4], 45);  // not stored, the default stays
    // Without a list object the widths travel in the buffer as two-byte numbers. A width of 1 is
    // raised to 5, while 601 is refused and leaves the stored 76.
    std::int16_t cols[5] = {1, 601, 100, 200, 300};
    buf.assign(reinterpret_cast<const char*>(cols), 10);
    qv::ListCol(2, nullptr, 1, 5, buf);
    qv::ListCol(3, nullptr, 1, 5, buf);
    std::int16_t got[5];
    std::memcpy(got, buf.data(), 10);
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(got[1], 76);
    EXPECT_EQ(got[4], 300);
}

TEST_F(Settings, SpeedStepsBecomeBatchSizes) {
    loadAll();
    std::int32_t v = 7;
    std::string t;
    qv::Konfig(7, 26, v, t);
    v = 4;
    qv::Konfig(7, 30, v, t);
    v = 9;  // not a step
    qv::Konfig(7, 27, v, t);
    // SpeedVal turns a step into a number of records, and the items have scales of their own: step
    // 7 of item 26 gives 1250 and step 4 of item 30 gives 50. The refused 9 leaves item 27 on its
    // earlier step, which gives 300.
    EXPECT_EQ(qv::SpeedVal(2), 1);
    EXPECT_EQ(qv::SpeedVal(3, 26), 1250);
    EXPECT_EQ(qv::SpeedVal(3, 27), 300);
    EXPECT_EQ(qv::SpeedVal(3, 28), 10);
    EXPECT_EQ(qv::SpeedVal(3, 30), 50);
    EXPECT_EQ(qv::SpeedVal(3, 31), 25);
}

TEST_F(Settings, UnknownItemsAndUnavailableFile) {
    loadAll();
    std::int32_t v = 0;
    std::string t;
    std::uint8_t flag = 0;
    qv::Konfig(3, 99, v, t);
    qv::AutoPath(2, 16, t);
    qv::WSVars(3, 45, t, flag, v);
    ASSERT_EQ(rec.boxes.size(), 3u);
    for (const auto& b : rec.boxes) EXPECT_EQ(b.text, "Internal Error - invalid xType");
    // The halts are recorded instead of carried out, so the test goes on after each of the three.
    EXPECT_EQ(rec.halts.size(), 3u);
    rec.clear();
    qv::Konfig(8, 99, v, t);  // display items: unknown ones are nothing
    qv::Konfig(2, 20, v, t);  // item 20 has no place; it is not an error
    EXPECT_TRUE(rec.boxes.empty());

    // Another instance holds record 9: the write says so and reports failure, not success.
    qv::DataFile other(qv::Control.decl());
    other.setName(inst.path("CFG/IDX008.TPS"));
    other.setOwner("Long-Owner-2");
    ASSERT_TRUE(other.open());
    other.field("ID") = 9;
    other.hold(0);
    ASSERT_TRUE(other.get(qv::CTL.IdKey));
    EXPECT_EQ(qv::Konfig(9, 0, v, t), 0);
    EXPECT_EQ(qv::Konfig(6, 0, v, t), 0);
    ASSERT_GE(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.lastText(), "The control file is not available - no access to application!");
    EXPECT_EQ(rec.lastCaption(), "Fatal Error!");
    // Not silenced in a task run.
    rec.clear();
    // This task number silences the boxes of the record services, but an unavailable settings file
    // is still reported.
    qv::Mem.DoTask = 2;
    EXPECT_EQ(qv::Konfig(9, 0, v, t), 0);
    EXPECT_EQ(rec.boxes.size(), 1u);
}

}  // namespace
