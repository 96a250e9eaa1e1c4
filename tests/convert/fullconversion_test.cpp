// The full conversion of a 3.3x installation: three mailbox owners sharing one mail file and
// two forums, converted and then read by the main program's own file layer; stopped at every
// write and run again; the mail texts' cleaning; the cases that must stop the run.
#include "convert/fullconversion.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "convert/convmime.h"
#include "convert/convstartup.h"
#include "convert/convwindow.h"
#include "core/filelayer.h"
#include "core/look.h"
#include "core/owners.h"
#include "dictionary/dictionary.h"
#include "oldinstall.h"
#include "readers/readercontext.h"
#include "runtime/transaction.h"
#include "support/recorder.h"

namespace fs = std::filesystem;
using qvtest::OldInstallation;
using qvtest::Recorder;

namespace {

// One header of the old shared mail file. The owner says whose mailbox the mail belongs to, and
// from and to are person ids. The alpha fields hold no more than the first ten characters of a
// last name.
struct OldMail {
    std::uint32_t id, owner, from, to;
    std::string fromAlpha, toAlpha, subject;
    std::int32_t date, time;
};
// One person of the old mail database. The address is stored both as ADDRESS and as PERSONSTRING,
// and for an owner also as the address of the mailbox.
struct OldPerson {
    std::uint32_t id;
    std::string last, first, address;
};

// Far longer than a usual mail line, so that a conversion which breaks or cuts long lines shows
// up.
const std::string kLongLine(3000, 'x');
// A mail text that begins with an Internet header. The boundary stands on a continued header line,
// and a plain and an HTML part follow. The cleaning must leave "The plain part." and the long
// line.
const std::string kHeaderText =
    "Received: from mail.example.org\r\nSubject: both\r\nContent-Type: multipart/alternative;"
    "\r\n\tboundary=\"part-7\"\r\n\r\n--part-7\r\nContent-Type: text/plain\r\n\r\nThe plain "
    "part.\r\n" +
    kLongLine + "\r\n--part-7\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--part-7--\r\n";

// The first three are the mailbox owners: write33 takes the mailboxes from places 0 to 2, so new
// persons belong at the end.
const std::vector<OldPerson> kMailPersons = {
    {500, "OWNER", "ANNA", "100.1"},
    {501, "OWNER", "BERT", "100.2"},
    {502, "OWNER", "CORA", "100.3"},
    {600, "SMITHERSONX-ONE", "JO", "jo@example.org"},
    {601, "SMITHERSONX-TWO", "AL", "al@example.org"},  // the same first ten characters
    {602, "NOBODY", "NED", "ned@example.org"},         // sends and receives nothing
};

// Thirteen mails: 1000 to 1003 belong to owner 500, 1004 to 1007 to 501, 1008 to 1011 to 502, and
// 1012 is the one received mail. The expected directories and counts further down follow from
// these numbers.
std::vector<OldMail> mails() {
    std::vector<OldMail> out;
    std::uint32_t id = 1000;
    for (std::uint32_t owner : {500u, 501u, 502u})
        for (int i = 0; i < 4; ++i) {
            // Mails 0 and 2 of each owner go to person 600, 1 and 3 to 601, which gives both a
            // TOCOUNT of 2 in each mailbox.
            const bool toJo = i % 2 == 0;
            out.push_back({id++, owner, owner, toJo ? 600u : 601u, "OWNER", "SMITHERSON",
                           "Mail " + std::to_string(i) + " of " + std::to_string(owner), 80000 + i,
                           360000 * i});
        }
    // The one mail in the other direction gives mailbox 501 its fifth mail, person 600 a FROMCOUNT
    // of 1 there and the owner a TOCOUNT of 1.
    out.push_back({id++, 501, 600, 501, "SMITHERSON", "OWNER", "From Jo", 80100, 100});
    return out;
}

// A 3.3x installation: the lists and the Control file in the program directory, the shared
// mail database in F1 and the forums in F2 (with key words) and F3 (without).
void write33(OldInstallation& inst) {
    using namespace qv::conv;
    // 108 is the settings file in the program directory; 8 would be the one in CFG, where a 3.3x
    // installation does not have it.
    inst.writeControl(330, 108);
    // The directories come first, because the database files are created in them further down.
    for (const char* d : {"F1", "F2", "F3"}) fs::create_directories(inst.path(d));
    qv::conv::OP_CLOSE(qv::kOpen, 102);
    // Type 2 is the mail database and type 1 a forum. The prefix stands in capitals and in small
    // letters, and the conversion has to drop it either way: "cis:Support" becomes "Support".
    const struct {
        std::uint32_t number;
        const char* name;
        std::uint8_t type;
    } entries[] = {{1, "CIS:MAIL", 2}, {2, "cis:Support", 1}, {3, "Forum X", 1}};
    for (const auto& e : entries) {
        // The record buffer keeps its last values, so it is cleared before each new entry.
        OL1.clear();
        OL1.field("FORUMNUMBER") = e.number;
        OL1.field("DESCRIPTION") = e.name;
        OL1.field("DIRNAMN") = "F" + std::to_string(e.number);
        OL1.field("TYPE") = e.type;
        // The forums keep their 20 and 30. The 10 of the mail database must give way to the number
        // of mails each mailbox really gets.
        OL1.field("MSGCOUNT") = 10 * e.number;
        OL1.field("CREATED") = 70000 + e.number;
        ASSERT_EQ(ConvUppDat(OL1, kOpAdd, kReport), 1);
    }
    qv::conv::OP_CLOSE(qv::kClose, 102);

    qv::conv::OP_CLOSE(qv::kOpen, 16);
    for (std::uint32_t i = 0; i < 3; ++i) {
        BOX.clear();
        BOX.field("R_CISADRESS") = kMailPersons[i].address;
        // First and last name together form the owner's name, which becomes the DESCRIPTION of the
        // new mailbox in the list.
        BOX.field("R_NAME") = kMailPersons[i].first + " " + kMailPersons[i].last;
        BOX.field("OWNID") = kMailPersons[i].id;
        ASSERT_EQ(ConvUppDat(BOX, kOpAdd, kReport), 1);
    }
    qv::conv::OP_CLOSE(qv::kClose, 16);

    // The table puts 113, 104 and 105 into the directory named here, so it must be set before they
    // are opened.
    ConvDirName = "F1";
    qv::conv::OP_CLOSE(qv::kOpen, 113, 104, 105);
    for (const OldMail& m : mails()) {
        OL3.clear();
        OL3.field("MAILID") = m.id;
        OL3.field("OWNID") = m.owner;
        OL3.field("FROMID") = m.from;
        OL3.field("FROMALPHA") = m.fromAlpha;
        OL3.field("TOID") = m.to;
        OL3.field("TOALPHA") = m.toAlpha;
        OL3.field("SUBJECT") = m.subject;
        OL3.field("DATE") = m.date;
        OL3.field("TIME") = m.time;
        ASSERT_EQ(ConvUppDat(OL3, kOpAdd, kReport), 1);
        // Mail 1001 has no text record at all; the conversion must carry its header over and not
        // take the gap for an error.
        if (m.id == 1001) continue;  // a header without a text
        OL5.clear();
        OL5.field("MSGNUMBER") = m.id;
        OL5.field("DATE") = m.date;
        // Mail 1002 gets the text with the Internet header, the others a single line by which they
        // can be recognised.
        OL5.memo() = m.id == 1002 ? kHeaderText : "Text of " + m.subject + "\r\n";
        ASSERT_EQ(ConvUppDat(OL5, kOpAdd, kReport), 1);
    }
    for (const OldPerson& p : kMailPersons) {
        OL4.clear();
        OL4.field("PERSONID") = p.id;
        OL4.field("LASTNAME") = p.last;
        OL4.field("FIRSTNAME") = p.first;
        OL4.field("ADDRESS") = p.address;
        OL4.field("PERSONSTRING") = p.address;
        // 99 fits none of the mails above, so the right counts in the result can only come from
        // counting again.
        OL4.field("FROMCOUNT") = 99;
        ASSERT_EQ(ConvUppDat(OL4, kOpAdd, kReport), 1);
    }
    qv::conv::OP_CLOSE(qv::kClose, 113, 104, 105);

    // Both forums use the ids 70 and 71, which shows that person ids are unique within one
    // database and not across them.
    for (const char* dir : {"F2", "F3"}) {
        ConvDirName = dir;
        qv::conv::OP_CLOSE(qv::kOpen, 105);
        for (std::uint32_t id : {70u, 71u}) {
            OL4.clear();
            OL4.field("PERSONID") = id;
            OL4.field("LASTNAME") = std::string("FORUM") + dir;
            OL4.field("PERSONSTRING") = std::to_string(id) + dir;
            ASSERT_EQ(ConvUppDat(OL4, kOpAdd, kReport), 1);
        }
        qv::conv::OP_CLOSE(qv::kClose, 105);
    }
    ConvDirName = "F2";
    qv::conv::OP_CLOSE(qv::kOpen, 101);
    // One short key word and one of fifteen characters, which must arrive uncut.
    for (const char* word : {"SHORT", "FIFTEEN-LETTERS"}) {
        OL6.clear();
        OL6.field("INDEX") = word;
        OL6.field("COUNT") = 3;
        ASSERT_EQ(ConvUppDat(OL6, kOpAdd, kReport), 1);
    }
    qv::conv::OP_CLOSE(qv::kClose, 101);
    // The directory name is global; emptied, it does not lead the conversion into F2.
    ConvDirName = "";
}

// One start of the program as the user would have it: start-up, preparation, then the steps in
// their order. False means that the start was refused or a step stopped the run.
bool convert(Recorder& rec, const OldInstallation& inst) {
    if (!qv::conv::ConvStartUp(inst.ownerDefaults())) return false;
    // 0 stands for the full conversion; with another flag the steps below would be the wrong ones.
    EXPECT_EQ(qv::conv::ConvFlag, 0) << rec.lastText();
    qv::conv::FullConversion run;
    bool ok = run.PrepareConversion();
    // The first step that fails ends the loop, since later steps build on the earlier ones.
    for (int step = 1; ok && step <= qv::conv::FullConversion::kSteps; ++step)
        ok = run.runStep(step);
    // The files are closed after a failed run as well. They are opened exclusively, so a second
    // run in the same test could not open them otherwise.
    qv::conv::FullConversion::closeFiles();
    OldInstallation::closeAll();
    return ok;
}

// Gives the named fields of the current record as one line. Each value is followed by a space, so
// a search for "MAILID=1000 " cannot hit a longer number.
std::string fieldsOf(qv::DataFile& f, std::initializer_list<const char*> names) {
    std::string line;
    for (const char* n : names) {
        const auto& fields = f.decl().fields();
        // The name must be declared in this layout and written exactly so, because the field found
        // is used without a further check.
        const auto fd = std::find_if(fields.begin(), fields.end(),
                                     [n](const qv::FieldDecl& d) { return d.name == n; });
        // A field of type String is read as text, and the other types by their number.
        line += std::string(n) + "=" +
                (fd->type == qv::FieldType::String ? f.field(n).str()
                                                   : std::to_string(f.field(n).num())) +
                " ";
    }
    return line;
}

// What the main program finds: the list, and every database's files, one line per record;
// the ids of the list and the creation dates are left out (a run again takes new ones).
std::vector<std::string> mainProgramView(const OldInstallation& inst) {
    // The main program's own globals are set here, not those of the conversion, and before the
    // first open, which needs the directories and the owner strings.
    qv::Mem.Net = inst.dir.path().string();
    qv::Mem.FileDir = inst.dir.path().string();
    qv::SetOwnerStrings(qvtest::kDatabaseOwner, qvtest::kSettingsOwner);
    std::vector<std::string> out;
    std::vector<std::pair<std::uint32_t, int>> dbs;
    qv::OP_CLOSE(qv::kOpen, 2);
    // Reading by the directory key fixes the order of the lines: F1 comes first, and the newly
    // made mailboxes follow the forums.
    qv::Forums.set(qv::FOR.DirKey);
    while (qv::Forums.next()) {
        out.push_back("FOR " + fieldsOf(qv::Forums, {"DESCRIPTION", "DIRNUMBER", "TYPE", "MSGCOUNT",
                                                     "COUNTFLAG", "MAILADDRESS", "PERSONID"}));
        // Directory and type are noted first and the list is closed before the databases are
        // opened one after the other.
        dbs.emplace_back(qv::FOR.DIRNUMBER, qv::FOR.TYPE);
    }
    qv::OP_CLOSE(qv::kClose, 2);
    for (const auto& [dir, type] : dbs) {
        // The database files are looked for in this directory, so it changes before each open.
        qv::Mem.Dirnamn = "F" + std::to_string(dir);
        const std::string at = " F" + std::to_string(dir) + " ";
        qv::OP_CLOSE(qv::kOpen, 5, 1);
        qv::Person.set(qv::PER.PersonKey);
        while (qv::Person.next())
            out.push_back("PER" + at +
                          fieldsOf(qv::Person, {"PERSONID", "LASTNAME", "FIRSTNAME", "ADDRESS",
                                                "FROMCOUNT", "TOCOUNT", "DUMMY"}));
        qv::Codes.set(qv::COD.ClassKey);
        while (qv::Codes.next())
            out.push_back("COD" + at + fieldsOf(qv::Codes, {"TYPE", "INDEX", "COUNT"}));
        qv::OP_CLOSE(qv::kClose, 5, 1);
        // A forum ends here; the mails and texts of 13 and 4 are read for mailboxes alone.
        if (type == 1) continue;
        qv::OP_CLOSE(qv::kOpen, 13, 4);
        qv::MAI.file.set(qv::MAI.IdKey);
        while (qv::MAI.file.next()) {
            std::string line = "MAI" + at +
                               fieldsOf(qv::MAI.file, {"MAILID", "FROMID", "FROMALPHA", "TOID",
                                                       "TOALPHA", "SUBJECT", "DATE", "TIME"});
            // The text is fetched by the mail's id: the buffer is cleared, the key field filled,
            // then the record is read. A mail without a text gives "no text", which is a result
            // and not a failure.
            qv::TXT.file.clear();
            qv::TXT.MSGNUMBER = qv::MAI.MAILID;
            line += qv::TXT.file.get(qv::TXT.IdKey) ? "text=" + qv::TXT.MsgText : "no text";
            out.push_back(line);
        }
        // The number of texts shows up those that belong to no mail, which the loop over the mails
        // would not meet.
        out.push_back("TXT" + at + std::to_string(qv::TXT.file.records()));
        qv::OP_CLOSE(qv::kClose, 13, 4);
    }
    // Leftovers become lines too, so a forgotten work file makes two views differ just like a lost
    // mail.
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(inst.dir.path())) {
        const std::string name = e.path().filename().string();
        // This looks at the program directory itself and not below it, and the saved copies begin
        // with SAV and so do not count.
        if (name.starts_with("IDX") && name.ends_with(".TPS") &&
            e.path().parent_path() == inst.dir.path())
            files.push_back("left in the program directory: " + name);
        for (const char* work : {"IDX125", "IDX126", "IDX127", "IDX128"})
            if (name == std::string(work) + ".TPS")
                files.push_back("work file " + e.path().string());
    }
    // A directory is read in no fixed order; without sorting, two equal installations could give
    // different views.
    std::sort(files.begin(), files.end());
    out.insert(out.end(), files.begin(), files.end());
    return out;
}

