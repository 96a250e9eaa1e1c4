// The database dictionary: every data file of the system, its record buffer and keys, the
// file-number table, and the process-wide globals that go with them.
//
// Each file is reached through its prefix object: `MSG.MSGNUMBER` is a field of the record
// buffer of `MsgNmbr`, `MSG.IdKey` a key number, `TXT.MsgText` the memo, and `MSG.file` (or the
// label, `MsgNmbr`) the DataFile. There is one of each per process, shared by all windows.
// Disk names are never written here: the numbered-file layer builds them from the number.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/datafile.h"
#include "runtime/datlayout.h"
#include "runtime/fields.h"

namespace qv {

// Where a numbered file lies.
enum class FilePlace {
    Settings,   // Mem.Net + "/CFG"
    Temporary,  // Mem.TempDir
    Database,   // Mem.FileDir + "/" + Mem.Dirnamn
    WordIndex,  // MasIdxPath + "/" + Mem.Dirnamn
    Foreign,    // the full path in FileTmpName
};

// The two owner strings of the encrypted files; their values come from the installation.
enum class OwnerString { None, Short, Long };

// One entry of the file-number table.
struct NumberedFile {
    int number;
    DataFile* file;
    FilePlace place;
    OwnerString owner;
    std::int32_t useCount;
};

// The entry of a file number, nullptr for a number that is not defined (14-16, 36-38, > 40).
NumberedFile* fileEntry(int number);
// Every entry, in number order.
const std::array<NumberedFile*, 34>& fileTable();

// Base of the prefix objects: the file and its buffer.
struct FileRecord {
    explicit FileRecord(FileDecl decl) : file(std::move(decl)) {}
    DataFile file;
    std::uint8_t* at(const char* name) { return file.fieldData(name); }
    int key(const char* name) const { return file.key(name); }
    std::size_t width(const char* name) const {
        return file.decl().fields()[file.decl().fieldIndex(name)].size;
    }
};

struct CodesRecord : FileRecord {
    CodesRecord();
    ByteField TYPE;
    StrField INDEX;
    ULongField ID, COUNT;
    LongField DATE, TIME;
    ByteField CHARCASE, WORDONLY;
    int ClassKey;
};

struct ForumsRecord : FileRecord {
    ForumsRecord();
    ULongField ID;
    StrField DESCRIPTION;
    ULongField DIRNUMBER;
    ByteField TYPE, NOIMPORT;
    ULongField MSGCOUNT;
    ByteField COUNTFLAG, DUMMY;
    LongField CREATED, LOWDATE;
    StrField MAILADDRESS;
    ULongField PERSONID;
    StrArray ALTADDRESS;
    ULongField LASTMSGID, RECSLASTTIME;
    LongField WORDLISTINDEXNEEDSUPDATE;
    ByteField INDEXTYPE;
    int ForumKey, AlphaKey, DirKey, TypeKey;
};

struct MsgNmbrRecord : FileRecord {
    MsgNmbrRecord();
    ULongField MSGNUMBER, SECSYSID, REFNUMBER, THREADNUMBER;
    StrField THREADALPHA;
    ULongField FROMID;
    StrField FROMALPHA;
    ULongField TOID;
    StrField TOALPHA;
    LongField DATE;
    ByteField DUMMY, FG;
    int IdKey, Threadkey, SECkey, FromKey, ToKey, DateKey, StatusKey;
};

struct MsgTextRecord : FileRecord {
    MsgTextRecord();
    ULongField MSGNUMBER;
    LongField DATE, TIME;
    std::string& MsgText;  // the memo, up to 64,000 bytes
    int IdKey, DateKey;
};

struct PersonRecord : FileRecord {
    PersonRecord();
    ULongField PERSONID;
    StrField PERSONSTRING, LASTNAME, FIRSTNAME, ADDRESS;
    ULongField FROMCOUNT, TOCOUNT;
    LongField LASTDATE;
    ByteField DUMMY;
    int PersonKey, StringKey, AddressKey, NameKey;
};

struct SectionsRecord : FileRecord {
    SectionsRecord();
    ByteField SECTIONNUMBER;
    ULongField SECSYSID;
    StrField DESCRIPTION;
    ULongField MSGCOUNT;
    ByteField DUMMY;
    int SysIdKey, SectionKey;
};

struct ThreadsRecord : FileRecord {
    ThreadsRecord();
    ULongField THREADNUMBER, SECSYSID;
    StrField HEADING, ALPHA, BETA;
    ULongField MSGCOUNT;
    ByteField DUMMY;
    int ThreadKey, SecKey, AlphaKey, StatusKey;
};

struct ControlRecord : FileRecord {
    ControlRecord();
    ByteField ID;
    ULongField NEXTNUMBER;
    StrField CTLGROUP;
    NumArray<std::uint8_t> CTLFIELD;
    int IdKey;
};

struct SIndexRecord : FileRecord {
    SIndexRecord();
    ULongField ID, MSGNUMBER;
    int IdKey, MsgKey;
};

struct NhrRecord : FileRecord {
    NhrRecord();
    ULongField INTERNAL, MSGNUMBER, REFNUMBER;
    StrField FOR_DESCRIPTION;
    ByteField SECTIONNUMBER;
    StrField SEC_DESCRIPTION, HEADING, S_CISADRESS, S_NAME, R_CISADRESS, R_NAME;
    ByteField DUMMY;
    LongField DATE, TIME;
    ByteField MAILTYPE;
    StrField RECIPTYPE;
    LongField IMPDATE, IMPTIME;
    std::string& MSGTEXT;
    int MSGKEY;
};

// An xBase table of another program, read through the FOXPRO driver; the fields are the other
// program's, in its order (only those the readers use have members). Dates are day numbers,
// numbers REAL, memos texts of up to 65,280 characters.
struct ForeignTableRecord : FileRecord {
    ForeignTableRecord(FileDecl decl, std::size_t recordBytes);
    std::size_t recordBytes;  // the record length the declaration must come to
};

struct HreRecord : ForeignTableRecord {  // NavCIS messages: forum messages and mail
    HreRecord();
    StrField FORUM_NAME;
    RealField INTERNAL, SEC_NUMBER;
    StrField SEC_NAME, SUBJECT, SEND_ID, SEND_NAME, RECV_ID, RECV_NAME;
    RealField MSG_NUMBER, MSG_PARENT;
    StrField KEEP, IS_DELETE, MSG_DATE, MSG_TIME;
    std::string& MSG_TEXT;
};

struct CcoRecord : ForeignTableRecord {  // CISCOMM forum messages
    CcoRecord();
    StrField MSG_NUMBER;
    LongField MSG_DATE;
    StrField MSG_SUBJEC, MSG_SENDER, MSG_SENDID, MSG_RECVR, MSG_RECVID, MSG_PARENT, MSG_SECTNO,
        MSG_SECT;
    std::string& MSG_TEXT;
};

struct CmaRecord : ForeignTableRecord {  // CISCOMM mail
    CmaRecord();
    LongField MSG_DATE;
    StrField MSG_TIME, MSG_SUBJEC, MSG_SENDER, MSG_RECVR;
    std::string &MSG_SENDID, &MSG_RECVID, &MSG_TEXT;
};

struct OuiRecord : ForeignTableRecord {  // OUI messages: news articles and mail
    OuiRecord();
    std::string &MSG_BODY, &MSG_EXTRA;
};

struct BlockRecord : FileRecord {  // DOS (12), TOC (31): raw blocks of a source file
    BlockRecord(const char* label, const char* prefix);
    StrField CHAR;
};

struct MailRecord : FileRecord {
    MailRecord();
    LongField DATE, TIME;
    StrField SUBJECT;
    ULongField MAILID, FROMID;
    StrField FROMALPHA;
    ULongField TOID;
    StrField TOALPHA;
    ULongField PAIRID;
    StrField PAIRALPHA, RECIPTYPE;
    ByteField CCR, DUMMY, FG;
    int IdKey, DateKey, PairKey, FromKey, ToKey, SubjectKey, StatusKey;
};

// CCR (17) and CCT (19) share one layout.
struct CarbonCopyRecord : FileRecord {
    CarbonCopyRecord(const char* label, const char* prefix, const char* keyName);
    ULongField MAILID;
    StrField R_NAME, R_CISADRESS, RECIPTYPE;
    int IdKey;
};

struct ImpRecord : FileRecord {
    ImpRecord();
    ULongField FORUMNUMBER, MSGNUMBER;
    int IDKEY;
};

struct RefRecord : FileRecord {
    RefRecord();
    ByteField TYPE;
    StrField DESCRIPTION;
    LongField PERSONID;
    StrField MAILADDRESS;
    StrArray ALTADDRESS;
};

struct PlinkRecord : FileRecord {
    PlinkRecord();
    StrField PERSONSTRING;
    ULongField PERSONID;
    int StringKey, PersonKey;
};

// TID (24) and MST (25): an id string and a message number.
struct IdStringRecord : FileRecord {
    IdStringRecord(const char* label, const char* prefix, Driver driver, bool newsgroup);
    StrField IDSTRING;
    ULongField MSGNUMBER;
    int IDKEY;
    int IDSTRINGKEY;  // MST only (-1 for TID)
};

struct TasRecord : FileRecord {
    TasRecord();
    ULongField ID;
    StrField DESCRIPTION;
    LongField RUNNOWDATE, RUNNOWTIME, RUNNEXTDATE, RUNNEXTTIME, LASTRUNDATE, LASTRUNTIME;
    StrField DAILYREPEAT;
    NumArray<std::uint8_t> DAYS;
    StrField MONTHLYREPEAT;
    NumArray<std::uint8_t> MONTHDAYS;
    ByteField DODUPELIM, DOPURGE, DOCOUNT, DOINDEX, RESULTCODE, ACTIVE;
    int IDKEY;
};

struct FliRecord : FileRecord {
    FliRecord();
    ULongField ID;
    StrField FILESPEC;
    int IDKEY;
};

struct WordListRecord : FileRecord {
    WordListRecord();
    LongField WORDID;
    StrField THEWORD;
    LongField WORDCOUNT;
    int by_WordId, by_theWord, by_WordCount;
};

struct MasIdxRecord : FileRecord {
    MasIdxRecord();
    ULongField SYSID, WORDID;
    int by_SysID, by_WordId;
};

struct StoRecord : FileRecord {
    StoRecord();
    StrField THEWORD;
    int BY_THEWORD;
};

struct SearchRecord : FileRecord {
    SearchRecord();
    ULongField ID;
    int IdKey;
};

struct PurRecord : FileRecord {
    PurRecord();
    LongField SYSID, WORDID;
};

struct BatRecord : FileRecord {
    BatRecord();
    ULongField ID, TYPE;
    StrField DESCRIPTION;
    ULongField DATABASE;
    ByteField FILETYPE;
    StrField IMPPATH;
    ByteField SELMETHOD;
    ULongField MAILBOX;
    ByteField MAILMSG, FORUMMSG, NEWSGROUPMSG, MSGFILTER, ALLOWREIMP;
    ULongField MAILTOPIC;
    int IDKEY, TYPEKEY;
};

struct TimRecord : FileRecord {
    TimRecord();
    ULongField TASKID, BATCHID;
    LongField EVENTTIME;
    ByteField RESULTCODE;
    int TASKKEY, BATCHKEY;
};

struct WdRecord : FileRecord {
    WdRecord();
    StrField SETNAME;
    ByteField ID, STARTWORD, INWORD, ENDWORD;
    int BY_SETNAME;
};

// The text-line files (ASCII driver), one line of up to 64,000 characters per record; both take
// their disk name from one name variable of their own.
struct TextLineRecord : FileRecord {
    TextLineRecord(const char* label, const char* prefix);
    StrField LINE;
};

// The prefix objects of the numbered files.
extern CodesRecord COD;       // 1
extern ForumsRecord FOR;      // 2, encrypted
extern MsgNmbrRecord MSG;     // 3
extern MsgTextRecord TXT;     // 4
extern PersonRecord PER;      // 5
extern SectionsRecord SEC;    // 6
extern ThreadsRecord THR;     // 7
extern ControlRecord CTL;     // 8, encrypted
extern SIndexRecord SIN;      // 9
extern NhrRecord NHR;         // 10, encrypted
extern HreRecord HRE;         // 11
extern BlockRecord DOS;       // 12
extern MailRecord MAI;        // 13, encrypted
extern CarbonCopyRecord CCR;  // 17
extern ImpRecord IMP;         // 18
extern CarbonCopyRecord CCT;  // 19
extern CcoRecord CCO;         // 20
extern CmaRecord CMA;         // 21
extern RefRecord REF;         // 22
extern PlinkRecord PLI;       // 23
extern IdStringRecord TID;    // 24
extern IdStringRecord MST;    // 25
extern TasRecord TAS;         // 26
extern FliRecord FLI;         // 27
extern WordListRecord WOR;    // 28
extern MasIdxRecord MAS;      // 29
extern StoRecord STO;         // 30
extern BlockRecord TOC;       // 31
extern SearchRecord SEA;      // 32
extern PurRecord PUR;         // 33
extern BatRecord BAT;         // 34
extern TimRecord TIM;         // 35
extern WdRecord WD;           // 39
extern OuiRecord OUI;         // 40

// The files by their labels.
extern DataFile& Codes;
extern DataFile& Forums;
extern DataFile& MsgNmbr;
extern DataFile& MsgText;
extern DataFile& Person;
extern DataFile& Sections;
extern DataFile& Threads;
extern DataFile& Control;
extern DataFile& SIndex;
extern DataFile& Mail;
extern DataFile& PLINK;
extern DataFile& WordList;
extern DataFile& MasIdx;
extern DataFile& Search;

// Files without a number.
extern TextLineRecord ASC;             // text read line by line
extern TextLineRecord EXP;             // text written line by line
extern FixedString<254> TextFileName;  // the name variable of ASC and EXP
extern DataFile RecordLessFile;        // copy, rename and remove of any file
extern FixedString<254> RecordLessName;

// The exported globals.
struct MemGlobals {
    FixedString<254> Net;      // program directory; CFG and TEMP lie below it
    FixedString<254> FileDir;  // top directory of the database directories
    FixedString<254> TempDir;  // directory of the import's temporary files
    std::uint32_t ForumNumber = 0;
    std::uint8_t ForumType = 0;  // 1 forum, 2 mail, 3 newsgroup
    FixedString<100> Description;
    FixedString<254> Dirnamn;  // "F" + the directory number of the active database
    std::uint32_t PersonID = 0;
    std::int32_t WordListIndexNeedsUpdate = 0;
    std::uint8_t DoTask = 0;  // 0 interactive, 1 due, 2 running unattended, 6 failed
    std::int32_t ScrRes = 0;
};
extern MemGlobals Mem;
extern FixedString<254> MasIdxPath;
extern std::int32_t IndexingInProgress;
extern std::int32_t GlobalRequest;
extern std::int32_t GlobalResponse;
extern FixedString<254> FileName;
extern FixedString<254> FileTmpName;
extern std::array<std::uint8_t, 256> StartWordHash;
extern std::array<std::uint8_t, 256> InWordHash;
extern std::array<std::uint8_t, 256> EndWordHash;
extern std::array<std::uint8_t, 256> IsJunkHash;
// The word-list file's layout for the professional search's raw scan: read by the first
// successful header read of the run, then only copied (the layout is the same in every
// database).
extern DatFileInfo WordListDatInfo;
extern DatFieldQueue WordListDatFields;
extern bool WordListDatRead;

}  // namespace qv
