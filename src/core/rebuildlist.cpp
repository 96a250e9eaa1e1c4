// The repair of the database list (see rebuildlist.h for its states).
#include "core/rebuildlist.h"

#include <QApplication>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/databases.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/errors.h"
#include "runtime/messages.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Repairs the database list by comparing its entries with the directories and files on disk, and
// then corrects the id counter. Each call of step() runs one state: listStep writes the log,
// checks the directories, corrects listed databases in passOne and adds unlisted ones in passTwo;
// idCheck then finds the highest id in use. The FOR record buffer and Mem.Dirnamn are shared by
// nearly all of it. Mem.Dirnamn must name a database's directory before its files are touched, and
// the list records are kept as byte images because other calls overwrite the buffer.
const std::string kDashes(53, '-');
constexpr const char* kCaption = "Warning!";
// These are the values stored in FOR.TYPE and REF.TYPE. In this job 0 stands for a database whose
// type could not be determined.
constexpr std::uint8_t kForum = 1;
constexpr std::uint8_t kMail = 2;
constexpr std::uint8_t kNewsgroup = 3;

void beep() {
    // The job can also run without an application object, in which case it stays silent.
    if (QCoreApplication::instance() != nullptr) QApplication::beep();
}

void warn(const std::string& text, const char* caption = kCaption) {
    beep();
    showMessage(text, caption, Icon::Warning);
}

std::string dirOf(std::uint32_t dirNumber) {
    return "F" + std::to_string(dirNumber);
}
std::string unknownName(std::uint32_t dirNumber) {
    return "Unknown:F" + std::to_string(dirNumber);
}

std::string fileDir() {
    return std::string(clip(Mem.FileDir.view()));
}
std::string inDirectory(const std::string& dirName, const std::string& file) {
    return (fs::path(fileDir()) / dirName / file).string();
}

// Copies the raw bytes of the whole record, so one comparison of two images notices a change in
// any field.
std::string forumImage() {
    return std::string(reinterpret_cast<const char*>(FOR.file.record()), FOR.file.recordSize());
}
// Fills the buffer without reading the file. The image must come from forumImage, as its length is
// not checked against the record.
void loadForum(const std::string& image) {
    std::memcpy(FOR.file.record(), image.data(), image.size());
}

// Whether `dirNumber`'s database has file `number` on disk.
bool hasFile(int number) {
    return DOSFunc(5, FileNrPath(number, true)) == 1;
}

// The highest value of `id` in the open `file`: the last entry of its id key, or every record
// read when it has none.
std::uint32_t highestOf(DataFile& file, int key, const ULongField& id) {
    // `id` refers to a field in the file's own record buffer, so its value changes with each
    // record read. A file without records gives 0.
    std::uint32_t highest = 0;
    if (key >= 0) {
        file.set(key);
        if (file.previous()) highest = id;
        return highest;
    }
    file.set();
    while (file.next()) highest = std::max<std::uint32_t>(highest, id);
    return highest;
}

}  // namespace

// A database's own description record, or one built from its list entry.
struct RebuildList::Identity {
    std::uint8_t type = 0;
    std::string description;
    std::uint32_t personId = 0;
    std::string mailAddress;
    std::array<std::string, 10> alternatives;

