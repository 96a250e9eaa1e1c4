// The dictionary's declarations: record lengths, field places, keys, and the file table.
#include "dictionary/dictionary.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using qv::DataFile;

// What the file table must say about one file number. The lengths and numbers are part of the
// stored format, so a changed declaration has to fail here before it misreads existing files.
struct Length {
    int number;
    std::size_t bytes;
    qv::Driver driver;
    qv::FilePlace place;
    qv::OwnerString owner;
};

// Checks the table in both directions: each number listed must have an entry with these
// properties, and the table may hold no entry that is not listed.
TEST(Dictionary, EveryNumberedFileHasItsLengthDriverPlaceAndOwner) {
    using D = qv::Driver;
    using P = qv::FilePlace;
    using O = qv::OwnerString;
    const Length cases[] = {
        {1, 59, D::TopSpeed, P::Database, O::None},
        {2, 801, D::TopSpeed, P::Settings, O::Short},
        {3, 60, D::TopSpeed, P::Database, O::None},
        {4, 12, D::TopSpeed, P::Database, O::None},
        {5, 227, D::TopSpeed, P::Database, O::None},
        {6, 40, D::TopSpeed, P::Database, O::None},
        {7, 63, D::TopSpeed, P::Database, O::None},
        {8, 205, D::TopSpeed, P::Settings, O::Long},
        {9, 8, D::TopSpeed, P::Database, O::None},
        {10, 413, D::TopSpeed, P::Temporary, O::Long},
        {12, 10000, D::Dos, P::Foreign, O::None},
        {13, 124, D::TopSpeed, P::Database, O::Short},
        {17, 106, D::TopSpeed, P::Database, O::None},
        {18, 8, D::TopSpeed, P::Settings, O::None},
        {19, 106, D::TopSpeed, P::Temporary, O::None},
        {22, 765, D::Clarion, P::Database, O::None},
        {23, 104, D::TopSpeed, P::Database, O::None},
        {24, 64, D::TopSpeed, P::Temporary, O::None},
        {25, 64, D::TopSpeed, P::Database, O::None},
        {26, 96, D::TopSpeed, P::Settings, O::None},
        {27, 104, D::TopSpeed, P::Settings, O::None},
        {28, 48, D::Clarion, P::WordIndex, O::None},
        {29, 8, D::TopSpeed, P::WordIndex, O::None},
        {30, 40, D::TopSpeed, P::Settings, O::None},
        {31, 10000, D::Dos, P::Foreign, O::None},
        {32, 4, D::TopSpeed, P::Temporary, O::None},
        {33, 8, D::Clarion, P::WordIndex, O::None},
        {34, 177, D::TopSpeed, P::Settings, O::None},
        {35, 13, D::TopSpeed, P::Settings, O::None},
        {39, 44, D::TopSpeed, P::WordIndex, O::None},
        {11, 549, D::FoxPro, P::Foreign, O::None},
        {20, 191, D::FoxPro, P::Foreign, O::None},
        {21, 146, D::FoxPro, P::Foreign, O::None},
        {40, 369, D::FoxPro, P::Foreign, O::None},
    };
    std::set<int> seen;
    for (const Length& c : cases) {
        // Adds the file number to any failure message, since the checks below don't name it.
        SCOPED_TRACE(c.number);
        const qv::NumberedFile* e = qv::fileEntry(c.number);
        // Has to be fatal, because the following lines go through the pointer.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->file->recordSize(), c.bytes);
        EXPECT_EQ(e->file->decl().driver(), c.driver);
        EXPECT_EQ(e->place, c.place);
        EXPECT_EQ(e->owner, c.owner);
        // Encryption and owner go together: of the files listed, just 2, 8, 10 and 13 have an
        // owner, and just these may be declared encrypted.
        EXPECT_EQ(e->file->decl().isEncrypted(), c.owner != O::None);
        seen.insert(c.number);
    }
    // The set ignores repeats, so a number listed twice would give fewer than 34. With the table's
    // size also at 34, every entry has been compared above.
    EXPECT_EQ(seen.size(), 34u);
    // Unused numbers within the range and numbers outside it give a null pointer, not a
    // neighbouring entry.
    for (int n : {0, 14, 15, 16, 36, 37, 38, 41, 255}) EXPECT_EQ(qv::fileEntry(n), nullptr) << n;
    EXPECT_EQ(qv::fileTable().size(), 34u);
    // The prefix objects of the FoxPro files carry a length of their own, which has to agree with
    // the lengths listed above for 11, 20, 21 and 40.
    EXPECT_EQ(qv::HRE.recordBytes, 549u);
    EXPECT_EQ(qv::CCO.recordBytes, 191u);
    EXPECT_EQ(qv::CMA.recordBytes, 146u);
    EXPECT_EQ(qv::OUI.recordBytes, 369u);
}