// Counts lines by their beginning. The callers end numbers with a space, so that id 100 does not
// also count 1000.
std::size_t count(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }));
}

TEST(FullConversion, ConvertsTheInstallationAndTheMainProgramOpensIt) {
    Recorder rec;
    OldInstallation inst;
    write33(inst);
    ASSERT_TRUE(convert(rec, inst)) << rec.lastText();
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    const std::vector<std::string> view = mainProgramView(inst);
    // The first mailbox takes the old mail directory; the others get new ones after the last.
    const std::vector<std::string> list = {
        "FOR DESCRIPTION=ANNA OWNER DIRNUMBER=1 TYPE=2 MSGCOUNT=4 COUNTFLAG=1 "
        "MAILADDRESS=100.1 PERSONID=500 ",
        "FOR DESCRIPTION=Support DIRNUMBER=2 TYPE=1 MSGCOUNT=20 COUNTFLAG=0 MAILADDRESS= "
        "PERSONID=0 ",
        "FOR DESCRIPTION=Forum X DIRNUMBER=3 TYPE=1 MSGCOUNT=30 COUNTFLAG=0 MAILADDRESS= "
        "PERSONID=0 ",
        "FOR DESCRIPTION=BERT OWNER DIRNUMBER=4 TYPE=2 MSGCOUNT=5 COUNTFLAG=1 "
        "MAILADDRESS=100.2 PERSONID=501 ",
        "FOR DESCRIPTION=CORA OWNER DIRNUMBER=5 TYPE=2 MSGCOUNT=4 COUNTFLAG=1 "
        "MAILADDRESS=100.3 PERSONID=502 ",
    };
    // The next line takes the first five lines, which must exist.
    ASSERT_GE(view.size(), list.size());
    EXPECT_EQ(std::vector<std::string>(view.begin(), view.begin() + 5), list);
    // Each owner's mails, every one of them, with its text where it had one.
    for (const OldMail& m : mails()) {
        // Owner 500 stays in the old mail directory F1. Directories 2 and 3 are taken by the
        // forums, so 501 gets F4 and 502 gets F5.
        const std::uint32_t dir = m.owner == 500 ? 1 : m.owner == 501 ? 4 : 5;
        const std::string start =
            "MAI F" + std::to_string(dir) + " MAILID=" + std::to_string(m.id) + " ";
        // Exactly one line: none would be a lost mail, two a doubled one. It also makes sure that
        // the search below finds something.
        ASSERT_EQ(count(view, start), 1u) << start;
        const std::string line = *std::find_if(
            view.begin(), view.end(), [&](const std::string& l) { return l.starts_with(start); });
        EXPECT_NE(line.find("SUBJECT=" + m.subject + " "), std::string::npos) << line;
        if (m.id == 1001) {
            EXPECT_TRUE(line.ends_with("no text")) << line;
        }
    }
    // Thirteen mail lines in all, so no mail turned up in a second mailbox as well.
    EXPECT_EQ(count(view, "MAI "), mails().size());
    // Persons recounted per mailbox; the one who mails nobody stays out, the owner stays in.
    const auto has = [&](const std::string& l) {
        return std::find(view.begin(), view.end(), l) != view.end();
    };
    // The owner wrote four mails and received none.
    EXPECT_TRUE(
        has("PER F1 PERSONID=500 LASTNAME=OWNER FIRSTNAME=ANNA ADDRESS=100.1 "
            "FROMCOUNT=4 TOCOUNT=0 DUMMY=0 "));
    // Mails 1000 and 1002 went to this person, which makes the two.
    EXPECT_TRUE(
        has("PER F1 PERSONID=600 LASTNAME=SMITHERSONX-ONE FIRSTNAME=JO "
            "ADDRESS=jo@example.org FROMCOUNT=0 TOCOUNT=2 DUMMY=0 "));
    // The same person is counted separately here: mail 1012 adds the FROMCOUNT of 1 that F1 does
    // not have.
    EXPECT_TRUE(
        has("PER F4 PERSONID=600 LASTNAME=SMITHERSONX-ONE FIRSTNAME=JO "
            "ADDRESS=jo@example.org FROMCOUNT=1 TOCOUNT=2 DUMMY=0 "));
    // TOCOUNT is 1 because of mail 1012, the one mail sent to an owner.
    EXPECT_TRUE(
        has("PER F4 PERSONID=501 LASTNAME=OWNER FIRSTNAME=BERT ADDRESS=100.2 "
            "FROMCOUNT=4 TOCOUNT=1 DUMMY=0 "));
    EXPECT_EQ(count(view, "PER F5 PERSONID=500 "), 0u);  // another owner, no mail here
    // Person 602 is in the old file, but no mail names this id.
    EXPECT_EQ(count(view, "PER F1 PERSONID=602 "), 0u);
    // Forum persons are all taken over, although no mail there refers to them.
    EXPECT_EQ(count(view, "PER F2 "), 2u);
    EXPECT_EQ(count(view, "PER F3 "), 2u);
    // The key words come out with TYPE 1 and with the count of 3 they had.
    EXPECT_TRUE(has("COD F2 TYPE=1 INDEX=FIFTEEN-LETTERS COUNT=3 "));
    EXPECT_TRUE(has("COD F2 TYPE=1 INDEX=SHORT COUNT=3 "));
    EXPECT_EQ(count(view, "COD F3 "), 0u);
    // The text that began with an Internet header keeps its plain part, long line whole.
    const std::string cleaned = "text=The plain part.\r\n" + kLongLine + "\r\n";
    EXPECT_EQ(count(view, "MAI F1 MAILID=1002 "), 1u);
    // The end of the line is compared as well, so neither header nor HTML part can have stayed
    // behind the plain text.
    EXPECT_TRUE(std::any_of(view.begin(), view.end(), [&](const std::string& l) {
        return l.starts_with("MAI F1 MAILID=1002 ") && l.ends_with(cleaned);
    }));
    EXPECT_EQ(count(view, "left in the program directory"), 0u);
    EXPECT_EQ(count(view, "work file"), 0u);
    // The old list, settings and mailbox file are kept under SAV names, which takes them out of
    // the way of the next start.
    for (const char* saved : {"SAV002.TPS", "SAV008.TPS", "SAV016.TPS"})
        EXPECT_TRUE(inst.has(saved)) << saved;
    EXPECT_TRUE(fs::is_directory(inst.path("TEMP")));
    EXPECT_TRUE(inst.has("CFG/IDX002.TPS"));
}