    // The first record of IDX022.DAT in the current directory; false when there is none.
    bool read() {
        *this = Identity{};
        // Tested before opening, so a database without this file just yields an empty identity and
        // false.
        if (DOSFunc(5, FileNrPath(22, true)) != 1) return false;
        OP_CLOSE(kOpen, 22);
        const bool ok = REF.file.isOpen() && REF.file.records() > 0 && REF.file.getPointer(1);
        if (ok) {
            type = REF.TYPE;
            description = REF.DESCRIPTION.str();
            personId = static_cast<std::uint32_t>(REF.PERSONID.get());
            mailAddress = REF.MAILADDRESS.str();
            // The array counts from 0 and the record field from 1: alternatives[0] belongs to
            // ALTADDRESS[1].
            for (std::size_t i = 0; i < 10; ++i) alternatives[i] = REF.ALTADDRESS[i + 1].str();
        }
        OP_CLOSE(kClose, 22);
        return ok;
    }
    // From the list entry in the Forums buffer, as UpdREF writes it.
    void fromList() {
        *this = Identity{};
        // For forums and newsgroups only type and description are taken; the person and addresses
        // stay empty. For mail the copying stops at the first empty alternative, so one that
        // follows a gap is not taken.
        type = FOR.TYPE;
        description = FOR.DESCRIPTION.str();
        if (type != kMail) return;
        personId = FOR.PERSONID;
        mailAddress = FOR.MAILADDRESS.str();
        for (std::size_t i = 0; i < 10 && !FOR.ALTADDRESS[i + 1].view().empty(); ++i)
            alternatives[i] = FOR.ALTADDRESS[i + 1].str();
    }
    // Copies the identity into the list entry in the Forums buffer.
    void toList() const {
        // ID, DIRNUMBER and the other fields of the entry are left alone, so the callers set the
        // first two themselves. Empty alternatives are copied too and clear old ones.
        FOR.TYPE = type;
        FOR.DESCRIPTION = description;
        FOR.PERSONID = personId;
        FOR.MAILADDRESS = mailAddress;
        for (std::size_t i = 0; i < 10; ++i) FOR.ALTADDRESS[i + 1] = alternatives[i];
    }
};

RebuildList::RebuildList(std::int32_t request) : nextIdOnly_(request == kNextIdOnly) {
    OP_CLOSE(kOpen, 2, 8);
}

RebuildList::~RebuildList() {
    // A failed probe in typeTest leaves this global flag at 1, so it is reset when the job ends.
    IndexingInProgress = 0;
    if (logOpen_) EXP.file.close();
    OP_CLOSE(kClose, 2, 8);
}

std::string RebuildList::logName() {
    return (fs::path(std::string(clip(Mem.Net.view()))) / "CFG" / "TestDB.Txt").string();
}

// A line that cannot be written halts the program, so the repair does not go on without its log.
void RebuildList::log(const std::string& text) {
    EXP.LINE = text;
    if (!EXP.file.add()) halt(std::string(clip(EXP.file.errorText())));
}

void RebuildList::step() {
    if (state_ == kList) {
        listStep();
    } else if (state_ == kIds) {
        lines_[3] = "Checking for highest existing ID ...";
        idCheck();
        lines_[3] = "Checking for highest existing ID ...OK!";
        state_ = kEnd;
    }
}

void RebuildList::listStep() {
    TextFileName = logName();
    EXP.file.setName(TextFileName.str());
    if (!EXP.file.create() || !EXP.file.open()) {
        halt(std::string(clip(EXP.file.errorText())));
        state_ = kEnd;
        return;
    }
    // Set after both create and open have succeeded, because the destructor closes the log on the
    // strength of this flag.
    logOpen_ = true;
    log(kDashes + "\r\n");
    log(" Databases recorded in the IDX002.TPS file\r\n");
    log(kDashes + "\r\n");

    lines_[0] = "Checking the QuelVane directory structure ...";
    if (!directoriesExist()) {
        state_ = kEnd;
        return;
    }
    lines_[0] = "Checking the QuelVane directory structure ...OK!";
    // Set before the passes because passTwo may change it to kEnd. A run for the next id alone
    // leaves right after this and goes on with idCheck.
    state_ = kIds;
    if (nextIdOnly_) return;
    lines_[1] = "Checking the existing QuelVane database list ...";
    passOne();
    lines_[1] = "Checking the existing QuelVane database list ...OK!";
    lines_[2] = "Attaching new database directories";
    passTwo();
}

