// The engine's reader context (see readercontextimpl.h).
#include "import/readercontextimpl.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/staging.h"
#include "import/targets.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The longest text a staged message keeps: stage() cuts a text of 70,000 characters to its first
// 64,000.
constexpr std::size_t kTextSize = 64000;

std::string recordImage(const DataFile& f) {
    return std::string(reinterpret_cast<const char*>(f.record()), f.recordSize());
}

// The file of `name`, or else the one of its folder whose name matches it in any case.
std::string findIgnoringCase(const std::string& name) {
    // File system errors land in ec instead of being thrown; a folder that cannot be listed gives
    // the same empty answer as a name without a match.
    std::error_code ec;
    const fs::path path(name);
    if (fs::is_regular_file(path, ec)) return name;
    // A bare name has an empty parent path, which cannot be listed, so the current folder is
    // searched.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string wanted = upper(path.filename().string());
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (upper(it->path().filename().string()) == wanted && it->is_regular_file(ec))
            return it->path().string();
    return {};
}

// Opens a foreign file under `number` by its full name; false when it cannot be opened.
bool openForeign(int number, const std::string& path) {
    NumberedFile* e = fileEntry(number);
    // An empty path is what findIgnoringCase gives for no match. A path wider than FileTmpName is
    // refused, since the field could not hold it whole.
    if (path.empty() || path.size() > FileTmpName.width()) return false;
    // The number may still be open on another file, so that one is closed before FileTmpName
    // changes.
    OP_CLOSE(kCloseNow, number);
    FileTmpName = path;
    OP_CLOSE(kOpen, number);
    if (!e->file->isOpen()) return false;
    e->file->send("QUICKSCAN=ON");
    return true;
}

// The next raw block of an open foreign file.
bool nextBlock(DataFile& file, std::string& block) {
    // False stands alike for a closed file, the end, a read error and an empty block.
    if (!file.isOpen() || !file.next()) return false;
    // The length is that of the last read, so a short final block brings along no stale bytes.
    block.assign(reinterpret_cast<const char*>(file.record()), file.bytes());
    return !block.empty();
}

}  // namespace

// Holds no file of its own: it stands for file 31 and refers to the context's companionOpen_. It
// must therefore be destroyed before the context.
class StagingContext::Companion : public CompanionFile {
public:
    Companion(std::uint64_t size, bool& open) : size_(size), open_(open) { open_ = true; }
    ~Companion() override {
        OP_CLOSE(kClose, 31);
        open_ = false;
    }
    std::uint64_t size() const override { return size_; }
    bool readBlock(std::string& block) override { return nextBlock(TOC.file, block); }

private:
    std::uint64_t size_;
    bool& open_;
};

// The choices are copied, so later changes to them in the run are not seen here; counters, nextId
// and SourceFileSize are still read and written in the run itself.
StagingContext::StagingContext(ImportRun& run) : run_(run), typeName_(run.ImportTypeName.str()) {
    selection_.mail = run.MailMsg;
    selection_.forum = run.ForumMsg;
    selection_.newsgroup = run.NewsgroupMsg;
    selection_.filter = run.MsgFilter;
    selection_.allowReimport = run.AllowReimp;
    selection_.mailboxName = run.MailBoxName.str();
    selection_.targetKind = run.ImportTargetKind;
    selection_.targetDatabase = run.ImportTargetName.str();
    selection_.mailboxAddress = run.OwnerAddress.str();
}

StagingContext::~StagingContext() {
    closeSource();
    closeTable();
}

// The old source is closed first, so after a failed open there is no source and sourceName_ is
// empty. A size that cannot be found becomes 0 and does not fail the open.
bool StagingContext::openSource(const std::string& path) {
    closeSource();
    if (!openForeign(12, path)) return false;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    run_.SourceFileSize = ec ? 0 : size;
    sourceName_ = path;
    return true;
}

bool StagingContext::openTable(int number, const std::string& path) {
    closeTable();
    if (!openForeign(number, path)) return false;
    // Noted only after the open succeeded, so closeTable never closes a number that this context
    // did not open.
    table_ = number;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    run_.SourceFileSize = ec ? 0 : size;
    sourceName_ = path;
    return true;
}

void StagingContext::closeTable() {
    if (table_ != 0) OP_CLOSE(kCloseNow, table_);
    table_ = 0;
}

void StagingContext::closeSource() {
    if (DOS.file.isOpen()) OP_CLOSE(kCloseNow, 12);
    sourceName_.clear();
}

std::uint64_t StagingContext::sourceFileSize() const {
    return run_.SourceFileSize;
}

bool StagingContext::readBlock(std::string& block) {
    return nextBlock(DOS.file, block);
}

std::size_t StagingContext::readBlockTo(char* dest, std::string&) {
    // Straight from the driver's record into the window: no copy through a string.
    if (!DOS.file.isOpen() || !DOS.file.next()) return 0;
    // dest must have room for kBlockSize bytes; a longer record is cut to that. A result of 0
    // means no more data, whether from the end, an error or a closed file.
    const std::size_t n = std::min(DOS.file.bytes(), kBlockSize);
    std::memcpy(dest, DOS.file.record(), n);
    return n;
}