// The conversion window offers the full conversion and runs it behind "S&tart".
TEST(FullConversion, RunsBehindStartInTheConversionWindow) {
    Recorder rec;
    OldInstallation inst;
    write33(inst);
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    qv::conv::ConvFrame frame;
    frame.show();
    qv::conv::FileConvWindow* window = frame.openConversionWindow();
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_TRUE(window->explanation()->toPlainText().startsWith(
        "Your current version is 3.30. Upgrading to version 3.60 means not only"));
    qvtest::look(&frame, "convert-full-offer");
    // The whole conversion runs within the click, so the stage line can be read right after it.
    QTest::mouseClick(window->startButton(), Qt::LeftButton);
    EXPECT_EQ(window->stageLine()->text(), "Conversion finished!");
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_TRUE(window->closeButton()->isEnabled());
    qvtest::look(&frame, "convert-full-finished");
    // The window leaves its files to be closed by its user, as convert() does for the run without
    // a window.
    qv::conv::FullConversion::closeFiles();
    OldInstallation::closeAll();
    // The old list is gone from its place, and the second mailbox has its own mail file in F4, the
    // first free directory after the forums.
    EXPECT_FALSE(inst.has("IDX002.TPS"));
    EXPECT_TRUE(inst.has("F4/IDX013.TPS"));
}