bool RebuildList::directoriesExist() {
    const std::string data = fileDir();
    const std::string index(clip(MasIdxPath.view()));
    const std::string temp(clip(Mem.TempDir.view()));
    // All three paths are tested before the method returns, so the user is told of each missing
    // one in a single run.
    bool ok = true;
    const bool dataThere = ExistPath(1, data) == 1;
    if (!dataThere) {
        warn("Database directory path " + data + " does not exist!\r\n" +
             "Check the directory for database files in Preferences.");
        ok = false;
    }
    const bool indexThere = ExistPath(1, index) == 1;
    if (!indexThere) {
        warn("WordSearch index file directory path " + index + " does not exist!\r\n" +
             "Check the directory for WordSearch index files in Preferences.");
        ok = false;
    }
    if (ExistPath(1, temp) != 1) {
        warn("The temporary file directory path " + temp + " does not exist!\r\n" +
             "Check the directory for temporary files in Preferences.");
        ok = false;
    }
    // Without the data directory each database would look missing, and the loop below would offer
    // to remove them all from the list.
    if (!dataThere) return ok;
    // The ids are collected first, since the loop below looks up and deletes records and would
    // disturb a running read of the list.
    std::vector<std::uint32_t> ids;
    Forums.set(FOR.ForumKey);
    while (Forums.next()) ids.push_back(FOR.ID);
    for (std::uint32_t id : ids) {
        FOR.file.clear();
        FOR.ID = id;
        if (!Forums.get(FOR.ForumKey)) continue;
        const std::uint32_t dirNumber = FOR.DIRNUMBER;
        const std::string directory = (fs::path(data) / dirOf(dirNumber)).string();
        if (ExistPath(1, directory) != 1) {
            beep();
            const unsigned answer = showMessage(
                "Directory path " + directory + " for database " + FOR.DESCRIPTION.str() +
                    " does not exist! If you press OK this database " +
                    "definition will be removed. If you press Cancel QuelVane will be aborted.",
                kCaption, Icon::Warning, kButtonOk | kButtonCancel, kButtonOk);
            if (answer != kButtonOk) {
                // Returning false makes listStep end the job. Removing an entry with OK, by
                // contrast, leaves `ok` as it was and the repair goes on.
                halt("Program aborted!");
                return false;
            }
            FOR.file.clear();
            FOR.ID = id;
            // The record is fetched again under a hold, and it is deleted only when that hold was
            // obtained.
            if (HoldRec(Forums, FOR.ForumKey, 1, 1) == 1) UppDat(Forums, kOpDelete, kReport);
        } else if (indexThere && upper(index) != upper(data)) {
            // Applies only when the index path exists and differs, ignoring case, from the data
            // path. When they are the same, F12 for the data and F12 for the index are one
            // directory.
            ExistPath(3, (fs::path(index) / dirOf(dirNumber)).string());
        }
    }
    return ok;
}

void RebuildList::typeLine(std::uint8_t type, std::uint32_t dirNumber,
                           const std::string& description, bool unlisted) {
    // A type of 0 writes a line only for an unlisted directory; for a listed one `kind` stays null
    // and nothing is logged.
    const char* kind = type == kForum       ? "Forum      F"
                       : type == kMail      ? "Mail       F"
                       : type == kNewsgroup ? "Newsgroup  F"
                       : unlisted           ? "Invalid DB F"
                                            : nullptr;
    if (kind != nullptr)
        log(kind + std::to_string(dirNumber) + " " + std::string(clip(description)) + "\r\n");
}

