// The conversion program's declarations, file table and state (see convfiles.h).
#include "convert/convfiles.h"

#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace qv::conv {

namespace {

// Describes the record layouts the conversion reads and writes, and ties each file number to a
// layout, a place and an owner string. Each numbered DataFile is built once from a FileDecl
// function; callers look a number up with convFileEntry, and copyByFieldName carries a record from
// one layout's buffer to another's. A layout marked encrypted() has an owner other than None in
// each of its table rows, and one without the mark has None, so the two must be changed together.
constexpr unsigned P = kPrimary, D = kDup, N = kNoCase;
constexpr std::size_t kMemo = 64000;

// The 3.60 layouts, exactly as the main program declares them.

FileDecl codesDecl() {
    // TYPE leads ClassKey and duplicates are not allowed, so an INDEX text may occur once in each
    // type; N makes texts that differ only in case equal.
    FileDecl d("Codes", "COD", Driver::TopSpeed);
    d.byte("TYPE")
        .string("INDEX", 40)
        .ulong("ID")
        .ulong("COUNT")
        .longInt("DATE")
        .longInt("TIME")
        .byte("CHARCASE")
        .byte("WORDONLY");
    d.key("ClassKey", {asc("TYPE"), asc("INDEX")}, P | N);
    return d;
}

// The database list of 3.60 and of 3.5x, which differ in the width of the name only.
FileDecl databaseListDecl(const char* label, const char* prefix, std::size_t nameWidth) {
    FileDecl d(label, prefix, Driver::TopSpeed);
    d.ulong("ID")
        .string("DESCRIPTION", nameWidth)
        .ulong("DIRNUMBER")
        .byte("TYPE")
        .byte("NOIMPORT")
        .ulong("MSGCOUNT")
        .byte("COUNTFLAG")
        .byte("DUMMY")
        .longInt("CREATED")
        .longInt("LOWDATE")
        .string("MAILADDRESS", 60)
        .ulong("PERSONID")
        .string("ALTADDRESS", 60, 10)
        .ulong("LASTMSGID")
        .ulong("RECSLASTTIME")
        .longInt("WORDLISTINDEXNEEDSUPDATE")
        .byte("INDEXTYPE");
    // The name width also picks the spelling of the key names: 100 gives ForumKey, any other
    // width, such as MO1's 40, gives FORUMKEY.
    const bool old = nameWidth != 100;
    d.key(old ? "FORUMKEY" : "ForumKey", {asc("ID")}, P | N)
        .key(old ? "ALPHAKEY" : "AlphaKey", {asc("DESCRIPTION")}, N)
        .key(old ? "DIRKEY" : "DirKey", {asc("DIRNUMBER")}, N)
        .key(old ? "TYPEKEY" : "TypeKey", {asc("TYPE")}, D);
    d.encrypted();
    return d;
}

FileDecl msgNmbrDecl() {
    FileDecl d("MsgNmbr", "MSG", Driver::TopSpeed);
    d.ulong("MSGNUMBER")
        .ulong("SECSYSID")
        .ulong("REFNUMBER")
        .ulong("THREADNUMBER")
        .string("THREADALPHA", 10)
        .ulong("FROMID")
        .string("FROMALPHA", 10)
        .ulong("TOID")
        .string("TOALPHA", 10)
        .longInt("DATE")
        .byte("DUMMY")
        .byte("FG");
    // IdKey, FromKey, ToKey and DateKey run down in MSGNUMBER, so the highest number comes first;
    // Threadkey and SECkey run up. Turning a direction reverses the order in which a walk along
    // that key meets the records.
    d.key("IdKey", {desc("MSGNUMBER")}, P | N)
        .key("Threadkey", {asc("THREADALPHA"), asc("THREADNUMBER"), asc("MSGNUMBER")}, D | N)
        .key("SECkey", {asc("SECSYSID"), asc("THREADALPHA"), asc("THREADNUMBER"), asc("MSGNUMBER")},
             D | N)
        .key("FromKey", {asc("FROMALPHA"), asc("FROMID"), desc("MSGNUMBER")}, D | N)
        .key("ToKey", {asc("TOALPHA"), asc("TOID"), desc("MSGNUMBER")}, D | N)
        .key("DateKey", {desc("DATE"), desc("MSGNUMBER")}, D | N)
        .key("StatusKey", {asc("DUMMY")}, D);
    return d;
}

// The message texts of 3.60 and of 3.3x share one layout.
FileDecl msgTextDecl(const char* label, const char* prefix, const char* memo, bool old) {
    FileDecl d(label, prefix, Driver::TopSpeed);
    d.ulong("MSGNUMBER").longInt("DATE").longInt("TIME");
    d.memo(memo, kMemo);
    d.key(old ? "IDKEY" : "IdKey", {asc("MSGNUMBER")}, P | N)
        .key(old ? "DATEKEY" : "DateKey", {asc("DATE")}, D | N);
    return d;
}

// The persons of 3.60; those of 3.3x lack the hold status.
FileDecl personDecl(const char* label, const char* prefix, bool old) {
    FileDecl d(label, prefix, Driver::TopSpeed);
    d.ulong("PERSONID")
        .string("PERSONSTRING", 100)
        .string("LASTNAME", 25)
        .string("FIRSTNAME", 25)
        .string("ADDRESS", 60)
        .ulong("FROMCOUNT")
        .ulong("TOCOUNT")
        .longInt("LASTDATE");
    // OL4 has no DUMMY, so a copy from OL4 to PER leaves PER's DUMMY as it was; the caller has to
    // see to its value.
    if (!old) d.byte("DUMMY");
    d.key(old ? "PERSONKEY" : "PersonKey", {asc("PERSONID")}, P | N)
        .key(old ? "STRINGKEY" : "StringKey", {asc("PERSONSTRING")}, N)
        .key(old ? "ADDRESSKEY" : "AddressKey", {asc("ADDRESS")}, D | N)
        .key(old ? "NAMEKEY" : "NameKey", {asc("LASTNAME"), asc("FIRSTNAME")}, D | N);
    return d;
}

FileDecl sectionsDecl() {
    FileDecl d("Sections", "SEC", Driver::TopSpeed);
    d.byte("SECTIONNUMBER")
        .ulong("SECSYSID")
        .string("DESCRIPTION", 30)
        .ulong("MSGCOUNT")
        .byte("DUMMY");
    d.key("SysIdKey", {asc("SECSYSID")}, P | N).key("SectionKey", {asc("SECTIONNUMBER")}, D);
    return d;
}

FileDecl threadsDecl() {
    FileDecl d("Threads", "THR", Driver::TopSpeed);
    // HEADING is a group over ALPHA and BETA: its 50 characters are their 10 and 40, so a new
    // width for one needs a new width for the group.
    d.ulong("THREADNUMBER")
        .ulong("SECSYSID")
        .group("HEADING", 50)
        .string("ALPHA", 10)
        .string("BETA", 40)
        .ulong("MSGCOUNT")
        .byte("DUMMY");
    d.key("ThreadKey", {asc("THREADNUMBER")}, P | N)
        .key("SecKey", {asc("SECSYSID"), asc("ALPHA")}, D | N)
        .key("AlphaKey", {asc("ALPHA")}, D | N)
        .key("StatusKey", {asc("DUMMY")}, D);
    return d;
}

FileDecl controlDecl() {
    FileDecl d("Control", "CTL", Driver::TopSpeed);
    // CTLGROUP and CTLFIELD describe the same 200 bytes, as a block and as an array. The settings
    // services copy whole images through CTLFIELD, so its size must stay equal to their kArea.
    d.byte("ID").ulong("NEXTNUMBER").group("CTLGROUP", 200).byte("CTLFIELD", 200);
    d.key("IdKey", {asc("ID")}, P | N);
    d.encrypted();
    return d;
}

// The primary key takes both fields, so an ID holds a MSGNUMBER once at most; MsgKey allows
// duplicates, since one message may stand under several IDs.
FileDecl sIndexDecl() {
    FileDecl d("SIndex", "SIN", Driver::TopSpeed);
    d.ulong("ID").ulong("MSGNUMBER");
    d.key("IdKey", {asc("ID"), desc("MSGNUMBER")}, P | N).key("MsgKey", {asc("MSGNUMBER")}, D);
    return d;
}

// The keys with a date end in a falling MAILID, which gives mails of the same date and time a
// fixed order, the higher number first.
FileDecl mailDecl() {
    FileDecl d("Mail", "MAI", Driver::TopSpeed);
    d.longInt("DATE")
        .longInt("TIME")
        .string("SUBJECT", 50)
        .ulong("MAILID")
        .ulong("FROMID")
        .string("FROMALPHA", 10)
        .ulong("TOID")
        .string("TOALPHA", 10)
        .ulong("PAIRID")
        .string("PAIRALPHA", 25)
        .string("RECIPTYPE", 2)
        .byte("CCR")
        .byte("DUMMY")
        .byte("FG");
    d.key("IdKey", {desc("MAILID")}, P | N)
        .key("DateKey", {desc("DATE"), desc("TIME"), desc("MAILID")}, D | N)
        .key("PairKey",
             {asc("PAIRALPHA"), asc("PAIRID"), desc("DATE"), desc("TIME"), desc("MAILID")}, D | N)
        .key("FromKey",
             {asc("FROMALPHA"), asc("FROMID"), desc("DATE"), desc("TIME"), desc("MAILID")}, D | N)
        .key("ToKey", {asc("TOALPHA"), asc("TOID"), desc("DATE"), desc("TIME"), desc("MAILID")},
             D | N)
        .key("SubjectKey", {asc("SUBJECT"), desc("DATE"), desc("TIME"), desc("MAILID")}, D | N)
        .key("StatusKey", {asc("DUMMY")}, D);
    d.encrypted();
    return d;
}

// The import file list of 3.60 (100 characters) and of 3.5x (12).
FileDecl fileListDecl(const char* label, const char* prefix, std::size_t width) {
    FileDecl d(label, prefix, Driver::TopSpeed);
    d.ulong("ID").string("FILESPEC", width);
    d.key("IDKEY", {asc("ID"), asc("FILESPEC")}, P | N);
    return d;
}

// The old layouts.

FileDecl oldListDecl() {
    // FORUMNUMBER and DIRNAMN have no namesake in FOR, so copyByFieldName passes over them and the
    // caller must set FOR's ID and DIRNUMBER.
    FileDecl d("OL1", "OL1", Driver::TopSpeed);
    d.ulong("FORUMNUMBER")
        .string("DESCRIPTION", 30)
        .string("DIRNAMN", 20)
        .byte("NOIMPORT")
        .ulong("MSGCOUNT")
        .byte("COUNTFLAG")
        .byte("DUMMY")
        .longInt("CREATED")
        .longInt("LOWDATE")
        .byte("TYPE");
    d.key("FORUMKEY", {asc("FORUMNUMBER")}, P | N).key("ALPHAKEY", {asc("DESCRIPTION")}, N);
    d.encrypted();
    return d;
}

FileDecl mailboxListDecl() {
    FileDecl d("BOX", "BOX", Driver::TopSpeed);
    d.string("R_CISADRESS", 60).string("R_NAME", 40).ulong("OWNID").ulong("MSGCOUNT").byte("DUMMY");
    d.key("IDKEY", {asc("R_CISADRESS")}, P | N).key("OWNKEY", {asc("OWNID")}, N);
    return d;
}

// OWNID leads the sorting keys, so one file can hold the mails of several owners. MAI has no such
// field, and a copy by name drops it.
FileDecl oldMailDecl() {
    FileDecl d("OL3", "OL3", Driver::TopSpeed);
    d.longInt("DATE")
        .longInt("TIME")
        .string("SUBJECT", 50)
        .ulong("MAILID")
        .ulong("FROMID")
        .string("FROMALPHA", 10)
        .ulong("TOID")
        .string("TOALPHA", 10)
        .ulong("OWNID")
        .ulong("PAIRID")
        .string("PAIRALPHA", 25)
        .string("RECIPTYPE", 2)
        .byte("CCR")
        .byte("DUMMY")
        .byte("FG");
    d.key("IDKEY", {asc("MAILID")}, P | N)
        .key("DATEKEY", {asc("OWNID"), desc("DATE"), desc("TIME")}, D | N)
        .key("PAIRKEY", {asc("OWNID"), asc("PAIRALPHA"), asc("PAIRID"), desc("DATE"), desc("TIME")},
             D | N)
        .key("FROMKEY", {asc("OWNID"), asc("FROMALPHA"), asc("FROMID"), desc("DATE"), desc("TIME")},
             D | N)
        .key("TOKEY", {asc("OWNID"), asc("TOALPHA"), asc("TOID"), desc("DATE"), desc("TIME")},
             D | N)
        .key("SUBJECTKEY", {asc("OWNID"), asc("SUBJECT"), desc("DATE"), desc("TIME")}, D | N)
        .key("STATUSKEY", {asc("DUMMY")}, D);
    return d;
}

// There is no TYPE here, while COD's primary key starts with it: after a copy into COD, TYPE still
// has its old buffer value and must be set before the record is added. INDEX goes from 15 to 40
// characters uncut.
FileDecl oldKeyWordDecl() {
    FileDecl d("OL6", "OL6", Driver::TopSpeed);
    d.string("INDEX", 15)
        .ulong("ID")
        .ulong("COUNT")
        .longInt("DATE")
        .longInt("TIME")
        .byte("CHARCASE")
        .byte("WORDONLY");
    d.key("CLASSKEY", {asc("INDEX")}, P | N);
    return d;
}

// One use count per declaration.
struct Counts {
    // Rows of the table that share a DataFile must share the count too, as 8 and 108 do with ctl;
    // with separate counts the second number would seem closed while the file is open. FOR's count
    // is called forums because "for" is a keyword.
    std::int32_t cod = 0, forums = 0, msg = 0, txt = 0, per = 0, sec = 0, thr = 0, ctl = 0, sin = 0,
                 mai = 0, box = 0, fli = 0, ol1 = 0, ol3 = 0, ol4 = 0, ol5 = 0, ol6 = 0, mo1 = 0,
                 mo2 = 0;
};
Counts counts;

}  // namespace