// Every write of the conversion in turn is the one where the run stops (each later write
// fails, as on a full disk). The program started again finishes with what one run gives:
// nothing lost, nothing twice.
TEST(FullConversion, StoppedAtEveryWriteAndRunAgainEndsTheSame) {
    // What one undisturbed run gives; each stopped and repeated run is measured against it.
    std::vector<std::string> once;
    int writes = 0;
    {
        Recorder rec;
        OldInstallation inst;
        write33(inst);
        // The hook is asked at each write. An empty error lets the write pass, so this run is
        // merely counted.
        qv::setWriteFault([&](const qv::DataFile&) {
            ++writes;
            return qv::Error{};
        });
        ASSERT_TRUE(convert(rec, inst)) << rec.lastText();
        // The hook refers to local variables and must be gone before they are; reading the result
        // needs no counting either.
        qv::setWriteFault({});
        once = mainProgramView(inst);
    }
    // Far fewer writes would mean that the counting failed, and the loop below would then prove
    // little.
    ASSERT_GT(writes, 40);
    // Sixteen writes spread over the run meet every step (each run costs seconds of syncs).
    const int stride = std::max(1, writes / 16);
    for (int stopAt = 1; stopAt <= writes; stopAt += stride) {
        SCOPED_TRACE("stopped at write " + std::to_string(stopAt));
        Recorder rec;
        OldInstallation inst;
        write33(inst);
        int n = 0;
        // From the chosen write on each one fails, not just the first, so the run cannot recover
        // and go on.
        qv::setWriteFault([&](const qv::DataFile&) {
            return ++n >= stopAt ? qv::Error{qv::err::kFileSystemError, "disk full"} : qv::Error{};
        });
        const bool finished = convert(rec, inst);
        // The disk is in order again before the second start.
        qv::setWriteFault({});
        // A run that stops must have told the user why. One that finishes in spite of the fault is
        // allowed here and owes no box.
        if (!finished) {
            EXPECT_FALSE(rec.boxes.empty());
        }
        rec.clear();
        // The second start finds whatever the first left behind and has to finish without help.
        ASSERT_TRUE(convert(rec, inst)) << rec.lastText();
        EXPECT_EQ(mainProgramView(inst), once);
    }
}