// Derives the type from which files exist, then confirms it by probing them, and returns 0 when
// either fails. File 13 without 3 means mail; files 3 and 7 without 13 mean a newsgroup if 25 is
// there and a forum if not. A directory with file 5 but none of 3, 7, 13 and 25 is a candidate for
// mail with a single person.
std::uint8_t RebuildList::typeTest(const std::string& dirName) {
    Mem.Dirnamn = dirName;
    const bool has3 = hasFile(3), has7 = hasFile(7), has13 = hasFile(13), has25 = hasFile(25),
               has5 = hasFile(5);
    std::uint8_t type = 0;
    bool single = false;
    if (has13 && !has3)
        type = kMail;
    else if (!has13 && has3 && has7)
        type = has25 ? kNewsgroup : kForum;
    else if (!has13 && !has3 && !has7 && !has25 && has5)
        single = true;

    // The probe reports failure through the global flag, which is 1 afterwards. It is cleared
    // first, or one failed file would make the following ones fail as well.
    const auto probe = [](int number) {
        IndexingInProgress = 0;
        OP_CLOSE(kProbe, number);
        return IndexingInProgress != 1;
    };
    if (single) {
        if (!probe(5)) {
            log("Faling test single person file " + FileName.str());
            return 0;
        }
        OP_CLOSE(kOpen, 5);
        // Exactly one person makes this a mail database; none or two gives 0.
        const bool one = Person.records() == 1;
        OP_CLOSE(kClose, 5);
        FileNrPath(5, true);
        if (!one) {
            log("Faling test multi person file" + FileName.str());
            return 0;
        }
        log("OK .. testing single person file " + FileName.str());
        return kMail;
    }
    if (type == 0) {
        log("Error .. Database type not recognizable");
        for (const auto& [name, there] : {std::pair{"IDX003.TPS", has3},
                                          {"IDX007.TPS", has7},
                                          {"IDX013.TPS", has13},
                                          {"IDX025.TPS", has25},
                                          {"IDX005.TPS", has5}})
            log(".. " + inDirectory(dirName, name) + (there ? " exists" : " does not exist"));
        log("This database may contains surplus files that do not belong there.");
        log("Please remove them (see below) and run Rebuild again.");
        log("1. A Mail database should never contain idx003.tps,idx007.tps or idx025.tps.");
        log("2. A Forum message database should never contain idx013.tps or idx025.tps.");
        log("3. A Newsgroup database should never contain idx013.tps.");
        log("");
        return 0;
    }
    struct Probe {
        int number;
        const char* name;
    };
    static const std::vector<Probe> mail = {
        {13, "mail header"}, {4, "mail text"}, {5, "mail partner"}};
    static const std::vector<Probe> forum = {{3, "Forum msg header"},
                                             {4, "Forum msg text"},
                                             {6, "Forum section"},
                                             {7, "Forum thread"},
                                             {5, "Forum member"}};
    static const std::vector<Probe> news = {{3, "newsgroup header"},
                                            {4, "newsgroup text"},
                                            {6, "newsgroup section"},
                                            {7, "newsgroup thread"},
                                            {5, "newsgroup participant"}};
    // A failure does not end the loop, so that the log shows the result for each file. One failed
    // file is enough to make the type 0.
    bool failed = false;
    for (const Probe& p : type == kMail ? mail : type == kForum ? forum : news) {
        const bool ok = probe(p.number);
        log((ok ? "OK .. testing " : "Faling test ") + std::string(p.name) + " file " +
            FileName.str());
        failed = failed || !ok;
    }
    return failed ? 0 : type;
}

namespace {

// Only tells the user. passOne removes the list entry itself afterwards, and passTwo simply does
// not add one.
void notRecognised(const std::string& description, const std::string& dirName) {
    beep();
    showMessage("Database " + std::string(clip(description)) + " in directory " + dirName +
                    " is not a recognizable current version QuelVane database.\r\n" +
                    "The database definition will be removed from the database list but the "
                    "database will be left as is.\r\nPlease check the log file testdb.txt in "
                    "directory cfg for details.",
                kCaption, Icon::Warning);
}

// Looks in the database named by Mem.Dirnamn and overwrites the PER buffer.
bool personThere(std::uint32_t id) {
    OP_CLOSE(kOpen, 5);
    PER.file.clear();
    PER.PERSONID = id;
    const bool there = Person.get(PER.PersonKey);
    OP_CLOSE(kClose, 5);
    return there;
}

}  // namespace

// Working data for one database. In passOne `listCopy` first holds the entry as read and later the
// entry as it should be stored; passTwo leaves it and `id` unused.
struct RebuildList::Row {
    std::uint32_t id = 0;
    std::uint32_t dirNumber = 0;
    std::string description;
    std::uint8_t type = 0;
    std::string listCopy;
    Identity identity;
};