FixedString<100> ConvProgDir, ConvDataDir, ConvTempDir;
FixedString<20> ConvDirName;
std::uint32_t ConvVersion = 0;
std::uint8_t ConvFlag = 0;
std::uint8_t LayoutMismatch = 0;
FixedString<100> FileName;

// These are built at static initialisation, whose order across source files is not fixed, so no
// static initialiser elsewhere may rely on them.
DataFile COD(codesDecl());
DataFile FOR(databaseListDecl("Forums", "FOR", 100));
DataFile MSG(msgNmbrDecl());
DataFile TXT(msgTextDecl("MsgText", "TXT", "MsgText", false));
DataFile PER(personDecl("Person", "PER", false));
DataFile SEC(sectionsDecl());
DataFile THR(threadsDecl());
DataFile CTL(controlDecl());
DataFile SIN(sIndexDecl());
DataFile MAI(mailDecl());
DataFile BOX(mailboxListDecl());
DataFile FLI(fileListDecl("FLI", "FLI", 100));
DataFile OL1(oldListDecl());
DataFile OL3(oldMailDecl());
DataFile OL4(personDecl("OL4", "OL4", true));
DataFile OL5(msgTextDecl("OL5", "OL5", "MSGTEXT", true));
DataFile OL6(oldKeyWordDecl());
DataFile MO1(databaseListDecl("MO1", "MO1", 40));
DataFile MO2(fileListDecl("MO2", "MO2", 12));
DataFile RecordLessFile(FileDecl("RecordLess", "RLF", Driver::Dos));