// A run killed between the renames of the old mail files: what was moved aside is taken from
// its work file, the rest from its own place.
TEST(FullConversion, AKillBetweenTheRenamesIsRunAgain) {
    std::vector<std::string> once;
    {
        Recorder rec;
        OldInstallation inst;
        write33(inst);
        ASSERT_TRUE(convert(rec, inst)) << rec.lastText();
        once = mainProgramView(inst);
    }
    Recorder rec;
    OldInstallation inst;
    write33(inst);
    // The mail texts already have their work name, while headers and persons are still in their
    // old places: the state after one rename of several.
    fs::rename(inst.path("F1/IDX004.TPS"), inst.path("F1/IDX127.TPS"));
    ASSERT_TRUE(convert(rec, inst)) << rec.lastText();
    EXPECT_EQ(mainProgramView(inst), once);
}

// Text number `i` of the forms mail comes in, with what the cleaning must leave of it: a
// text without a header as it is; after a header only its body, of a multipart text only its
// plain part, of an HTML text the notice. Lines run up to 5,000 characters.
std::string realisticText(int i, std::string& expected) {
    std::string plain;
    // One to five lines of very different length. For i = 7 there are three, with 259, 660 and
    // 1061 letters after their beginning, and each line has a letter of its own, so a mixed-up
    // order would show.
    for (int l = 0; l <= i % 5; ++l)
        plain += "line " + std::to_string(l) + " " +
                 std::string(static_cast<std::size_t>((i * 37 + l * 401) % 5000), 'a' + l) + "\r\n";
    // Each text has its own boundary, so one remembered from the text before would not fit.
    const std::string b = "b" + std::to_string(i);
    std::string text = "Received: by example.org\r\nFrom: x@example.org\r\n";
    // Right for the forms 0 and 1; the other two set their own below.
    expected = plain;
    // The form changes with each number, so four neighbouring texts cover all of them.
    switch (i % 4) {
        case 0:
            text += "\r\n" + plain;
            break;
        case 1:
            // The HTML part follows the plain one and must vanish completely, including its 2000
            // letters.
            text += "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n--" + b +
                    "\r\nContent-Type: text/plain\r\n\r\n" + plain + "--" + b +
                    "\r\nContent-Type: text/html\r\n\r\n<p>" + std::string(2000, 'h') +
                    "</p>\r\n--" + b + "--\r\n";
            break;
        case 2:
            // There is no plain part to keep here, so the notice takes the place of the whole
            // body.
            text += "Content-Type: text/html\r\n\r\n<p>" + plain + "</p>\r\n";
            expected =
                "[This message in HTML format has been stripped out as QuelVane only handles "
                "plain text messages!]\r\n";
            break;
        default:
            text = "Dear all,\r\n" + plain;  // no header: never touched
            expected = text;
    }
    return text;
}