// Field places, where a mistake would shift every later field of the stored layout.
TEST(Dictionary, FieldsLieWhereTheLayoutPutsThem) {
    // Offsets count from 0. For an array the size is that of one element: the ten addresses of 60
    // bytes in Forums start at 188 and end at 788, where LASTMSGID begins. Fields may also overlay
    // each other, as CTLGROUP and CTLFIELD do, both at offset 5.
    struct Place {
        DataFile* file;
        const char* field;
        std::size_t offset;
        std::size_t size;
    } cases[] = {
        {&qv::Forums, "ALTADDRESS", 188, 60},   {&qv::Forums, "LASTMSGID", 788, 4},
        {&qv::Forums, "INDEXTYPE", 800, 1},     {&qv::MsgNmbr, "THREADALPHA", 16, 10},
        {&qv::MsgNmbr, "DATE", 54, 4},          {&qv::MsgNmbr, "FG", 59, 1},
        {&qv::Person, "ADDRESS", 154, 60},      {&qv::Person, "DUMMY", 226, 1},
        {&qv::Mail, "PAIRALPHA", 94, 25},       {&qv::Mail, "FG", 123, 1},
        {&qv::Threads, "HEADING", 8, 50},       {&qv::Threads, "BETA", 18, 40},
        {&qv::Control, "CTLGROUP", 5, 200},     {&qv::Control, "CTLFIELD", 5, 1},
        {&qv::NHR.file, "R_NAME", 353, 40},     {&qv::NHR.file, "IMPTIME", 409, 4},
        {&qv::REF.file, "ALTADDRESS", 165, 60}, {&qv::TAS.file, "DAYS", 78, 1},
        {&qv::TAS.file, "MONTHDAYS", 85, 1},    {&qv::TAS.file, "ACTIVE", 95, 1},
        {&qv::BAT.file, "MAILTOPIC", 173, 4},   {&qv::TIM.file, "RESULTCODE", 12, 1},
        {&qv::WD.file, "ENDWORD", 43, 1},       {&qv::WordList, "WORDCOUNT", 44, 4},
        {&qv::HRE.file, "MSG_TEXT", 504, 4},    {&qv::HRE.file, "GROUP_LIST", 545, 4},
        {&qv::CCO.file, "MSG_SECT", 151, 20},   {&qv::CMA.file, "MSG_TEXT", 127, 4},
        {&qv::OUI.file, "MSG_EXTRA", 361, 4},
    };
    for (const Place& c : cases) {
        SCOPED_TRACE(std::string(c.file->decl().label()) + "." + c.field);
        const int i = c.file->decl().fieldIndex(c.field);
        // An unknown field name gives a negative index, which must not reach the array below.
        ASSERT_GE(i, 0);
        EXPECT_EQ(c.file->decl().fields()[i].offset, c.offset);
        EXPECT_EQ(c.file->decl().fields()[i].size, c.size);
    }
}

TEST(Dictionary, KeyAttributes) {
    // The flags are compared as a whole, so an extra flag fails just as a missing one does. The
    // number of parts and the direction of the first part fix the order in which a key delivers
    // its records.
    struct KeyCase {
        DataFile* file;
        int key;
        unsigned flags;
        std::size_t parts;
        bool firstDescending;
    } cases[] = {
        {&qv::MsgNmbr, qv::MSG.IdKey, qv::kPrimary | qv::kNoCase, 1, true},
        {&qv::MsgNmbr, qv::MSG.StatusKey, qv::kDup, 1, false},
        {&qv::MsgNmbr, qv::MSG.DateKey, qv::kDup | qv::kNoCase, 2, true},
        {&qv::Mail, qv::MAI.PairKey, qv::kDup | qv::kNoCase, 5, false},
        {&qv::Mail, qv::MAI.StatusKey, qv::kDup, 1, false},
        {&qv::Search, qv::SEA.IdKey, qv::kPrimary | qv::kNoCase, 1, true},
        {&qv::MsgText, qv::TXT.IdKey, qv::kPrimary | qv::kNoCase, 1, false},
        {&qv::Forums, qv::FOR.AlphaKey, qv::kNoCase, 1, false},
        {&qv::Forums, qv::FOR.TypeKey, qv::kDup, 1, false},
        {&qv::Threads, qv::THR.StatusKey, qv::kDup, 1, false},
        {&qv::Sections, qv::SEC.SectionKey, qv::kDup, 1, false},
        {&qv::SIndex, qv::SIN.MsgKey, qv::kDup, 1, false},
        {&qv::SIndex, qv::SIN.IdKey, qv::kPrimary | qv::kNoCase, 2, false},
        {&qv::STO.file, qv::STO.BY_THEWORD, qv::kPrimary | qv::kNoCase | qv::kOpt, 1, false},
        {&qv::WordList, qv::WOR.by_WordCount, qv::kIndex | qv::kDup | qv::kNoCase | qv::kOpt, 1,
         false},
        {&qv::MasIdx, qv::MAS.by_SysID, qv::kPrimary | qv::kNoCase | qv::kOpt, 2, false},
        {&qv::MST.file, qv::MST.IDKEY, qv::kNoCase, 1, false},
        {&qv::TID.file, qv::TID.IDKEY, qv::kPrimary | qv::kNoCase, 1, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.file->decl().label() + " key " + std::to_string(c.key));
        // Keys are numbered from 0, and -1 stands for a key the file does not have, so this guards
        // the indexing below.
        ASSERT_GE(c.key, 0);
        const qv::KeyDecl& k = c.file->decl().keys()[c.key];
        EXPECT_EQ(k.flags, c.flags);
        EXPECT_EQ(k.parts.size(), c.parts);
        EXPECT_EQ(k.parts[0].descending, c.firstDescending);
        // An index below 0 would mean a key part whose field name was not found in the record.
        for (int fi : k.fieldIndex) EXPECT_GE(fi, 0);  // every component names a field
    }
    // The prefix object has a member for this key, but the file declares none, so the member must
    // be -1.
    EXPECT_EQ(qv::TID.IDSTRINGKEY, -1);
    // Without keys these files can't be read by value, only by position or in file order.
    EXPECT_TRUE(qv::REF.file.decl().keys().empty());
    EXPECT_TRUE(qv::PUR.file.decl().keys().empty());
}