// Works out the wanted form of each list entry first and writes in a second loop. Entries whose
// files are not recognised are removed from the list at once, with their files left in place.
void RebuildList::passOne() {
    std::vector<std::string> images;
    Forums.set(FOR.ForumKey);
    while (Forums.next()) images.push_back(forumImage());
    std::vector<Row> kept;
    for (const std::string& image : images) {
        loadForum(image);
        Row row;
        row.id = FOR.ID;
        row.dirNumber = FOR.DIRNUMBER;
        row.description = FOR.DESCRIPTION.str();
        const std::uint8_t listed = FOR.TYPE;
        row.listCopy = image;
        const std::string dirName = dirOf(row.dirNumber);
        Mem.Dirnamn = dirName;
        Identity own;
        // The database's own record is used only where it disagrees with the list in name, type
        // or, for mail, the person. Otherwise the identity is taken from the list entry, so it
        // agrees with the list by construction.
        const bool differs =
            own.read() && (own.description != row.description || own.type != listed ||
                           (listed == kMail && own.personId != FOR.PERSONID));
        if (differs) {
            row.identity = own;
        } else {
            loadForum(image);
            row.identity.fromList();
        }
        row.type = typeTest(dirName);
        typeLine(row.type, row.dirNumber, row.description, false);
        if (row.type == 0) {
            notRecognised(row.description, dirName);
            FOR.file.clear();
            FOR.ID = row.id;
            if (Forums.get(FOR.ForumKey)) UppDat(Forums, kOpDelete, kReport);
            continue;
        }
        // The file tests above may have changed the buffer, so the entry is put back before its
        // fields are read and altered.
        loadForum(row.listCopy);
        // Read before takeIdentity can overwrite the field with the database's own person.
        const std::uint32_t listPerson = FOR.PERSONID;
        const auto takeIdentity = [&row] {
            row.description = row.identity.description;
            row.identity.toList();
        };
        // The files on disk outweigh the listed type. If the list says 1 but the files and the own
        // record say 3, the own identity is taken over; if the own record does not say 3 either,
        // the entry for directory 12 is cleared and named "Unknown:F12".
        if (row.type != listed) {
            if (row.identity.type == row.type) {
                takeIdentity();
            } else {
                row.description = unknownName(row.dirNumber);
                FOR.file.clear();
            }
        } else if (row.identity.type == row.type) {
            if (row.type == kMail) {
                // For mail the person decides. The list entry stands while its person exists in
                // the database; if not, the own record wins when its person does. With neither
                // there, differing names lead to the placeholder.
                if (row.identity.personId != listPerson && !personThere(listPerson)) {
                    if (personThere(row.identity.personId))
                        takeIdentity();
                    else if (row.identity.description != row.description)
                        row.description = unknownName(row.dirNumber);
                }
            } else if (row.identity.description != row.description) {
                // Forums and newsgroups have no person to settle which name is right, so two
                // differing names give way to the placeholder.
                row.description = unknownName(row.dirNumber);
            }
        }
        if (clip(row.description).empty()) row.description = unknownName(row.dirNumber);
        // Set again in every case, because the branches above may have cleared the whole buffer.
        FOR.ID = row.id;
        FOR.DIRNUMBER = row.dirNumber;
        FOR.DESCRIPTION = row.description;
        FOR.TYPE = row.type;
        row.listCopy = forumImage();
        kept.push_back(row);
    }
    if (Forums.records() == 0) return;
    Forums.stream();
    for (const Row& row : kept) {
        FOR.file.clear();
        FOR.ID = row.id;
        // The stored record is read back and compared with the wanted image, so entries that are
        // already right are not written.
        if (Forums.get(FOR.ForumKey) && forumImage() != row.listCopy) {
            loadForum(row.listCopy);
            UppDat(Forums, kOpChange, kReport);
        }
    }
    Forums.flush();
}