TEST(ConvStripHtml, KeepsEveryCharacterOfThePlainPart) {
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        std::string expected;
        std::string text = realisticText(i, expected);
        // A text of form 3 has no header, and the conversion leaves such texts alone without
        // calling the filter.
        if (i % 4 == 3) continue;  // the step does not call it for these
        qv::conv::ConvStripHtml(64000, text);
        EXPECT_EQ(text, expected);
    }
}

// A shared mail file of some thousand mails of those forms: after the conversion every mail is
// in its owner's database, with the text the cleaning must leave.
TEST(FullConversion, ThousandsOfMailsKeepWhatTheCleaningLeaves) {
    Recorder rec;
    OldInstallation inst;
    write33(inst);
    // These come on top of the thirteen mails of write33; their ids start at 5000 and cannot meet
    // those.
    constexpr int kMails = 3000;
    std::map<std::uint32_t, std::string> expected;
    qv::conv::ConvDirName = "F1";
    qv::conv::OP_CLOSE(qv::kOpen, 113, 104);
    // One transaction around the loop, as single writes with a sync each would take very long.
    qv::logout(5, {&qv::conv::OL3, &qv::conv::OL5});
    for (int i = 0; i < kMails; ++i) {
        const auto id = static_cast<std::uint32_t>(5000 + i);
        qv::conv::OL3.clear();
        qv::conv::OL3.field("MAILID") = id;
        // The owners take turns, so each mailbox gets a thousand of these mails.
        qv::conv::OL3.field("OWNID") = 500 + i % 3;
        qv::conv::OL3.field("FROMID") = 600;
        qv::conv::OL3.field("FROMALPHA") = "SMITHERSON";
        qv::conv::OL3.field("SUBJECT") = "Generated " + std::to_string(i);
        qv::conv::OL3.field("DATE") = 81000 + i / 10;
        qv::conv::OL5.clear();
        qv::conv::OL5.field("MSGNUMBER") = id;
        // The call fills in the expected text under the mail's id while it returns the text to
        // store.
        qv::conv::OL5.memo() = realisticText(i, expected[id]);
        ASSERT_TRUE(qv::conv::OL3.append() && qv::conv::OL5.append());
    }
    // The order counts: append leaves the keys alone, so they are built after the commit, and
    // lookups by key work again from there.
    ASSERT_TRUE(qv::commit() && qv::conv::OL3.build() && qv::conv::OL5.build());
    qv::conv::OP_CLOSE(qv::kClose, 113, 104);
    ASSERT_TRUE(convert(rec, inst)) << rec.lastText();

    // The main program reads the result, so its globals are set as in mainProgramView.
    qv::Mem.Net = inst.dir.path().string();
    qv::Mem.FileDir = inst.dir.path().string();
    qv::SetOwnerStrings(qvtest::kDatabaseOwner, qvtest::kSettingsOwner);
    std::size_t found = 0;
    // The directories of the three mailboxes; the forums in F2 and F3 have no mail.
    for (const char* dir : {"F1", "F4", "F5"}) {
        qv::Mem.Dirnamn = dir;
        qv::OP_CLOSE(qv::kOpen, 13, 4);
        qv::MAI.file.set(qv::MAI.IdKey);
        while (qv::MAI.file.next()) {
            const auto it = expected.find(qv::MAI.MAILID);
            // One of the thirteen mails of write33, which other tests check.
            if (it == expected.end()) continue;
            ++found;
            qv::TXT.file.clear();
            qv::TXT.MSGNUMBER = qv::MAI.MAILID;
            ASSERT_TRUE(qv::TXT.file.get(qv::TXT.IdKey)) << it->first;
            EXPECT_EQ(qv::TXT.MsgText, it->second) << it->first;
        }
        qv::OP_CLOSE(qv::kClose, 13, 4);
    }
    // Together with the check of each text this shows that none of the 3000 mails was lost or
    // doubled.
    EXPECT_EQ(found, expected.size());
}