// Assigning through a prefix object must change the file's record buffer at once, at the byte
// where the stored layout has the field, and reading must give the same value back.
TEST(Dictionary, PrefixObjectsWriteTheRecordBuffer) {
    qv::MSG.file.clear();
    // Four different bytes show the order in the buffer: the lowest, 0x04, comes first and the
    // highest, 0x01, last.
    qv::MSG.MSGNUMBER = 0x01020304u;
    // The field holds ten characters, so the text is cut to "a heading " with its closing blank
    // and must not run into the next field.
    qv::MSG.THREADALPHA = "a heading longer than ten";
    qv::MSG.DUMMY = 2;
    const std::uint8_t* r = qv::MsgNmbr.record();
    EXPECT_EQ(r[0], 0x04);
    EXPECT_EQ(r[3], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 16), 10), "a heading ");
    EXPECT_EQ(r[58], 2);
    EXPECT_EQ(qv::MSG.MSGNUMBER, 0x01020304u);

    qv::FOR.file.clear();
    // Array subscripts start at 1. Element 1 lies at offset 188, element 10 is the last, and
    // writing these two leaves element 2 blank.
    qv::FOR.ALTADDRESS[1] = "first";
    qv::FOR.ALTADDRESS[10] = "last";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(qv::Forums.record() + 188), 5), "first");
    EXPECT_EQ(qv::FOR.ALTADDRESS[10].str(), "last");
    EXPECT_EQ(qv::FOR.ALTADDRESS[2].str(), "");

    qv::CTL.file.clear();
    // Element n lies at byte 4 + n: element 1 at 5 and element 200 at 204, the last byte of the
    // 205-byte record.
    qv::CTL.CTLFIELD[1] = 7;
    qv::CTL.CTLFIELD[200] = 9;
    EXPECT_EQ(qv::Control.record()[5], 7);
    EXPECT_EQ(qv::Control.record()[204], 9);

    qv::THR.file.clear();
    // ALPHA covers the first ten characters of HEADING and BETA the forty after them, so writing
    // both parts fills the whole heading.
    qv::THR.ALPHA = "0123456789";
    qv::THR.BETA = "rest";
    EXPECT_EQ(qv::THR.HEADING.str(), "0123456789rest");

    // The message text is kept as the file's memo, not as a field in the record buffer.
    qv::TXT.MsgText = "body";
    EXPECT_EQ(qv::MsgText.memo(), "body");
}

// These values hold only while no test run earlier in the same process has written to the globals.
// The widths are the declared lengths, which stay the same however little text is stored.
TEST(Dictionary, GlobalsStartBlankOrZero) {
    EXPECT_EQ(qv::Mem.ForumNumber, 0u);
    EXPECT_TRUE(qv::Mem.Net.blank());
    EXPECT_EQ(qv::Mem.Dirnamn.width(), 254u);
    EXPECT_EQ(qv::Mem.Description.width(), 100u);
    EXPECT_EQ(qv::FileName.width(), 254u);
    EXPECT_EQ(qv::StartWordHash.size(), 256u);
}

}  // namespace