void RebuildList::passTwo() {
    std::vector<Row> rows;
    std::error_code ec;
    // With the error code an unreadable directory gives no entries instead of an exception, and so
    // ends in the message below.
    for (const fs::directory_entry& entry : fs::directory_iterator(fileDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory(ec) || name.size() < 2 || name.size() > 10 || name[0] != 'F' ||
            !std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // The length test above allows at most nine digits, so the largest value is 999999999,
        // which fits 32 bits, and the conversion cannot overflow.
        const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(name.substr(1)));
        // Only the names the system gives its directories: "F" and the number as written.
        if (number == 0 || dirOf(number) != name) continue;
        Row row;
        row.dirNumber = number;
        rows.push_back(row);
    }
    if (rows.empty()) {
        showMessage(errorText() + "\r\n" + "No database available at " + fileDir() +
                        ".\r\nRebuild process aborted.",
                    "No databases!", Icon::Warning);
        state_ = kEnd;
        return;
    }
    // The system lists directories in no set order. Sorting makes new ids go out in the order of
    // the directory numbers.
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.dirNumber < b.dirNumber; });
    // Drops the directories that the list already knows, found by their number, so that only
    // unlisted ones are left.
    std::erase_if(rows, [](const Row& row) {
        FOR.file.clear();
        FOR.DIRNUMBER = row.dirNumber;
        return Forums.get(FOR.DirKey);
    });
    if (rows.empty()) {
        lines_[2] = "Attaching new database directories ... OK!";
        log(kDashes + "\r\n");
        log(" All databases are connected\r\n");
        log(kDashes + "\r\n");
        state_ = Forums.records() > 0 ? kIds : kEnd;
        return;
    }
    log(kDashes + "\r\n");
    log(" Databases not recorded in the IDX002.TPS file\r\n");
    log(kDashes + "\r\n");
    for (Row& row : rows) {
        const std::string dirName = dirOf(row.dirNumber);
        Mem.Dirnamn = dirName;
        // A failed read needs no test of its own: it leaves type 0 and an empty name, and the
        // check below then chooses the placeholder.
        row.identity.read();
        row.description = row.identity.description;
        row.type = typeTest(dirName);
        typeLine(row.type, row.dirNumber, row.description, true);
        if (row.type == 0) {
            notRecognised(row.description, dirName);
            continue;
        }
        if (row.type != row.identity.type || clip(row.description).empty())
            row.description = unknownName(row.dirNumber);
        std::uint32_t id = 0;
        // Asks for numbers until one is free in the list: if 40 is already used by an entry,
        // NextNr is called again. An id of 0 means that no number could be had, and it ends the
        // attaching.
        do {
            id = NextNr();
            FOR.file.clear();
            FOR.ID = id;
        } while (id != 0 && Forums.get(FOR.ForumKey));
        if (id == 0) break;  // told by NextNr
        FOR.file.clear();
        FOR.DESCRIPTION = row.description;
        // Looks for another entry with the same name. If there is one, the new entry gets the
        // placeholder with its directory number, so the two can be told apart.
        const bool nameTaken = Forums.get(FOR.AlphaKey);
        FOR.file.clear();
        // Comes before the assignments below, since it also writes the name and type of the own
        // record, which those lines then replace with the checked values.
        row.identity.toList();
        FOR.ID = id;
        FOR.DIRNUMBER = row.dirNumber;
        FOR.DESCRIPTION = nameTaken ? unknownName(row.dirNumber) : row.description;
        FOR.TYPE = row.type;
        UppDat(Forums, kOpAdd, kReport);
    }
    // The list is read in full before UpdREF runs, which then works from the entry in the FOR
    // buffer and the directory in Mem.Dirnamn. Both are set for each database in turn.
    std::vector<std::string> images;
    Forums.set(FOR.ForumKey);
    while (Forums.next()) images.push_back(forumImage());
    for (const std::string& image : images) {
        loadForum(image);
        Mem.Dirnamn = dirOf(FOR.DIRNUMBER);
        UpdREF(kReport);
    }
    lines_[2] = "Attaching new database directories ... OK!";
    state_ = kIds;
}