// Searches the table and hands out a pointer into it, valid for the rest of the run; callers must
// test for nullptr. Number 101, for example, gives disk number 1 with the OL6 layout, while number
// 1 gives the same disk number and place with COD.
const ConvFileEntry* convFileEntry(int number) {
    using P = ConvPlace;
    using O = ConvOwner;
    // P is the place here and hides the key flag of the same name. The size must match the rows: a
    // larger one would add zeroed entries with null pointers, which a search for number 0 would
    // find.
    static const std::array<ConvFileEntry, 25> table = {{
        {1, 1, P::Database, O::None, &COD, &counts.cod},
        {2, 2, P::Settings, O::Database, &FOR, &counts.forums},
        {3, 3, P::Database, O::None, &MSG, &counts.msg},
        {4, 4, P::Database, O::None, &TXT, &counts.txt},
        {5, 5, P::Database, O::None, &PER, &counts.per},
        {6, 6, P::Database, O::None, &SEC, &counts.sec},
        {7, 7, P::Database, O::None, &THR, &counts.thr},
        {8, 8, P::Settings, O::Settings, &CTL, &counts.ctl},
        {9, 9, P::Database, O::None, &SIN, &counts.sin},
        {13, 13, P::Database, O::Database, &MAI, &counts.mai},
        {16, 16, P::Program, O::None, &BOX, &counts.box},
        {27, 27, P::Settings, O::None, &FLI, &counts.fli},
        {101, 1, P::Database, O::None, &OL6, &counts.ol6},
        {102, 2, P::Program, O::OldList, &OL1, &counts.ol1},
        {104, 4, P::Database, O::None, &OL5, &counts.ol5},
        {105, 5, P::Database, O::None, &OL4, &counts.ol4},
        {108, 8, P::Program, O::Settings, &CTL, &counts.ctl},
        {113, 13, P::Database, O::None, &OL3, &counts.ol3},
        {125, 125, P::Database, O::None, &OL3, &counts.ol3},
        {126, 126, P::Database, O::None, &OL4, &counts.ol4},
        {127, 127, P::Database, O::None, &OL5, &counts.ol5},
        {128, 128, P::Database, O::None, &OL6, &counts.ol6},
        {129, 129, P::Settings, O::Database, &MO1, &counts.mo1},
        {130, 130, P::Settings, O::None, &MO2, &counts.mo2},
        {202, 2, P::Settings, O::Database, &MO1, &counts.mo1},
    }};
    for (const ConvFileEntry& e : table)
        if (e.number == number) return &e;
    return nullptr;
}