// Mail whose owner has no mailbox would be copied nowhere: the run stops and keeps the old
// mail file whole, and never says it finished.
TEST(FullConversion, MailOfAnOwnerWithoutAMailboxStopsTheRun) {
    Recorder rec;
    OldInstallation inst;
    write33(inst);
    // The mailbox of owner 502 is taken out, while its four mails stay in the shared file.
    qv::conv::OP_CLOSE(qv::kOpen, 16);
    qv::conv::BOX.clear();
    qv::conv::BOX.field("R_CISADRESS") = "100.3";
    ASSERT_TRUE(qv::conv::BOX.get(qv::conv::BOX.key("IDKEY")));
    ASSERT_TRUE(qv::conv::BOX.remove());
    qv::conv::OP_CLOSE(qv::kClose, 16);
    EXPECT_FALSE(convert(rec, inst));
    // The four are 1008 to 1011, out of thirteen. 60 characters reach to the colon, and what
    // follows is left open.
    EXPECT_EQ(rec.lastText().substr(0, 60),
              "4 of the 13 mails of the old mail file belong to no mailbox:");
    EXPECT_EQ(rec.lastCaption(), "Conversion error!");
    // The old mail files have been moved to their work names by then and must still be there,
    // since they hold the only copy of these mails.
    for (const char* work : {"F1/IDX125.TPS", "F1/IDX126.TPS", "F1/IDX127.TPS"})
        EXPECT_TRUE(inst.has(work)) << work;
    EXPECT_TRUE(inst.has("IDX002.TPS"));  // the old list is still there: offered again
}