bool StagingContext::rewindSource() {
    return DOS.file.isOpen() && DOS.file.set();
}

ImportCounters& StagingContext::counters() {
    return run_.counters;
}

TargetDatabase StagingContext::dbQueue(const std::string& name, std::uint8_t type) {
    TargetDatabase answer;
    answer.type = type;
    // The result of DbQueue is dropped: the caller learns only what the call leaves in answer,
    // which goes in holding the type.
    DbQueue(run_, 5, name, &answer);
    return answer;
}

bool StagingContext::dbQueueHas(const std::string& name) {
    return DbQueue(run_, 6, name);
}

bool StagingContext::inSaveFile(std::uint32_t database, std::uint32_t msgNumber) {
    return InSaveFile(database, msgNumber);
}

std::uint8_t StagingContext::ownAddress(StagedMessage& message) {
    return OwnAddress(run_, 3, 0, message.sCisAdress, message.rCisAdress);
}

std::string StagingContext::pickNewsgroup(const std::string& groups) {
    // The length leaves out trailing blanks while the string goes in whole: "comp.lang" followed
    // by three blanks is passed with length 9.
    return PickNewsgroup(run_, clip(groups).size(), groups);
}

std::uint32_t& StagingContext::nextId() {
    return run_.nextId;
}

namespace {

// Appends the record in the buffer unless its key is there already; 2 passed over, 1 appended,
// 0 failed (told).
int appendNew(FileRecord& r, int key) {
    // The lookup uses the same buffer as the new record, so record and memo are saved first and
    // put back once the key proves to be free. On a duplicate the buffer is not restored.
    const std::string image = recordImage(r.file);
    const std::string memo = r.file.memo();
    if (r.file.get(key)) return 2;
    std::memcpy(r.file.record(), image.data(), image.size());
    r.file.memo() = memo;
    return UppDat(r.file, kOpAppend, kReport);
}

}  // namespace

bool StagingContext::stage(const StagedMessage& m) {
    NHR.file.clear();
    NHR.INTERNAL = m.internal;
    NHR.MSGNUMBER = m.msgNumber;
    NHR.REFNUMBER = m.refNumber;
    NHR.FOR_DESCRIPTION = m.forDescription;
    NHR.SECTIONNUMBER = m.sectionNumber;
    NHR.SEC_DESCRIPTION = m.secDescription;
    NHR.HEADING = m.heading;
    NHR.S_CISADRESS = m.sCisAdress;
    NHR.S_NAME = m.sName;
    NHR.R_CISADRESS = m.rCisAdress;
    NHR.R_NAME = m.rName;
    NHR.DUMMY = m.dummy;
    NHR.DATE = m.date;
    NHR.TIME = m.time;
    NHR.MAILTYPE = m.mailType;
    NHR.RECIPTYPE = m.recipType;
    NHR.MSGTEXT = m.msgText.substr(0, kTextSize);
    const int done = appendNew(NHR, NHR.MSGKEY);
    if (done == 0) return false;
    // A duplicate is no failure: the reader goes on. It does not move sinceFlush_ either, so only
    // appended messages bring the next flush nearer.
    if (done == 2) {
        ++run_.counters.skipped;
        return true;
    }
    ++run_.counters.converted;
    // The 400th appended message triggers the flush and the count restarts at 0. Ids and copies
    // are flushed along with the messages but not counted.
    if (++sinceFlush_ >= kFlushEvery) {
        for (DataFile* f : {&NHR.file, &TID.file, &CCT.file}) {
            // After the first failure no further flush is tried, so the user is told once; failed_
            // is never reset, and stream mode is still restored for the three files.
            if (!failed_ && !FlushStaging(*f, "Messages will not be imported!")) failed_ = true;
            f->stream();
        }
        sinceFlush_ = 0;
    }
    return !failed_;
}

bool StagingContext::stageId(const StagedId& id) {
    TID.file.clear();
    TID.IDSTRING = id.idString;
    TID.MSGNUMBER = id.msgNumber;
    // Both 1 and 2 count as success: an id already staged keeps its first record, and no counter
    // changes.
    return appendNew(TID, TID.IDKEY) != 0;
}

bool StagingContext::stageCopy(const StagedCopy& copy) {
    CCT.file.clear();
    CCT.MAILID = copy.mailId;
    CCT.R_NAME = copy.rName;
    CCT.R_CISADRESS = copy.rCisAdress;
    CCT.RECIPTYPE = copy.recipType;
    return appendNew(CCT, CCT.IdKey) != 0;
}

std::unique_ptr<CompanionFile> StagingContext::openCompanion(const std::string& name) {
    // File 31 is shared, and opening it again would close it under the companion still reading it.
    if (companionOpen_) return nullptr;
    const std::string path = findIgnoringCase(name);
    if (!openForeign(31, path)) return nullptr;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // The constructor raises companionOpen_ and the destructor lowers it, so the caller frees file
    // 31 by letting go of the object.
    return std::make_unique<Companion>(ec ? 0 : size, companionOpen_);
}

}  // namespace qv