// Finds the highest id in all databases, the list and the two shared files, and refreshes each
// message count on the way. The counter in the control record is then raised above that id if need
// be.
void RebuildList::idCheck() {
    std::uint32_t highest = 0;
    const auto raise = [&highest](std::uint32_t value) { highest = std::max(highest, value); };
    Forums.lock(1);
    Forums.stream();
    Forums.set();
    while (Forums.next()) {
        // Kept because opening and reading the database's files may change the FOR buffer; it is
        // restored before the entry is written.
        const std::string image = forumImage();
        Mem.Dirnamn = dirOf(FOR.DIRNUMBER);
        Mem.ForumNumber = FOR.ID;
        Mem.Description = FOR.DESCRIPTION.view();
        const std::uint8_t type = FOR.TYPE;
        // The files that hold ids, by type; an unknown type leaves the list empty. Forums leave
        // out file 3, so their message numbers do not raise the highest id.
        std::vector<int> files;
        if (type == kMail) files = {4, 5, 1};
        if (type == kForum) files = {4, 5, 7, 6, 1};
        if (type == kNewsgroup) files = {3, 4, 5, 7, 6, 1, 25};
        // Only the files that are there: a check never makes a database's files.
        std::erase_if(files, [](int number) { return !hasFile(number); });
        for (int number : files) OP_CLOSE(kOpen, number);
        const auto open = [&files](int number) {
            return std::find(files.begin(), files.end(), number) != files.end();
        };
        // Counted while file 4 is still open and stored after it is closed. A database without
        // that file gets a count of 0.
        const std::uint32_t texts =
            open(4) ? static_cast<std::uint32_t>(MsgText.records()) : std::uint32_t{0};
        // Every id in use counts, also in a database whose messages are gone: a person or
        // thread left there keeps its id.
        if (type == kMail && open(4)) raise(highestOf(MsgText, TXT.IdKey, TXT.MSGNUMBER));
        if (type == kNewsgroup && open(3)) raise(highestOf(MsgNmbr, MSG.IdKey, MSG.MSGNUMBER));
        if (open(5)) raise(highestOf(Person, PER.PersonKey, PER.PERSONID));
        // The -1 says that there is no id key, so highestOf reads every record.
        if (open(1)) raise(highestOf(Codes, -1, COD.ID));
        if (open(7)) raise(highestOf(Threads, THR.ThreadKey, THR.THREADNUMBER));
        if (open(6)) raise(highestOf(Sections, SEC.SysIdKey, SEC.SECSYSID));
        if (open(25)) raise(highestOf(MST.file, MST.IDKEY, MST.MSGNUMBER));
        for (int number : files) OP_CLOSE(kClose, number);
        loadForum(image);
        // An entry of unknown type keeps the count it had.
        if (type == kMail || type == kForum || type == kNewsgroup) FOR.MSGCOUNT = texts;
        UppDat(Forums, kOpChange, kReport);
    }
    Forums.flush();
    Forums.unlock();
    // The list entries have ids from the same counter, so they are included as well.
    raise(highestOf(Forums, FOR.ForumKey, FOR.ID));
    OP_CLOSE(kOpen, 26, 34);
    raise(highestOf(TAS.file, TAS.IDKEY, TAS.ID));
    raise(highestOf(BAT.file, BAT.IDKEY, BAT.ID));
    OP_CLOSE(kClose, 26, 34);

    CTL.file.clear();
    CTL.ID = 1;
    // The counter is compared and raised while its record is held. Without the hold it stays as it
    // is.
    if (HoldRec(Control, CTL.IdKey, 1, 1) != 1) return;
    // The counter only goes up: an id handed out is never handed out again, even when what
    // held it has gone.
    if (CTL.NEXTNUMBER > highest) {
        // Nothing is written on this path, so the hold has to be given back here.
        Control.release();
        return;
    }
    // With 500 as the highest id, a counter of 500 or less becomes 501, while one of 501 or more
    // has already left above.
    CTL.NEXTNUMBER = highest + 1;
    UppDat(Control, kOpChange, kReport);
}

}  // namespace qv