TEST(FullConversion, CasesThatStopTheRunBeforeAnythingIsConverted) {
    // Each case spoils a complete installation in one place and names the beginning of the message
    // it must bring.
    struct Case {
        const char* name;
        std::function<void(OldInstallation&)> change;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"two owners of one name",
         [](OldInstallation&) {
             qv::conv::OP_CLOSE(qv::kOpen, 16);
             qv::conv::BOX.clear();
             // Address and id are new, so the equal name is the one thing that clashes.
             qv::conv::BOX.field("R_CISADRESS") = "100.9";
             qv::conv::BOX.field("R_NAME") = "ANNA OWNER";
             qv::conv::BOX.field("OWNID") = 509;
             qv::conv::BOX.add();
             qv::conv::OP_CLOSE(qv::kClose, 16);
         },
         "You have two mailboxes with the same owner name!"},
        {"a directory not known by its number",
         [](OldInstallation& inst) {
             // Directory and list entry are changed together. The directory is thus found, but its
             // name is not the F and number the new version goes by.
             fs::rename(inst.path("F3"), inst.path("FORUMX"));
             qv::conv::OP_CLOSE(qv::kOpen, 102);
             qv::conv::OL1.clear();
             qv::conv::OL1.field("FORUMNUMBER") = 3;
             ASSERT_TRUE(qv::conv::OL1.get(qv::conv::OL1.key("FORUMKEY")));
             qv::conv::OL1.field("DIRNAMN") = "FORUMX";
             ASSERT_TRUE(qv::conv::OL1.put());
             qv::conv::OP_CLOSE(qv::kClose, 102);
         },
         "The directory "},
        {"a new directory that cannot be made",
         [](OldInstallation& inst) { std::ofstream(inst.path("F4")) << "a file"; },
         "The directory "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        OldInstallation inst;
        // The change needs the finished installation and therefore comes after it.
        write33(inst);
        c.change(inst);
        EXPECT_FALSE(convert(rec, inst));
        ASSERT_FALSE(rec.boxes.empty());
        EXPECT_EQ(rec.lastText().substr(0, c.text.size()), c.text) << rec.lastText();
        // The shared mail file is untouched.
        EXPECT_TRUE(inst.has("F1/IDX013.TPS"));
        // Without this work file the run has not reached the renames, so the stop came before the
        // conversion touched the mail.
        EXPECT_FALSE(inst.has("F1/IDX125.TPS"));
    }
}

// The conversion's MIME filter over the lines of a text: what it keeps, from the first body
// line on.
TEST(ConvFilterMime, KeepsWhatItsRulesSay) {
    // The header and body lines of one text, and what must remain of them with its line ends.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"an unquoted boundary is none",
         {"Content-Type: multipart/mixed; boundary=abc", "", "--abc", "Content-Type: text/html", "",
          "<p>", "--abc--"},
         "--abc\r\nContent-Type: text/html\r\n\r\n<p>\r\n--abc--\r\n"},
        {"a boundary on the next header line",
         {"Content-Type: multipart/mixed;", "   boundary=\"xyz\"", "", "--xyz",
          "Content-Type: text/plain", "", "plain", "--xyz", "Content-Type: text/html", "", "<p>",
          "--xyz--"},
         "plain\r\n"},
        {"html becomes the notice",
         {"Content-Type: text/html", "", "<p>one</p>", "<p>two</p>"},
         "[This message in HTML format has been stripped out as QuelVane only handles plain "
         "text messages!]\r\n"},
        {"a lone line feed does not end the header",
         {"From: a@b", "\n", "Content-Type: text/html", "", "<p>"},
         "[This message in HTML format has been stripped out as QuelVane only handles plain "
         "text messages!]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::LineQueue queue;
        // The queue gets the lines without line ends; BuildMsgText puts them back, which is why
        // the kept texts have one after each line.
        for (const std::string& l : c.lines) queue.push_back({l, false});
        // The filter moves this on to the first line of the body, and BuildMsgText starts there.
        // Both must be given the same variable.
        std::size_t first = 1;
        qv::conv::ConvFilterMime(queue, queue.size(), first);
        EXPECT_EQ(qv::BuildMsgText(queue, queue.size(), first), c.kept);
    }
    // A one-character quoted boundary keeps its closing quote, so it is never met.
    qv::LineQueue queue;
    // Four lines: the header, the empty line that ends it, and two body lines, of which the first
    // looks like the boundary.
    for (const char* l : {"Content-Type: multipart/mixed; boundary=\"q\"", "", "--q", "x"})
        queue.push_back({l, false});
    std::size_t first = 1;
    qv::conv::ConvFilterMime(queue, queue.size(), first);
    // As the boundary is not recognised, the body comes through unchanged, marker line included.
    EXPECT_EQ(qv::BuildMsgText(queue, queue.size(), first), "--q\r\nx\r\n");
}

}  // namespace