// Works on the two record buffers alone: the caller reads `from` beforehand and writes `to`
// afterwards. The first call for a pair matches the fields by name, later calls walk the stored
// list.
void copyByFieldName(DataFile& from, DataFile& to) {
    // The pairs of fields of two declarations, found once: a step copies many records so.
    // They are kept by the declarations' field lists, which live as long as their files.
    struct Pair {
        const FieldDecl* from;
        const FieldDecl* to;
    };
    static std::map<std::pair<const FieldDecl*, const FieldDecl*>, std::vector<Pair>> known;
    const auto& fromFields = from.decl().fields();
    const auto& toFields = to.decl().fields();
    std::vector<Pair>& pairs = known[{fromFields.data(), toFields.data()}];
    // Empty stands for not searched yet; two layouts without a common name are searched again at
    // each call.
    if (pairs.empty()) {
        for (const FieldDecl& f : fromFields) {
            // A group covers the bytes of its members, which are copied one by one as fields of
            // their own, each to its own width.
            if (f.type == FieldType::Group) continue;
            const int t = to.decl().fieldIndex(f.name);
            if (t >= 0) pairs.push_back({&f, &toFields[static_cast<std::size_t>(t)]});
        }
    }
    for (const Pair& p : pairs) {
        // Elements count from 1. The smaller dimension is the limit, so neither field is passed at
        // its end and further target elements keep their value.
        for (std::size_t i = 1; i <= std::min(p.from->dim, p.to->dim); ++i) {
            FieldRef src(from.record(), *p.from, i);
            FieldRef dst(to.record(), *p.to, i);
            if (p.from->type == FieldType::String)
                dst = src.raw();
            else
                dst = src.num();
        }
    }
    // The memos are paired by presence, not by name: OL5's MSGTEXT thus reaches TXT's MsgText.
    if (from.decl().memoSize() && to.decl().memoSize()) to.memo() = from.memo();
}

}  // namespace qv::conv
