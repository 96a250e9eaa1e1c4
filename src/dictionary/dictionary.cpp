// The database dictionary: declarations, prefix objects, file-number table, globals.
#include "dictionary/dictionary.h"

#include "runtime/messages.h"

namespace qv {

namespace {

// Short names for the key flags, combined with | in the declarations below. A key without D admits
// no second record with the same key value, so adding or dropping D changes which records a file
// accepts.
constexpr unsigned P = kPrimary, D = kDup, N = kNoCase, O = kOpt, I = kIndex;
// The size given to the message memos of MsgText and NHR, so that a text held in one has the same
// limit in the other.
constexpr std::size_t kMemo = 64000;

// Like the other declaration functions here, this one names the fields and keys that the matching
// record constructor later looks up by the same strings. A field renamed, resized or removed here
// must be changed in that constructor too.
FileDecl codesDecl() {
    FileDecl d("Codes", "COD", Driver::TopSpeed);
    d.byte("TYPE")
        .string("INDEX", 40)
        .ulong("ID")
        .ulong("COUNT")
        .longInt("DATE")
        .longInt("TIME")
        .byte("CHARCASE")
        .byte("WORDONLY");
    // TYPE comes first, so the same INDEX text may stand once under each type. Within one type,
    // texts that differ only in case count as the same.
    d.key("ClassKey", {asc("TYPE"), asc("INDEX")}, P | N);
    return d;
}

FileDecl forumsDecl() {
    FileDecl d("Forums", "FOR", Driver::TopSpeed);
    // The number after a name is its width, and a second number makes it an array: ALTADDRESS is
    // ten strings of 60 characters, 600 bytes in all.
    d.ulong("ID")
        .string("DESCRIPTION", 100)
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
    // ID, DESCRIPTION and DIRNUMBER must each be unique among the forums, as their keys lack D;
    // two descriptions that differ only in case collide as well. Many forums may share a TYPE.
    d.key("ForumKey", {asc("ID")}, P | N)
        .key("AlphaKey", {asc("DESCRIPTION")}, N)
        .key("DirKey", {asc("DIRNUMBER")}, N)
        .key("TypeKey", {asc("TYPE")}, D);
    // The mark goes with an owner string in the number table near the end: Forums, Control, NHR
    // and Mail carry both, the other files neither. Change the two together.
    d.encrypted();
    return d;
}

// The index record of a message, without its text. The ALPHA fields hold ten characters beside the
// thread and person numbers, so that the keys can sort by them within this one file.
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
    // Message numbers run downwards in the key by number and in those by sender, recipient and
    // date, so the highest comes first, but upwards within a thread. The number behind each
    // ten-character ALPHA field keeps apart two threads or persons whose first ten characters
    // agree.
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

// The text lies in a file of its own, under a unique message number, so that lists over MsgNmbr
// need not carry a memo along.
FileDecl msgTextDecl() {
    FileDecl d("MsgText", "TXT", Driver::TopSpeed);
    d.ulong("MSGNUMBER").longInt("DATE").longInt("TIME");
    d.memo("MsgText", kMemo);
    d.key("IdKey", {asc("MSGNUMBER")}, P | N).key("DateKey", {asc("DATE")}, D | N);
    return d;
}

FileDecl personDecl() {
    FileDecl d("Person", "PER", Driver::TopSpeed);
    d.ulong("PERSONID")
        .string("PERSONSTRING", 100)
        .string("LASTNAME", 25)
        .string("FIRSTNAME", 25)
        .string("ADDRESS", 60)
        .ulong("FROMCOUNT")
        .ulong("TOCOUNT")
        .longInt("LASTDATE")
        .byte("DUMMY");
    // PERSONSTRING is unique without regard to case, so adding a person whose string differs only
    // in case collides. Addresses and names may repeat, and a lookup by them can meet several
    // persons.
    d.key("PersonKey", {asc("PERSONID")}, P | N)
        .key("StringKey", {asc("PERSONSTRING")}, N)
        .key("AddressKey", {asc("ADDRESS")}, D | N)
        .key("NameKey", {asc("LASTNAME"), asc("FIRSTNAME")}, D | N);
    return d;
}

FileDecl sectionsDecl() {
    FileDecl d("Sections", "SEC", Driver::TopSpeed);
    d.byte("SECTIONNUMBER")
        .ulong("SECSYSID")
        .string("DESCRIPTION", 30)
        .ulong("MSGCOUNT")
        .byte("DUMMY");
    // SECSYSID identifies a section. The one-byte SECTIONNUMBER may repeat, so a lookup by it
    // alone can meet several records.
    d.key("SysIdKey", {asc("SECSYSID")}, P | N).key("SectionKey", {asc("SECTIONNUMBER")}, D);
    return d;
}

// HEADING is a group over the two fields after it: ALPHA takes its first 10 characters and BETA
// the other 40, which makes up the 50. The keys sort by ALPHA, so they see only the start of a
// heading.
FileDecl threadsDecl() {
    FileDecl d("Threads", "THR", Driver::TopSpeed);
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

// CTLGROUP and CTLFIELD are two views of the same 200 bytes, one as a single string and one as an
// array of bytes. Their sizes must stay equal.
FileDecl controlDecl() {
    FileDecl d("Control", "CTL", Driver::TopSpeed);
    d.byte("ID").ulong("NEXTNUMBER").group("CTLGROUP", 200).byte("CTLFIELD", 200);
    d.key("IdKey", {asc("ID")}, P | N);
    d.encrypted();
    return d;
}

FileDecl sIndexDecl() {
    FileDecl d("SIndex", "SIN", Driver::TopSpeed);
    d.ulong("ID").ulong("MSGNUMBER");
    // IdKey leads from an ID to its messages, highest number first, and keeps each pair single.
    // MsgKey goes the other way, from a message to the entries that hold it.
    d.key("IdKey", {asc("ID"), desc("MSGNUMBER")}, P | N).key("MsgKey", {asc("MSGNUMBER")}, D);
    return d;
}

// One wide record holds forum, section, heading, both parties and the text of a message together,
// where the database files above spread them over several tables. The number table places it among
// the temporary files.
FileDecl nhrDecl() {
    FileDecl d("NHR", "NHR", Driver::TopSpeed);
    d.ulong("INTERNAL")
        .ulong("MSGNUMBER")
        .ulong("REFNUMBER")
        .string("FOR_DESCRIPTION", 100)
        .byte("SECTIONNUMBER")
        .string("SEC_DESCRIPTION", 30)
        .string("HEADING", 50)
        .string("S_CISADRESS", 60)
        .string("S_NAME", 40)
        .string("R_CISADRESS", 60)
        .string("R_NAME", 40)
        .byte("DUMMY")
        .longInt("DATE")
        .longInt("TIME")
        .byte("MAILTYPE")
        .string("RECIPTYPE", 2)
        .longInt("IMPDATE")
        .longInt("IMPTIME");
    d.memo("MSGTEXT", kMemo);
    // A message number is unique only within one INTERNAL value, so both are needed to find a
    // record.
    d.key("MSGKEY", {asc("INTERNAL"), asc("MSGNUMBER")}, P | N);
    d.encrypted();
    return d;
}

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
    // Date and time run downwards behind the leading field, so each partner, sender, recipient or
    // subject shows its newest mail first: of two mails with one subject on days 100 and 101, day
    // 101 leads. MAILID at the end gives mails of the same moment a fixed order.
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

// The shared layout of CCR and CCT. The key's name is a parameter because the two spell it
// differently, and the record constructor must ask for it with the same spelling.
FileDecl carbonCopyDecl(const char* label, const char* prefix, const char* keyName) {
    FileDecl d(label, prefix, Driver::TopSpeed);
    d.ulong("MAILID").string("R_NAME", 40).string("R_CISADRESS", 60).string("RECIPTYPE", 2);
    // RECIPTYPE stays out of the key, so one address and name can stand only once for a mail,
    // whatever its recipient type.
    d.key(keyName, {asc("MAILID"), asc("R_CISADRESS"), asc("R_NAME")}, P | N);
    return d;
}

// The record is nothing but its key: it tells that a pair of forum and message number is present,
// and a pair can be present only once.
FileDecl impDecl() {
    FileDecl d("IMP", "IMP", Driver::TopSpeed);
    d.ulong("FORUMNUMBER").ulong("MSGNUMBER");
    d.key("IDKEY", {asc("FORUMNUMBER"), asc("MSGNUMBER")}, P | N);
    return d;
}

// No key is declared, so a search has to go through the records. PERSONID is signed here but
// unsigned in Person, Forums and PLINK.
FileDecl refDecl() {
    FileDecl d("REF", "REF", Driver::Clarion);
    d.byte("TYPE")
        .string("DESCRIPTION", 100)
        .longInt("PERSONID")
        .string("MAILADDRESS", 60)
        .string("ALTADDRESS", 60, 10);
    return d;
}

FileDecl plinkDecl() {
    FileDecl d("PLINK", "PLI", Driver::TopSpeed);
    d.string("PERSONSTRING", 100).ulong("PERSONID");
    // A person string leads to one PERSONID, while several strings may lead to the same person,
    // which is why only PersonKey allows duplicates.
    d.key("StringKey", {asc("PERSONSTRING")}, P | N).key("PersonKey", {asc("PERSONID")}, D | N);
    return d;
}

FileDecl idStringDecl(const char* label, const char* prefix, bool newsgroup) {
    FileDecl d(label, prefix, Driver::TopSpeed);
    d.string("IDSTRING", 60).ulong("MSGNUMBER");
    // With `newsgroup` the string is the primary key and the number a second unique one, so a
    // record can be found from either side. Without it only the number is a key, and equal strings
    // may occur under different numbers.
    if (newsgroup)
        d.key("IDSTRINGKEY", {asc("IDSTRING")}, P | N).key("IDKEY", {asc("MSGNUMBER")}, N);
    else
        d.key("IDKEY", {asc("MSGNUMBER")}, P | N);
    return d;
}

// Each group lies over the byte array that follows it: DAILYREPEAT over the 7 DAYS and
// MONTHLYREPEAT over the 5 MONTHDAYS. Code may copy or clear a group whole and still address its
// bytes one by one.
FileDecl tasDecl() {
    FileDecl d("TAS", "TAS", Driver::TopSpeed);
    d.ulong("ID")
        .string("DESCRIPTION", 50)
        .longInt("RUNNOWDATE")
        .longInt("RUNNOWTIME")
        .longInt("RUNNEXTDATE")
        .longInt("RUNNEXTTIME")
        .longInt("LASTRUNDATE")
        .longInt("LASTRUNTIME")
        .group("DAILYREPEAT", 7)
        .byte("DAYS", 7)
        .group("MONTHLYREPEAT", 5)
        .byte("MONTHDAYS", 5)
        .byte("DODUPELIM")
        .byte("DOPURGE")
        .byte("DOCOUNT")
        .byte("DOINDEX")
        .byte("RESULTCODE")
        .byte("ACTIVE");
    d.key("IDKEY", {asc("ID")}, P | N);
    return d;
}

FileDecl fliDecl() {
    FileDecl d("FLI", "FLI", Driver::TopSpeed);
    d.ulong("ID").string("FILESPEC", 100);
    // Both fields form the key, so one ID may own many file specifications, but each of them once.
    d.key("IDKEY", {asc("ID"), asc("FILESPEC")}, P | N);
    return d;
}

FileDecl wordListDecl() {
    FileDecl d("WordList", "WOR", Driver::Clarion);
    d.longInt("WORDID").string("THEWORD", 40).longInt("WORDCOUNT");
    // Both the number and the word are unique, the word without regard to case. Counts repeat, and
    // by_WordCount is the one order in this dictionary declared as an index instead of a key.
    d.key("by_WordId", {asc("WORDID")}, P | N | O)
        .key("by_theWord", {asc("THEWORD")}, N | O)
        .key("by_WordCount", {asc("WORDCOUNT")}, I | D | N | O);
    return d;
}

FileDecl masIdxDecl() {
    FileDecl d("MasIdx", "MAS", Driver::TopSpeed);
    d.ulong("SYSID").ulong("WORDID");
    // The pair is unique, so a word is noted once for each SYSID however often it occurs there.
    // by_WordId answers the opposite question, which SYSIDs hold a word.
    d.key("by_SysID", {asc("SYSID"), asc("WORDID")}, P | N | O)
        .key("by_WordId", {asc("WORDID")}, D | N | O);
    return d;
}

FileDecl stoDecl() {
    FileDecl d("STO", "STO", Driver::TopSpeed);
    d.string("THEWORD", 40);
    d.key("BY_THEWORD", {asc("THEWORD")}, P | N | O);
    return d;
}

FileDecl searchDecl() {
    FileDecl d("Search", "SEA", Driver::TopSpeed);
    d.ulong("ID");
    // The ID runs downwards, so reading by this key gives the highest ID first.
    d.key("IdKey", {desc("ID")}, P | N);
    return d;
}

// It has the two fields of MasIdx, but signed, in a Clarion file and without a key, so nothing
// here keeps a pair from being stored twice.
FileDecl purDecl() {
    FileDecl d("PUR", "PUR", Driver::Clarion);
    d.longInt("SYSID").longInt("WORDID");
    return d;
}

FileDecl batDecl() {
    FileDecl d("BAT", "BAT", Driver::TopSpeed);
    d.ulong("ID")
        .ulong("TYPE")
        .string("DESCRIPTION", 50)
        .ulong("DATABASE")
        .byte("FILETYPE")
        .string("IMPPATH", 100)
        .byte("SELMETHOD")
        .ulong("MAILBOX")
        .byte("MAILMSG")
        .byte("FORUMMSG")
        .byte("NEWSGROUPMSG")
        .byte("MSGFILTER")
        .byte("ALLOWREIMP")
        .ulong("MAILTOPIC");
    // Batches share a TYPE freely; only the ID tells them apart.
    d.key("IDKEY", {asc("ID")}, P | N).key("TYPEKEY", {asc("TYPE")}, D | N);
    return d;
}

FileDecl timDecl() {
    FileDecl d("TIM", "TIM", Driver::TopSpeed);
    d.ulong("TASKID").ulong("BATCHID").longInt("EVENTTIME").byte("RESULTCODE");
    // A batch stands at most once in a task. BATCHKEY finds the tasks that use a given batch.
    d.key("TASKKEY", {asc("TASKID"), asc("BATCHID")}, P | N)
        .key("BATCHKEY", {asc("BATCHID")}, D | N);
    return d;
}

FileDecl wdDecl() {
    FileDecl d("WD", "WD", Driver::TopSpeed);
    d.string("SETNAME", 40).byte("ID").byte("STARTWORD").byte("INWORD").byte("ENDWORD");
    // ID numbers the records within a set. As it is one byte and the pair is unique, a set can
    // hold no more than 256 records.
    d.key("BY_SETNAME", {asc("SETNAME"), asc("ID")}, P | N);
    return d;
}

// A field of an xBase table as the other program declares it: C(width), D, N, L or M.
struct XBaseField {
    const char* name;
    char type;
    std::size_t width;  // C only
};

// Builds a FoxPro table declaration from a field list; the prefix serves as label too. The list
// must keep the order of the table's fields and name even those the program never reads.
FileDecl xbaseDecl(const char* prefix, std::initializer_list<XBaseField> fields) {
    FileDecl d(prefix, prefix, Driver::FoxPro);
    for (const XBaseField& f : fields) {
        switch (f.type) {
            case 'C':
                d.string(f.name, f.width);
                break;
            case 'L':
                // A logical field is held as its single character, not as a number, so code that
                // tests it compares text.
                d.string(f.name, 1);
                break;
            case 'D':
                d.date(f.name);
                break;
            case 'N':
                // Numbers become reals whatever their width in the table, which is why the lists
                // give them width 0.
                d.real(f.name);
                break;
            // Any letter other than C, L, D and N ends up here, so a mistyped type letter silently
            // declares a memo.
            default:
                d.memoField(f.name);
                break;
        }
    }
    return d;
}

FileDecl ccoDecl() {
    return xbaseDecl("CCO",
                     {{"MSG_NUMBER", 'C', 10}, {"MSG_DATE", 'D', 0},    {"MSG_TIME", 'C', 5},
                      {"MSG_SUBJEC", 'C', 24}, {"MSG_SENDER", 'C', 25}, {"MSG_SENDID", 'C', 11},
                      {"MSG_RECVR", 'C', 25},  {"MSG_RECVID", 'C', 11}, {"MSG_PARENT", 'C', 10},
                      {"MSG_NXTSIB", 'N', 0},  {"MSG_FSTCHD", 'N', 0},  {"MSG_THRDID", 'N', 0},
                      {"MSG_SECTNO", 'C', 2},  {"MSG_SECT", 'C', 20},   {"MSG_TEXT", 'M', 0},
                      {"MSG_FLAGS", 'C', 2},   {"MSG_SEQ", 'N', 0},     {"MSG_ISFROM", 'L', 0},
                      {"MSG_ISTO", 'L', 0},    {"MSG_TAGGED", 'L', 0},  {"MSG_MARKED", 'L', 0},
                      {"MSG_UNREAD", 'L', 0},  {"MSG_ISROOT", 'L', 0}});
}

// Close to CCO, but the subject is 40 characters wide instead of 24, and both party ids are memos
// instead of 11 characters. Code written for one table can't simply be used for the other.
FileDecl cmaDecl() {
    return xbaseDecl("CMA", {{"MSG_NUMBER", 'C', 10},
                             {"MSG_DATE", 'D', 0},
                             {"MSG_TIME", 'C', 5},
                             {"MSG_SUBJEC", 'C', 40},
                             {"MSG_SENDER", 'C', 25},
                             {"MSG_SENDID", 'M', 0},
                             {"MSG_RECVR", 'C', 25},
                             {"MSG_RECVID", 'M', 0},
                             {"MSG_PARENT", 'C', 10},
                             {"MSG_TEXT", 'M', 0},
                             {"MSG_FLAGS", 'C', 2},
                             {"MSG_SEQ", 'N', 0},
                             {"MSG_ISFROM", 'L', 0},
                             {"MSG_ISTO", 'L', 0},
                             {"MSG_TAGGED", 'L', 0},
                             {"MSG_MARKED", 'L', 0},
                             {"MSG_UNREAD", 'L', 0}});
}

// Dates and times are plain character fields in this table, unlike the D fields of the other
// three, so they have to be parsed as text.
FileDecl hreDecl() {
    return xbaseDecl("HRE",
                     {{"IS_MAIL", 'C', 1},     {"FORUM_NAME", 'C', 20}, {"INTERNAL", 'N', 0},
                      {"SEC_NUMBER", 'N', 0},  {"SEC_NAME", 'C', 20},   {"SUBJECT", 'C', 60},
                      {"SEND_ID", 'C', 60},    {"FROMNET", 'N', 0},     {"SEND_NAME", 'C', 40},
                      {"RECV_ID", 'C', 60},    {"RECV_NAME", 'C', 40},  {"MSG_NUMBER", 'N', 0},
                      {"MSG_PARENT", 'N', 0},  {"RECEIVED", 'C', 1},    {"IS_PRIVATE", 'C', 1},
                      {"REPLIED", 'C', 1},     {"SAVED", 'C', 1},       {"REPLIES", 'C', 1},
                      {"RECEIPT", 'C', 1},     {"BINARY", 'C', 1},      {"DL", 'C', 1},
                      {"BFILENAME", 'C', 128}, {"KEEP", 'C', 1},        {"IS_DELETE", 'C', 1},
                      {"MSG_DATE", 'C', 10},   {"MSG_TIME", 'C', 10},   {"TIME_ZONE", 'C', 5},
                      {"MSG_TEXT", 'M', 0},    {"IS_NAVCIS", 'C', 1},   {"NAV_CODES", 'M', 0},
                      {"SESSION", 'N', 0},     {"REC_DATE", 'C', 8},    {"REC_TIME", 'C', 8},
                      {"GROUP_CNT", 'N', 0},   {"GROUP_LIST", 'M', 0}});
}

// Message numbers are texts of 40 characters here, where HRE has them as numbers. The table has
// five memos, and the record below binds the body and the extra text.
FileDecl ouiDecl() {
    return xbaseDecl("OUI",
                     {{"IDENTIFIER", 'C', 10}, {"INSTANCE", 'N', 0},    {"READ", 'C', 1},
                      {"MSG_NUMBER", 'C', 40}, {"MSG_PARENT", 'C', 40}, {"ID_TOPMOST", 'C', 40},
                      {"SECT_NUMB", 'N', 0},   {"SECT_NAME", 'C', 20},  {"SUBJECT", 'C', 80},
                      {"SESSION", 'N', 0},     {"REPLIES", 'C', 1},     {"PARENT", 'C', 1},
                      {"REPLY_NUM", 'N', 0},   {"KEEP", 'C', 1},        {"DELETE", 'C', 1},
                      {"MSG_DATE", 'D', 0},    {"MSG_TIME", 'C', 14},   {"MSG_ZONE", 'C', 5},
                      {"RECV_DATE", 'D', 0},   {"RECV_TIME", 'C', 14},  {"STATUS", 'N', 0},
                      {"NETWORK", 'C', 5},     {"EXTRA", 'N', 0},       {"RECV_IDPAR", 'C', 10},
                      {"RECV_ID", 'M', 0},     {"SEND_IDPAR", 'C', 10}, {"SEND_ID", 'M', 0},
                      {"MSG_BODY", 'M', 0},    {"MSG_EXTRA", 'M', 0},   {"MSG_ATTACH", 'M', 0}});
}

// A file without structure, read and written in blocks of up to 10000 bytes. The record
// constructor repeats that length for CHAR, so change both.
FileDecl blockDecl(const char* label, const char* prefix) {
    FileDecl d(label, prefix, Driver::Dos);
    d.string("CHAR", 10000);
    return d;
}

FileDecl lineDecl(const char* label, const char* prefix) {
    FileDecl d(label, prefix, Driver::Ascii);
    d.string("LINE", 64000);
    return d;
}

}  // namespace

// The base class is built first, which is what lets at() and key() find the declared names. The
// widths of strings are given again here and must equal those of the declaration, or a field would
// reach into its neighbour or miss its own end.
CodesRecord::CodesRecord()
    : FileRecord(codesDecl()),
      TYPE(at("TYPE")),
      INDEX(at("INDEX"), 40),
      ID(at("ID")),
      COUNT(at("COUNT")),
      DATE(at("DATE")),
      TIME(at("TIME")),
      CHARCASE(at("CHARCASE")),
      WORDONLY(at("WORDONLY")),
      ClassKey(key("ClassKey")) {}

// For the address array the constructor takes the count before the width, 10 and then 60, while
// the declaration gives the width first.
ForumsRecord::ForumsRecord()
    : FileRecord(forumsDecl()),
      ID(at("ID")),
      DESCRIPTION(at("DESCRIPTION"), 100),
      DIRNUMBER(at("DIRNUMBER")),
      TYPE(at("TYPE")),
      NOIMPORT(at("NOIMPORT")),
      MSGCOUNT(at("MSGCOUNT")),
      COUNTFLAG(at("COUNTFLAG")),
      DUMMY(at("DUMMY")),
      CREATED(at("CREATED")),
      LOWDATE(at("LOWDATE")),
      MAILADDRESS(at("MAILADDRESS"), 60),
      PERSONID(at("PERSONID")),
      ALTADDRESS(at("ALTADDRESS"), 10, 60),
      LASTMSGID(at("LASTMSGID")),
      RECSLASTTIME(at("RECSLASTTIME")),
      WORDLISTINDEXNEEDSUPDATE(at("WORDLISTINDEXNEEDSUPDATE")),
      INDEXTYPE(at("INDEXTYPE")),
      ForumKey(key("ForumKey")),
      AlphaKey(key("AlphaKey")),
      DirKey(key("DirKey")),
      TypeKey(key("TypeKey")) {}

MsgNmbrRecord::MsgNmbrRecord()
    : FileRecord(msgNmbrDecl()),
      MSGNUMBER(at("MSGNUMBER")),
      SECSYSID(at("SECSYSID")),
      REFNUMBER(at("REFNUMBER")),
      THREADNUMBER(at("THREADNUMBER")),
      THREADALPHA(at("THREADALPHA"), 10),
      FROMID(at("FROMID")),
      FROMALPHA(at("FROMALPHA"), 10),
      TOID(at("TOID")),
      TOALPHA(at("TOALPHA"), 10),
      DATE(at("DATE")),
      DUMMY(at("DUMMY")),
      FG(at("FG")),
      IdKey(key("IdKey")),
      Threadkey(key("Threadkey")),
      SECkey(key("SECkey")),
      FromKey(key("FromKey")),
      ToKey(key("ToKey")),
      DateKey(key("DateKey")),
      StatusKey(key("StatusKey")) {}

// The file has a single memo, so it is taken without a name; the xBase tables, some with several
// memos, ask for theirs by name.
MsgTextRecord::MsgTextRecord()
    : FileRecord(msgTextDecl()),
      MSGNUMBER(at("MSGNUMBER")),
      DATE(at("DATE")),
      TIME(at("TIME")),
      MsgText(file.memo()),
      IdKey(key("IdKey")),
      DateKey(key("DateKey")) {}

PersonRecord::PersonRecord()
    : FileRecord(personDecl()),
      PERSONID(at("PERSONID")),
      PERSONSTRING(at("PERSONSTRING"), 100),
      LASTNAME(at("LASTNAME"), 25),
      FIRSTNAME(at("FIRSTNAME"), 25),
      ADDRESS(at("ADDRESS"), 60),
      FROMCOUNT(at("FROMCOUNT")),
      TOCOUNT(at("TOCOUNT")),
      LASTDATE(at("LASTDATE")),
      DUMMY(at("DUMMY")),
      PersonKey(key("PersonKey")),
      StringKey(key("StringKey")),
      AddressKey(key("AddressKey")),
      NameKey(key("NameKey")) {}

SectionsRecord::SectionsRecord()
    : FileRecord(sectionsDecl()),
      SECTIONNUMBER(at("SECTIONNUMBER")),
      SECSYSID(at("SECSYSID")),
      DESCRIPTION(at("DESCRIPTION"), 30),
      MSGCOUNT(at("MSGCOUNT")),
      DUMMY(at("DUMMY")),
      SysIdKey(key("SysIdKey")),
      SectionKey(key("SectionKey")) {}

ThreadsRecord::ThreadsRecord()
    : FileRecord(threadsDecl()),
      THREADNUMBER(at("THREADNUMBER")),
      SECSYSID(at("SECSYSID")),
      HEADING(at("HEADING"), 50),
      ALPHA(at("ALPHA"), 10),
      BETA(at("BETA"), 40),
      MSGCOUNT(at("MSGCOUNT")),
      DUMMY(at("DUMMY")),
      ThreadKey(key("ThreadKey")),
      SecKey(key("SecKey")),
      AlphaKey(key("AlphaKey")),
      StatusKey(key("StatusKey")) {}

ControlRecord::ControlRecord()
    : FileRecord(controlDecl()),
      ID(at("ID")),
      NEXTNUMBER(at("NEXTNUMBER")),
      CTLGROUP(at("CTLGROUP"), 200),
      CTLFIELD(at("CTLFIELD"), 200),
      IdKey(key("IdKey")) {}

SIndexRecord::SIndexRecord()
    : FileRecord(sIndexDecl()),
      ID(at("ID")),
      MSGNUMBER(at("MSGNUMBER")),
      IdKey(key("IdKey")),
      MsgKey(key("MsgKey")) {}

NhrRecord::NhrRecord()
    : FileRecord(nhrDecl()),
      INTERNAL(at("INTERNAL")),
      MSGNUMBER(at("MSGNUMBER")),
      REFNUMBER(at("REFNUMBER")),
      FOR_DESCRIPTION(at("FOR_DESCRIPTION"), 100),
      SECTIONNUMBER(at("SECTIONNUMBER")),
      SEC_DESCRIPTION(at("SEC_DESCRIPTION"), 30),
      HEADING(at("HEADING"), 50),
      S_CISADRESS(at("S_CISADRESS"), 60),
      S_NAME(at("S_NAME"), 40),
      R_CISADRESS(at("R_CISADRESS"), 60),
      R_NAME(at("R_NAME"), 40),
      DUMMY(at("DUMMY")),
      DATE(at("DATE")),
      TIME(at("TIME")),
      MAILTYPE(at("MAILTYPE")),
      RECIPTYPE(at("RECIPTYPE"), 2),
      IMPDATE(at("IMPDATE")),
      IMPTIME(at("IMPTIME")),
      MSGTEXT(file.memo()),
      MSGKEY(key("MSGKEY")) {}

// Keeps the expected record length beside the declaration. The four lengths below equal the sum of
// their declared fields: C at its width, L one byte, N eight, D and M four each.
ForeignTableRecord::ForeignTableRecord(FileDecl decl, std::size_t bytes)
    : FileRecord(std::move(decl)), recordBytes(bytes) {}

// The 549 bytes are 481 of characters, 7 numbers of 8 and 3 memos of 4. Only some fields get a
// member, but the rest still count towards the length, so they must stay declared.
HreRecord::HreRecord()
    : ForeignTableRecord(hreDecl(), 549),
      FORUM_NAME(at("FORUM_NAME"), 20),
      INTERNAL(at("INTERNAL")),
      SEC_NUMBER(at("SEC_NUMBER")),
      SEC_NAME(at("SEC_NAME"), 20),
      SUBJECT(at("SUBJECT"), 60),
      SEND_ID(at("SEND_ID"), 60),
      SEND_NAME(at("SEND_NAME"), 40),
      RECV_ID(at("RECV_ID"), 60),
      RECV_NAME(at("RECV_NAME"), 40),
      MSG_NUMBER(at("MSG_NUMBER")),
      MSG_PARENT(at("MSG_PARENT")),
      KEEP(at("KEEP"), 1),
      IS_DELETE(at("IS_DELETE"), 1),
      MSG_DATE(at("MSG_DATE"), 10),
      MSG_TIME(at("MSG_TIME"), 10),
      MSG_TEXT(file.memoText("MSG_TEXT")) {}

// The 191 bytes are 145 of characters, 4 numbers (32), 6 logicals, one date (4) and one memo (4).
CcoRecord::CcoRecord()
    : ForeignTableRecord(ccoDecl(), 191),
      MSG_NUMBER(at("MSG_NUMBER"), 10),
      MSG_DATE(at("MSG_DATE")),
      MSG_SUBJEC(at("MSG_SUBJEC"), 24),
      MSG_SENDER(at("MSG_SENDER"), 25),
      MSG_SENDID(at("MSG_SENDID"), 11),
      MSG_RECVR(at("MSG_RECVR"), 25),
      MSG_RECVID(at("MSG_RECVID"), 11),
      MSG_PARENT(at("MSG_PARENT"), 10),
      MSG_SECTNO(at("MSG_SECTNO"), 2),
      MSG_SECT(at("MSG_SECT"), 20),
      MSG_TEXT(file.memoText("MSG_TEXT")) {}

// The 146 bytes are 117 of characters, one number (8), 5 logicals, one date (4) and 3 memos (12).
CmaRecord::CmaRecord()
    : ForeignTableRecord(cmaDecl(), 146),
      MSG_DATE(at("MSG_DATE")),
      MSG_TIME(at("MSG_TIME"), 5),
      MSG_SUBJEC(at("MSG_SUBJEC"), 40),
      MSG_SENDER(at("MSG_SENDER"), 25),
      MSG_RECVR(at("MSG_RECVR"), 25),
      MSG_SENDID(file.memoText("MSG_SENDID")),
      MSG_RECVID(file.memoText("MSG_RECVID")),
      MSG_TEXT(file.memoText("MSG_TEXT")) {}

// The 369 bytes are 293 of characters, 6 numbers (48), 2 dates (8) and 5 memos (20).
OuiRecord::OuiRecord()
    : ForeignTableRecord(ouiDecl(), 369),
      MSG_BODY(file.memoText("MSG_BODY")),
      MSG_EXTRA(file.memoText("MSG_EXTRA")) {}

BlockRecord::BlockRecord(const char* label, const char* prefix)
    : FileRecord(blockDecl(label, prefix)), CHAR(at("CHAR"), 10000) {}

MailRecord::MailRecord()
    : FileRecord(mailDecl()),
      DATE(at("DATE")),
      TIME(at("TIME")),
      SUBJECT(at("SUBJECT"), 50),
      MAILID(at("MAILID")),
      FROMID(at("FROMID")),
      FROMALPHA(at("FROMALPHA"), 10),
      TOID(at("TOID")),
      TOALPHA(at("TOALPHA"), 10),
      PAIRID(at("PAIRID")),
      PAIRALPHA(at("PAIRALPHA"), 25),
      RECIPTYPE(at("RECIPTYPE"), 2),
      CCR(at("CCR")),
      DUMMY(at("DUMMY")),
      FG(at("FG")),
      IdKey(key("IdKey")),
      DateKey(key("DateKey")),
      PairKey(key("PairKey")),
      FromKey(key("FromKey")),
      ToKey(key("ToKey")),
      SubjectKey(key("SubjectKey")),
      StatusKey(key("StatusKey")) {}

// `keyName` goes to both the declaration and the lookup, so the two can't drift apart; the member
// is called IdKey for either spelling.
CarbonCopyRecord::CarbonCopyRecord(const char* label, const char* prefix, const char* keyName)
    : FileRecord(carbonCopyDecl(label, prefix, keyName)),
      MAILID(at("MAILID")),
      R_NAME(at("R_NAME"), 40),
      R_CISADRESS(at("R_CISADRESS"), 60),
      RECIPTYPE(at("RECIPTYPE"), 2),
      IdKey(key(keyName)) {}

ImpRecord::ImpRecord()
    : FileRecord(impDecl()),
      FORUMNUMBER(at("FORUMNUMBER")),
      MSGNUMBER(at("MSGNUMBER")),
      IDKEY(key("IDKEY")) {}

RefRecord::RefRecord()
    : FileRecord(refDecl()),
      TYPE(at("TYPE")),
      DESCRIPTION(at("DESCRIPTION"), 100),
      PERSONID(at("PERSONID")),
      MAILADDRESS(at("MAILADDRESS"), 60),
      ALTADDRESS(at("ALTADDRESS"), 10, 60) {}

PlinkRecord::PlinkRecord()
    : FileRecord(plinkDecl()),
      PERSONSTRING(at("PERSONSTRING"), 100),
      PERSONID(at("PERSONID")),
      StringKey(key("StringKey")),
      PersonKey(key("PersonKey")) {}

IdStringRecord::IdStringRecord(const char* label, const char* prefix, Driver, bool newsgroup)
    : FileRecord(idStringDecl(label, prefix, newsgroup)),
      IDSTRING(at("IDSTRING"), 60),
      MSGNUMBER(at("MSGNUMBER")),
      IDKEY(key("IDKEY")),
      IDSTRINGKEY(key("IDSTRINGKEY")) {}

TasRecord::TasRecord()
    : FileRecord(tasDecl()),
      ID(at("ID")),
      DESCRIPTION(at("DESCRIPTION"), 50),
      RUNNOWDATE(at("RUNNOWDATE")),
      RUNNOWTIME(at("RUNNOWTIME")),
      RUNNEXTDATE(at("RUNNEXTDATE")),
      RUNNEXTTIME(at("RUNNEXTTIME")),
      LASTRUNDATE(at("LASTRUNDATE")),
      LASTRUNTIME(at("LASTRUNTIME")),
      DAILYREPEAT(at("DAILYREPEAT"), 7),
      DAYS(at("DAYS"), 7),
      MONTHLYREPEAT(at("MONTHLYREPEAT"), 5),
      MONTHDAYS(at("MONTHDAYS"), 5),
      DODUPELIM(at("DODUPELIM")),
      DOPURGE(at("DOPURGE")),
      DOCOUNT(at("DOCOUNT")),
      DOINDEX(at("DOINDEX")),
      RESULTCODE(at("RESULTCODE")),
      ACTIVE(at("ACTIVE")),
      IDKEY(key("IDKEY")) {}

FliRecord::FliRecord()
    : FileRecord(fliDecl()), ID(at("ID")), FILESPEC(at("FILESPEC"), 100), IDKEY(key("IDKEY")) {}

WordListRecord::WordListRecord()
    : FileRecord(wordListDecl()),
      WORDID(at("WORDID")),
      THEWORD(at("THEWORD"), 40),
      WORDCOUNT(at("WORDCOUNT")),
      by_WordId(key("by_WordId")),
      by_theWord(key("by_theWord")),
      by_WordCount(key("by_WordCount")) {}

MasIdxRecord::MasIdxRecord()
    : FileRecord(masIdxDecl()),
      SYSID(at("SYSID")),
      WORDID(at("WORDID")),
      by_SysID(key("by_SysID")),
      by_WordId(key("by_WordId")) {}

StoRecord::StoRecord()
    : FileRecord(stoDecl()), THEWORD(at("THEWORD"), 40), BY_THEWORD(key("BY_THEWORD")) {}

SearchRecord::SearchRecord() : FileRecord(searchDecl()), ID(at("ID")), IdKey(key("IdKey")) {}

PurRecord::PurRecord() : FileRecord(purDecl()), SYSID(at("SYSID")), WORDID(at("WORDID")) {}

BatRecord::BatRecord()
    : FileRecord(batDecl()),
      ID(at("ID")),
      TYPE(at("TYPE")),
      DESCRIPTION(at("DESCRIPTION"), 50),
      DATABASE(at("DATABASE")),
      FILETYPE(at("FILETYPE")),
      IMPPATH(at("IMPPATH"), 100),
      SELMETHOD(at("SELMETHOD")),
      MAILBOX(at("MAILBOX")),
      MAILMSG(at("MAILMSG")),
      FORUMMSG(at("FORUMMSG")),
      NEWSGROUPMSG(at("NEWSGROUPMSG")),
      MSGFILTER(at("MSGFILTER")),
      ALLOWREIMP(at("ALLOWREIMP")),
      MAILTOPIC(at("MAILTOPIC")),
      IDKEY(key("IDKEY")),
      TYPEKEY(key("TYPEKEY")) {}

TimRecord::TimRecord()
    : FileRecord(timDecl()),
      TASKID(at("TASKID")),
      BATCHID(at("BATCHID")),
      EVENTTIME(at("EVENTTIME")),
      RESULTCODE(at("RESULTCODE")),
      TASKKEY(key("TASKKEY")),
      BATCHKEY(key("BATCHKEY")) {}

WdRecord::WdRecord()
    : FileRecord(wdDecl()),
      SETNAME(at("SETNAME"), 40),
      ID(at("ID")),
      STARTWORD(at("STARTWORD")),
      INWORD(at("INWORD")),
      ENDWORD(at("ENDWORD")),
      BY_SETNAME(key("BY_SETNAME")) {}

TextLineRecord::TextLineRecord(const char* label, const char* prefix)
    : FileRecord(lineDecl(label, prefix)), LINE(at("LINE"), 64000) {}

// One translation unit holds every global, so they are built in this order before use.
CodesRecord COD;
ForumsRecord FOR;
MsgNmbrRecord MSG;
MsgTextRecord TXT;
PersonRecord PER;
SectionsRecord SEC;
ThreadsRecord THR;
ControlRecord CTL;
SIndexRecord SIN;
NhrRecord NHR;
HreRecord HRE;
BlockRecord DOS("DOS", "DOS");
MailRecord MAI;
CarbonCopyRecord CCR("CCR", "CCR", "IdKey");
ImpRecord IMP;
// The same layout as CCR with a buffer and file of its own. The number table puts CCR with the
// database and CCT with the temporary files, so one can be filled while the other is open.
CarbonCopyRecord CCT("CCT", "CCT", "IDKEY");
CcoRecord CCO;
CmaRecord CMA;
RefRecord REF;
PlinkRecord PLI;
// TID has no key on the string, MST has one: the last argument decides it.
IdStringRecord TID("TID", "TID", Driver::TopSpeed, false);
IdStringRecord MST("MST", "MST", Driver::TopSpeed, true);
TasRecord TAS;
FliRecord FLI;
WordListRecord WOR;
MasIdxRecord MAS;
StoRecord STO;
// Separate from DOS although the layout is the same, so that two block files can be open at once
// without sharing a buffer.
BlockRecord TOC("TOC", "TOC");
SearchRecord SEA;
PurRecord PUR;
BatRecord BAT;
TimRecord TIM;
WdRecord WD;
OuiRecord OUI;

// These are second names for the files inside the records, not copies: opening Codes opens
// COD.file. They come after the records so that they refer to objects already built.
DataFile& Codes = COD.file;
DataFile& Forums = FOR.file;
DataFile& MsgNmbr = MSG.file;
DataFile& MsgText = TXT.file;
DataFile& Person = PER.file;
DataFile& Sections = SEC.file;
DataFile& Threads = THR.file;
DataFile& Control = CTL.file;
DataFile& SIndex = SIN.file;
DataFile& Mail = MAI.file;
DataFile& PLINK = PLI.file;
DataFile& WordList = WOR.file;
DataFile& MasIdx = MAS.file;
DataFile& Search = SEA.file;

// Neither text file stands in the number table, and neither does RecordLessFile, so fileEntry
// can't find them; code uses them by name.
TextLineRecord ASC("ASC", "ASC");
TextLineRecord EXP("EXP", "EXP");
FixedString<254> TextFileName;
// Declared without any field, so it has no record object and is a bare DataFile.
DataFile RecordLessFile(FileDecl("RecordLess", "RLF", Driver::Dos));
FixedString<254> RecordLessName;

// Defined ahead of the silence rule, which reads DoTask from it, so it is built before the rule is
// installed.
MemGlobals Mem;
FixedString<254> MasIdxPath;
DatFileInfo WordListDatInfo;
DatFieldQueue WordListDatFields;
bool WordListDatRead = false;
std::int32_t IndexingInProgress = 0;
std::int32_t GlobalRequest = 0;
std::int32_t GlobalResponse = 0;
FixedString<254> FileName;
FixedString<254> FileTmpName;
// With 256 entries each of these tables can be indexed by any byte value without a range check,
// provided the character is taken as unsigned. They start out all zero.
std::array<std::uint8_t, 256> StartWordHash{};
std::array<std::uint8_t, 256> InWordHash{};
std::array<std::uint8_t, 256> EndWordHash{};
std::array<std::uint8_t, 256> IsJunkHash{};

namespace {

// The boxes of the library keep quiet while a task runs unattended (2), and the record, file
// and id services also while a failed run ends (6).
const bool kSilenceRuleInstalled = [] {
    // DoTask is read on each question and not when the rule is installed, so a task that starts or
    // ends later changes the answer at once. Any other kind of silence is answered with false.
    setSilenceRule([](Silence s) {
        if (s == Silence::Unattended) return Mem.DoTask == 2;
        if (s == Silence::UnattendedOrFailed) return Mem.DoTask == 2 || Mem.DoTask == 6;
        return false;
    });
    return true;
}();

using FP = FilePlace;
using OS = OwnerString;

// Ties each file number to its file, the place its path is made from and its owner string. The
// numbers have gaps, 14 to 16 and 36 to 38, so a position is not a number: 17 stands at index 13.
// A new file needs the size 34 raised here, in table() and in fileTable().
std::array<NumberedFile, 34> makeTable() {
    return {{
        {1, &COD.file, FP::Database, OS::None, 0},   {2, &FOR.file, FP::Settings, OS::Short, 0},
        {3, &MSG.file, FP::Database, OS::None, 0},   {4, &TXT.file, FP::Database, OS::None, 0},
        {5, &PER.file, FP::Database, OS::None, 0},   {6, &SEC.file, FP::Database, OS::None, 0},
        {7, &THR.file, FP::Database, OS::None, 0},   {8, &CTL.file, FP::Settings, OS::Long, 0},
        {9, &SIN.file, FP::Database, OS::None, 0},   {10, &NHR.file, FP::Temporary, OS::Long, 0},
        {11, &HRE.file, FP::Foreign, OS::None, 0},   {12, &DOS.file, FP::Foreign, OS::None, 0},
        {13, &MAI.file, FP::Database, OS::Short, 0}, {17, &CCR.file, FP::Database, OS::None, 0},
        {18, &IMP.file, FP::Settings, OS::None, 0},  {19, &CCT.file, FP::Temporary, OS::None, 0},
        {20, &CCO.file, FP::Foreign, OS::None, 0},   {21, &CMA.file, FP::Foreign, OS::None, 0},
        {22, &REF.file, FP::Database, OS::None, 0},  {23, &PLI.file, FP::Database, OS::None, 0},
        {24, &TID.file, FP::Temporary, OS::None, 0}, {25, &MST.file, FP::Database, OS::None, 0},
        {26, &TAS.file, FP::Settings, OS::None, 0},  {27, &FLI.file, FP::Settings, OS::None, 0},
        {28, &WOR.file, FP::WordIndex, OS::None, 0}, {29, &MAS.file, FP::WordIndex, OS::None, 0},
        {30, &STO.file, FP::Settings, OS::None, 0},  {31, &TOC.file, FP::Foreign, OS::None, 0},
        {32, &SEA.file, FP::Temporary, OS::None, 0}, {33, &PUR.file, FP::WordIndex, OS::None, 0},
        {34, &BAT.file, FP::Settings, OS::None, 0},  {35, &TIM.file, FP::Settings, OS::None, 0},
        {39, &WD.file, FP::WordIndex, OS::None, 0},  {40, &OUI.file, FP::Foreign, OS::None, 0},
    }};
}

// Built on the first call and then kept, so every caller works on the same entries and a change
// made through one pointer is seen by all.
std::array<NumberedFile, 34>& table() {
    static std::array<NumberedFile, 34> t = makeTable();
    return t;
}

}  // namespace

// Searches by number because of the gaps. 17 gives the entry of CCR, while 14 or any other number
// without a file gives null, which callers must expect.
NumberedFile* fileEntry(int number) {
    for (NumberedFile& e : table())
        if (e.number == number) return &e;
    return nullptr;
}

// The same entries as fileEntry returns, in table order, for code that walks all files. The
// pointer list itself is constant, but the entries behind it can be changed.
const std::array<NumberedFile*, 34>& fileTable() {
    static std::array<NumberedFile*, 34> all = [] {
        std::array<NumberedFile*, 34> a{};
        // The addresses stay valid because the table is a static array that never moves or grows.
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = &table()[i];
        return a;
    }();
    return all;
}

}  // namespace qv
