// The import engine and its window (see importit.h).
#include "import/importit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/settings.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/diskspace.h"
#include "import/enginewindow.h"
#include "import/importrun.h"
#include "import/readercontextimpl.h"
#include "import/sourceformats.h"
#include "import/stagedimport.h"
#include "import/staging.h"
#include "import/targets.h"
#include "import/taskrun.h"
#include "readers/capture.h"
#include "readers/framework.h"
#include "readers/xbasereaders.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr const char* kGroup = "ImportGroup";
constexpr const char* kHelpTopic = "~Importing_Mail_and_Messages";
constexpr int kPlaceSlot = 17;
// Range of the bar from open() until a step knows a real total and calls setUpProgress() again:
// the bytes of all files, the size of one file, or the record count of a table.
constexpr double kPlaceholderTotal = 32767;
// roomToGoOn() compares the free bytes with this limit: 5,000,000 free bytes still pass in
// silence, 4,999,999 do not.
constexpr std::uint64_t kLowSpace = 5'000'000;

constexpr const char* kPreImport = "Pre-import message conversion";
constexpr const char* kImporting = "Importing messages";

constexpr const char* kLowTempSpace =
    "This may be too little for the temporary importfile. Running out of diskspace may corrupt "
    "the currently accessed data file(s).Press OK if you want to continue and Cancel if you want "
    "to abort the import!";
constexpr const char* kLowDataSpace =
    "This may be too little to allow import. Running out of diskspace may corrupt the currently "
    "accessed data file(s).Press OK if you want to continue and Cancel if you want to abort the "
    "import!";
constexpr const char* kQuitQuestion =
    "Stopping at this stage will cause message counts \r\nper section, thread and person to be "
    "incorrect.\r\nIf you do quit, please run the Count Messages process to correct the numbers! "
    "Are you sure you want to quit?";

// True for DoTask 2 alone. Other nonzero values still give the window its scheduled title, but it
// is shown and can beep like an interactive one.
bool unattended() {
    return Mem.DoTask == 2;
}

void beep() {
    if (!unattended() && QCoreApplication::instance() != nullptr) QApplication::beep();
}

// The width is taken from the font the field has here, before the constructor sets the one from
// the settings: with an average character of 7 pixels, 8 characters give 7 * 8 + 12 = 68. It is a
// minimum that the layout may exceed. Without focus the field stays out of the tab order, which
// leaves the keyboard to the Abort button.
QLineEdit* valueField(QWidget* parent, const char* name, int characters) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    const int width = field->fontMetrics().averageCharWidth() * characters + 12;
    field->setMinimumWidth(width);
    return field;
}

// The status line of the importing phase's stages, as each is entered.
const char* jobStatus(int stage, bool allowReimport) {
    switch (stage) {
        case StagedImport::kNextTargetDb:
        case StagedImport::kRecords:
            return kImporting;
        case StagedImport::kCopies:
            return "Adding InBox CarbonCopies";
        case StagedImport::kPersonCounts:
            return "Counting messages per person";
        case StagedImport::kThreadCounts:
            return "Counting messages per thread";
        case StagedImport::kSectionCounts:
            return "Counting messages per section";
        case StagedImport::kSaveFile:
            // A null answer makes importStep() leave the status line as it is, so with reimport
            // allowed the text of the stage before stays up.
            return allowReimport ? nullptr : "Building SaveFile Index!";
        default:
            return nullptr;
    }
}

}  // namespace

// One engine runs at a time: when one is registered it is asked to come forward, false is
// returned, and the run handed in is destroyed with the parameter. True means only that a window
// was requested; open() can still give up when it fails to register.
bool StartImportIt(std::unique_ptr<ImportRun> run) {
    if (const int id = TmGetId(kImportItName); id != 0) {
        post(id, kRestoreEvent);
        return false;
    }
    if (!run) return false;
    // The procedure is copied around; the run goes with the one window that opens.
    auto holder = std::make_shared<std::unique_ptr<ImportRun>>(std::move(run));
    startWindow([holder] {
        if (*holder) (new ImportIt(std::move(*holder)))->open();
    });
    return true;
}

ImportIt::ImportIt(std::unique_ptr<ImportRun> run) : run_(std::move(run)) {
    setObjectName("IMPORTIT");
    // StartImportIt() keeps no pointer to the window it creates with new, so closing is what
    // deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    windowContext_.setWindow(this);
    windowContext_.onUserEvent = [this](int event) {
        if (event == kImportCloseEvent) closingPath();
    };
    windowContext_.onCloseRequest = [this] { closingPath(); };
    // A scheduled run stays hidden: the restore event must not show it.
    windowContext_.restoreOnEvent = Mem.DoTask == 0;
    setWindowTitle(toDisplay(Mem.DoTask != 0 ? "Scheduled import" : " Import Wizard"));
    setWindowIcon(themedIcon("document-import", QStyle::SP_DialogOpenButton));

    sourcePrompt_ = new QLabel(toDisplay(" Converting from: "), this);
    targetPrompt_ = new QLabel(toDisplay(" Converting to: "), this);
    source_ = valueField(this, "SourceLabel", 60);
    target_ = valueField(this, "TargetLabel", 40);
    // The order of these texts and names is the order of the values in showCounters(): existing,
    // skipped, converted, imported. Indexes 0 and 3 belong to the importing phase and are greyed
    // until nextSourceFile() enables them, so a reordering has to be made in all these places.
    const char* counterTexts[] = {"Existing messages in database:", "Messages skipped:",
                                  "Messages converted:", "New messages imported:"};
    const char* counterNames[] = {"ExistingCount", "SkippedCount", "ConvertedCount", "NewCount"};
    for (int i = 0; i < 4; ++i) {
        counterLabels_.push_back(new QLabel(toDisplay(counterTexts[i]), this));
        counters_.push_back(valueField(this, counterNames[i], 8));
        counters_.back()->setAlignment(Qt::AlignRight);
        counters_.back()->setMaximumWidth(counters_.back()->minimumWidth());
    }
    heading_ = new QLabel(this);
    heading_->setObjectName("Heading");
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    status_ = new QLabel(toDisplay("Import preparations"), this);
    status_->setObjectName("StatusLine");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("Progress");
    progress_->setTextVisible(false);
    abort_ = new QPushButton(toDisplay("Abort"), this);
    abort_->setObjectName("AbortButton");
    connect(abort_, &QPushButton::clicked, this, &ImportIt::cancel);

    // The six value fields take the entry-field font and the colour of read-only fields.
    std::int32_t size = 0;
    std::string font;
    Konfig(8, 35, size, font);
    const QFont valueFont(platformFontFamily(std::string(clip(font))), size > 0 ? size : 8);
    QPalette palette = source_->palette();
    const std::int32_t colour = KonfigValue(23);
    if (colour >= 0) palette.setColor(QPalette::Base, QColor::fromRgb(colourToRgb(colour)));
    for (QLineEdit* f :
         {source_, target_, counters_[0], counters_[1], counters_[2], counters_[3]}) {
        f->setFont(valueFont);
        f->setPalette(palette);
    }

    auto* labels = new QGridLayout;
    labels->addWidget(sourcePrompt_, 0, 0);
    labels->addWidget(source_, 0, 1, 1, 3);
    labels->addWidget(targetPrompt_, 1, 0);
    labels->addWidget(target_, 1, 1, 1, 3);
    // The right-hand counters keep to the right edge of the fields above them, as at the
    // window's own size; any width beyond that goes to the last column.
    for (int i = 0; i < 4; ++i) {
        // Two label and value pairs to a row: counter 1 goes to row 2, columns 2 and 3, and
        // counter 2 to row 3, columns 0 and 1.
        labels->addWidget(counterLabels_[i], 2 + i / 2, (i % 2) * 2);
        labels->addWidget(counters_[i], 2 + i / 2, (i % 2) * 2 + 1,
                          i % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
    labels->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(abort_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(labels);
    layout->addSpacing(6);
    layout->addWidget(heading_, 0, Qt::AlignHCenter);
    layout->addWidget(status_, 0, Qt::AlignHCenter);
    layout->addWidget(progress_);
    layout->addLayout(buttons);
    // The window may take the Import Wizard's larger place: the room left over goes below.
    layout->addStretch(1);

    timer_.setInterval(0);  // one batch per turn of the event loop, never a pause between
    connect(&timer_, &QTimer::timeout, this, &ImportIt::tick);
}

// closeDown() and a refused registration both set closedDown_, so after either of them nothing is
// released a second time here.
ImportIt::~ImportIt() {
    if (!closedDown_) {
        // Destroyed without its close-down (the program ends): nothing may stay half done.
        timer_.stop();
        job_.reset();
        closeText();
        context_.reset();
        reader_.reset();
        closeTable();
        if (run_) CloseRun(*run_);
    }
}

// Without a job no import step has run, and the answer is 2. The job holds any other outcome, so
// closeDown() has to ask before it resets job_.
std::uint8_t ImportIt::result() const {
    return job_ ? job_->result() : 2;
}

void ImportIt::open() {
    // The caller passes the NavCIS version in GlobalRequest. It is taken over at once and the
    // global is cleared, so that the number is not left there as a request; readRecord() uses the
    // copy much later.
    navcisVersion_ = GlobalRequest;
    GlobalRequest = 0;
    run_->SourceLabel = "";
    run_->TargetLabel = "Temporary File";
    run_->counters = {};
    startDate_ = today();
    startTime_ = clock();
    showTime_ = KonfigValue(32);
    // At least 1 for both sizes: the reading loops do nothing for a batch of 0, so the file would
    // never reach its end while the timer kept firing.
    batchSize_ = std::max<std::int32_t>(1, SpeedVal(3, 30));
    readerBatch_ = std::max<std::int32_t>(1, SpeedVal(3, 31));
    StartStop(1, 2);

    heading_->setText(
        toDisplay(std::string(clip(run_->ImportTypeName.view())) + " Import Processing"));
    for (int i : {0, 3}) {
        counterLabels_[i]->setEnabled(false);
        counters_[i]->setEnabled(false);
    }
    showCounters();
    stage_ = kStart;
    setUpProgress(kPlaceholderTotal);

    if (!unattended()) {
        QWidget* carrier = openChildWindow(this);
        RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
        // The place is shared with the Import Wizard, whose size is not this one's.
        keepWholeSize(carrier);
        carrier->show();
        abort_->setFocus();
        restoreCursor();
    }
    // A window whose registration fails sets closedDown_ before it closes. That lets closeEvent()
    // accept the close, and neither CloseRun() nor SaveWindowPlace() is called for a run that
    // never started.
    registered_ = TmCreate(&windowContext_, kImportItName, kGroup) != 0;
    if (!registered_) {
        // Another engine runs: this one never touched anything.
        closedDown_ = true;
        run_.reset();
        placeCarrier(this)->close();
        return;
    }
    status_->setText(toDisplay(kPreImport));
    timer_.start();
}

void ImportIt::setStage(int stage, const char* status) {
    stage_ = stage;
    if (status != nullptr) status_->setText(toDisplay(status));
}

// Drives the whole import as a state machine, one step per timer event, so that painting and the
// Abort button get their turn between steps. Reading goes from kStart to kNextDirectory, then
// alternates between kNextFile and kRead until the directories are used up. After that stage_
// holds the stages of StagedImport, which fall to the default branch, and kEnd finishes. Both sets
// of stages share this one number, so their values must stay distinct.
void ImportIt::tick() {
    // A box shown by a step turns the event loop: the next step waits for this one.
    if (inStep_ || closedDown_) return;
    inStep_ = true;
    switch (stage_) {
        case kStart:
            importStart();
            break;
        case kNextDirectory:
            nextSourceFile();
            break;
        case kNextFile:
            openSource();
            break;
        case kRead:
            readBatch();
            break;
        case kEnd:
            endOfRun();
            break;
        default:
            importStep();
            break;
    }
    inStep_ = false;
}

// Answers true when the import must not go on. It also sets format_, which the later steps use
// without a test, so it has to run before them. An unknown format name and a known format without
// a reader get different messages.
bool ImportIt::refuseFormat() {
    format_ = FindSourceFormat(run_->ImportTypeName.view());
    if (format_ != nullptr && HasSourceReader(format_->name)) return false;
    const std::string name(clip(run_->ImportTypeName.view()));
    showMessage(format_ == nullptr
                    ? "\"" + name + "\" is not an import format!\r\nImport will not proceed!"
                    : "Files of the format " + name +
                          " cannot be imported by this version of QuelVane!\r\nImport will not "
                          "proceed!",
                "Warning!", Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
    return true;
}

void ImportIt::importStart() {
    if (refuseFormat() || !ControlLock(*run_, 1)) return fatal();
    DbQueue(*run_, 2);
    if (!TempFiles(24)) return fatal();
    context_ = std::make_unique<StagingContext>(*run_);
    run_->SourceFileSize = 0;
    bytesBefore_ = 0;
    directories_.clear();
    files_.clear();
    const std::string dir(clip(run_->ImportDir.view()));
    // Method 0 imports a directory tree: only directories are queued here, and nextSourceFile()
    // lists the files of each when its turn comes. Method 1 takes the files of one directory that
    // match the masks, and the others take the file list as given; both fill files_ now, so their
    // single directory row only supplies the path.
    switch (run_->SelMethod) {
        case 0: {
            directories_.push_back({dir, true});
            std::int64_t total = 0;
            ScanDirTree(dir, run_->ImportMasks.str(), directories_, total);
            totalBytes_ = static_cast<double>(total);
            break;
        }
        case 1: {
            directories_.push_back({dir, false});
            const ScanResult scan =
                ScanDirectory(dir, run_->ImportMasks.str(), run_->ImportFileList);
            totalBytes_ =
                scan.found ? static_cast<double>(FillFileQueue(dir, run_->ImportFileList, files_))
                           : 0;
            break;
        }
        default:
            directories_.push_back({dir, false});
            totalBytes_ = static_cast<double>(FillFileQueue(dir, run_->ImportFileList, files_));
            break;
    }
    // Formats that measure all bytes get one bar for the whole run. The others keep the
    // placeholder until a file or table sets its own total.
    if (format_->progress == SourceProgress::TotalBytes) setUpProgress(totalBytes_);
    setStage(kNextDirectory);
}

void ImportIt::nextSourceFile() {
    if (!directories_.empty()) {
        const DirectoryRow row = directories_.front();
        directories_.erase(directories_.begin());
        run_->ImportDir = row.path;
        // For a tree, files_ holds the files of one directory at a time, because openSource()
        // joins each name to the current ImportDir. The other methods already have their files
        // queued, and a second scan would add them twice.
        if (run_->SelMethod == 0) {
            const ScanResult scan =
                ScanDirectory(row.path, run_->ImportMasks.str(), run_->ImportFileList);
            if (!scan.found) return;  // the next event takes the next directory
            FillFileQueue(row.path, run_->ImportFileList, files_);
        }
        setStage(kNextFile);
        return;
    }

    // Every file is read: the staged messages are keyed and go into their databases.
    progressTo(maximum_);
    status_->setText(toDisplay("Building Temporary File Index!"));
    reader_.reset();
    closeText();
    closeTable();
    context_.reset();
    // Going to kEnd from here, as after the space check below, passes over every import stage: the
    // messages read so far stay out of the databases, and endOfRun() reports that there was
    // nothing to import.
    if (!ControlLock(*run_, 2)) return setStage(kEnd);
    std::error_code ec;
    const std::uintmax_t staged = std::filesystem::file_size(NHR.file.name(), ec);
    // The size of the staged file is the space asked for in the folder of Mem.FileDir. When the
    // size cannot be read, 0 is passed instead.
    if (CheckSpace(ec ? 0 : staged, std::string(clip(Mem.FileDir.view()))) != 0)
        return setStage(kEnd);

    sourcePrompt_->setText(toDisplay(" Importing from: "));
    targetPrompt_->setText(toDisplay(" Importing to: "));
    run_->SourceLabel = "Temporary File";
    for (int i : {0, 3}) {
        counterLabels_[i]->setEnabled(true);
        counters_[i]->setEnabled(true);
    }
    // A false answer means that nothing was staged. Otherwise the bar is set to the number of
    // staged records, and the stage changes to the first one of StagedImport, which tick() hands
    // to importStep().
    if (!DbQueue(*run_, 4)) {
        showMessage("No messages found in selected file(s)!\r\nImport unsuccessful!", "Warning!",
                    Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
        setStage(kEnd, kImporting);
    } else {
        setUpProgress(static_cast<double>(NHR.file.records()));
        setStage(StagedImport::kNextTargetDb, kImporting);
    }
    showCounters();
}

void ImportIt::openSource() {
    if (files_.empty()) return setStage(kNextDirectory);
    const SourceFileRow file = files_.front();
    files_.erase(files_.begin());
    // Adds the size of the file before this one; importStart() set it to 0 for the first. With
    // files of 100, 250 and 40 bytes, bytesBefore_ is 0, then 100, then 350. A skipped file counts
    // too, as its size is stored before the tests below, so the bar over all bytes still reaches
    // its end.
    bytesBefore_ += static_cast<double>(run_->SourceFileSize);
    const std::string path = joinPath(std::string(clip(run_->ImportDir.view())), file.name);
    run_->SourceLabel = path;
    run_->SourceFileSize = static_cast<std::uint64_t>(file.size);
    showCounters();
    // A file that is skipped here or further down leaves stage_ at kNextFile, so the next timer
    // event simply takes the next file from the queue.
    if (!DOSFunc(5, path)) {
        showMessage("The file " + path + " does not exist and will be skipped!", " Import Error ",
                    Icon::Information, kButtonOk, kButtonOk, Silence::Unattended);
        return;
    }
    if (format_->driver == SourceDriver::Text) return openText(path);
    if (format_->driver == SourceDriver::XBase) return openTable(path);
    if (!context_->openSource(path)) {
        showMessage(path + " cannot be opened\r\n" + std::string(clip(DOS.file.errorText())) +
                        "\r\n" + "This file will be skipped!",
                    "Warning!", Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
        return;
    }
    if (format_->progress == SourceProgress::PerFile)
        setUpProgress(static_cast<double>(run_->SourceFileSize));
    reader_ = MakeBlockReader(format_->name, *context_);
    readerStatus_ = kStatusStart;
    position_ = 0;
    // This first call lets the reader look at the start of the file. Its answer counts as a
    // refusal only for formats that set refusesForeign; for the others it is ignored and the file
    // is read.
    const bool refused = reader_->read(readerStatus_, position_);
    if (format_->refusesForeign && refused) {
        reader_.reset();
        context_->closeSource();
        showMessage(path + " is not a " + std::string(format_->name) +
                        " file!\r\nThis file will be skipped!",
                    "Warning!", Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
        return;
    }
    readerStatus_ = format_->twoPasses ? kStatusFirstPass : kStatusConvert;
    if (format_->twoPasses) status_->setText(toDisplay("Pre-import first pass"));
    setStage(kRead);
}

// Which reader is at work shows from textReader_ and table_, not from the format. Both must
// therefore be cleared when their file ends, or the batches of a later file would go to the wrong
// reader.
void ImportIt::readBatch() {
    if (textReader_) return readText();
    if (table_ != 0) return readTable();
    bool done = false;
    if (readerStatus_ == kStatusFirstPass) {
        // The first pass ends with the file's start again: the conversion follows.
        if (reader_->read(readerStatus_, position_)) {
            readerStatus_ = kStatusConvert;
            status_->setText(toDisplay(kPreImport));
        }
    } else {
        for (int i = 0; i < readerBatch_ && !done; ++i) {
            readerStatus_ = kStatusConvert;
            done = reader_->read(readerStatus_, position_);
        }
    }
    if (context_->failed()) return fatal();
    // With TotalBytes the bar runs on from file to file: with 100,000 bytes in earlier files,
    // position 50,000 and divisor 10 it stands at 15,000. Otherwise only the position in the
    // current file counts.
    progressTo(format_->progress == SourceProgress::TotalBytes
                   ? (bytesBefore_ + position_) / divisor_
                   : position_ / divisor_);
    showCounters();
    if (done) {
        reader_.reset();
        context_->closeSource();
        // A file that is read whole in one call is checked after it, as others are per batch.
        const bool room =
            !format_->wholeFile || roomToGoOn(std::string(clip(Mem.TempDir.view())), kLowTempSpace);
        // Without room the run goes straight to kEnd: the remaining files are not read, and what
        // is already staged is not imported.
        return setStage(room ? kNextFile : kEnd);
    }
    if (!roomToGoOn(std::string(clip(Mem.TempDir.view())), kLowTempSpace)) setStage(kEnd);
}

void ImportIt::openText(const std::string& path) {
    closeText();
    TextFileName = path;
    ASC.file.setName(TextFileName.str());
    // Read only: the capture program's file is never written. The driver enforces no sharing
    // on files that are not ours.
    if (!ASC.file.open(Access::ReadOnlyShared)) {
        showMessage(path + " cannot be opened\r\n" + std::string(clip(ASC.file.errorText())) +
                        "\r\n" + "This file will be skipped!",
                    "Warning!", Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
        return;
    }
    ASC.file.send("QUICKSCAN=ON");
    textLines_ = std::make_unique<AsciiLines>();
    textReader_ = MakeTextReader(format_->name, *context_, *textLines_);
    readerStatus_ = kStatusStart;
    textReader_->read(readerStatus_, 0);
    // The kind is decided from the content of the file, and 0 means that it was not recognised.
    // The check reads lines, so the file must be rewound before the conversion, or its first
    // messages would be missed; a failed rewind is treated like an unknown file.
    readerKind_ = CheckAsciiKind(format_->name, *textLines_, run_->ImportTargetKind);
    if (readerKind_ == 0 || !textLines_->rewind()) {
        closeText();
        showMessage("Not a Forum message or mail file!\r\nMessages will not be imported!",
                    "Warning!", Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
        return;
    }
    readerStatus_ = kStatusConvert;
    setStage(kRead);
}

void ImportIt::readText() {
    readerStatus_ = kStatusConvert;
    const bool done = textReader_->read(readerStatus_, readerKind_);
    if (context_->failed()) return fatal();
    showCounters();
    if (done) {
        closeText();
        return setStage(kNextFile);
    }
    if (!roomToGoOn(std::string(clip(Mem.TempDir.view())), kLowTempSpace)) setStage(kEnd);
}

// The reader goes first because it was made with a reference to the line source. Calling this with
// no text file open does nothing, so every closing path may use it.
void ImportIt::closeText() {
    textReader_.reset();
    textLines_.reset();
    if (ASC.file.isOpen()) ASC.file.close();
}

void ImportIt::openTable(const std::string& path) {
    closeTable();
    const int number = XBaseTableNumber(format_->name, run_->ImportTargetKind);
    DataFile& table = *fileEntry(number)->file;
    if (!context_->openTable(number, path)) {
        showMessage(path + " cannot be opened\r\n" + std::string(clip(table.errorText())) + "\r\n" +
                        "This file will be skipped!",
                    "Warning!", Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
        return;
    }
    // Set only after the table has opened. After a failure it stays 0, so readBatch() does not
    // take a table to be open, and the stage still leads to the next file.
    table_ = number;
    tableRecords_ = table.records();
    recordCounter_ = 0;
    BadRecordGuard(0);
    if (!lineQueue_) lineQueue_ = std::make_unique<LineQueue>();
    setUpProgress(static_cast<double>(tableRecords_));
    table.set();
    setStage(kRead);
}

void ImportIt::readTable() {
    DataFile& table = *fileEntry(table_)->file;
    const bool cisComm = clip(format_->name) == "CISCOMM";
    bool done = false;
    // Every record read counts towards the batch, so that a run of deleted or bad records
    // cannot hold the window up either.
    for (int batch = 0; batch < batchSize_ && !done; ++batch) {
        if (table.next()) {
            progressStep();
            ++recordCounter_;
            readRecord();
            continue;
        }
        // A failed next() does not tell the end of the table from a record that cannot be read, so
        // the end is decided by the count. In a table of 10 records whose fourth is deleted, the
        // counter goes from 3 to 4 in the next branch and reading goes on until it stands at 10.
        // Each branch that continues must therefore raise recordCounter_, or the loop would not
        // end.
        if (recordCounter_ >= tableRecords_) {
            done = true;
        } else if (table.errorCode() == err::kRecordNotFound) {
            // A deleted record holds no message of the file: passed over, and counted.
            progressStep();
            ++recordCounter_;
            ++run_->counters.skipped;
        } else {
            // A record that cannot be read is a message the file loses: counted, so that the
            // user sees it. The fifth of a NavCIS or OUI table stops it.
            progressStep();
            ++recordCounter_;
            ++run_->counters.skipped;
            // Only unreadable records reach the guard; deleted ones are handled above. CISCOMM
            // tables have no such limit and are read to their end.
            if (!cisComm) done = !BadRecordGuard(1);
        }
    }
    if (context_->failed()) return fatal();
    showCounters();
    if (done) {
        closeTable();
        return setStage(kNextFile);
    }
    if (!roomToGoOn(std::string(clip(Mem.TempDir.view())), kLowTempSpace)) setStage(kEnd);
}

void ImportIt::readRecord() {
    const std::string_view name = clip(format_->name);
    if (name == "CISCOMM") {
        ReadCISCOM(*context_);
    } else if (name == "OUI") {
        ReadOUI(*context_, *lineQueue_);
    } else {
        // The wizard hands the version over; a run started without it goes by the format.
        std::int32_t version = navcisVersion_;
        if (version != kNavCIS16 && version != kNavCIS17)
            version = name == "NavCIS 1.6x" ? kNavCIS16 : kNavCIS17;
        ReadNavCIS(version, *context_);
    }
}

// Mode 0 starts the count for a new table; any other mode counts one bad record and answers
// whether to go on. Four are accepted; the fifth shows the message and answers false, which makes
// readTable() close the table and move to the next file.
bool ImportIt::BadRecordGuard(int mode) {
    if (mode == 0) {
        badRecords_ = 0;
        return true;
    }
    if (++badRecords_ <= 4) return true;
    const bool oui = clip(format_->name) == "OUI";
    const char* program = oui ? "OUI" : "NavCIS";
    // Whole percent, rounded down: 50 of 200 records give 25, and 2 of 3 give 66. The test keeps
    // an empty table from dividing by zero.
    const std::int64_t percent = tableRecords_ > 0 ? recordCounter_ * 100 / tableRecords_ : 0;
    const DataFile& table = *fileEntry(table_)->file;
    showMessage("QuelVane has processed " + std::to_string(percent) + " % of this " + program +
                    " file and have encountered 5 bad records! They are probably deleted "
                    "records that are still retained in the file. To ensure data integrity this "
                    "file will be skipped! \r\n\r\nTo physically remove deleted records from "
                    "your " +
                    program + " file, always use the EXIT and PACK option when closing your " +
                    program + " session after records have been purged!",
                table.errorText(), Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
    return false;
}

// The context closes the table it opened, so callers that still have one call this before they
// reset context_. Without a context only the number is cleared.
void ImportIt::closeTable() {
    if (table_ == 0) return;
    if (context_) context_->closeTable();
    table_ = 0;
}

// Runs one batch of the import proper. The job is created on the first call and keeps its own
// stage; the stages before and after the step are compared to choose the bar, the status text and
// the counters to refresh, and stage_ then follows the job.
void ImportIt::importStep() {
    if (!job_) job_ = std::make_unique<StagedImport>(*run_, startDate_, startTime_);
    // Set before the first batch of records is stored, so that from then on cancel() asks before
    // it stops.
    if (job_->stage() == StagedImport::kRecords) importBegun_ = true;
    const int before = job_->stage();
    const std::uint32_t unitsBefore = job_->unitsHandled();
    const StagedImport::Step step = job_->step(batchSize_);
    if (step == StagedImport::Step::failed) {
        showCounters();  // without the messages that were rolled back
        return fatal();
    }
    if (before == StagedImport::kRecords || before == StagedImport::kCopies) {
        const std::uint32_t units = job_->unitsHandled();
        // The bar advances once per unit handled: a step that takes the job from 40 to 65 units
        // moves it 25 times. Only records and copies are counted this way.
        for (std::uint32_t u = unitsBefore; u < units; ++u) progressStep();
    }
    const int now = job_->stage();
    if (now != before) {
        if (now == StagedImport::kCopies) setUpProgress(static_cast<double>(CCT.file.records()));
        if (const char* status = jobStatus(now, run_->AllowReimp))
            status_->setText(toDisplay(status));
    }
    // The counters every hundred imported messages and at every change of stage.
    if (run_->counters.imported - shownAt_ >= 100 || now != before ||
        before != StagedImport::kRecords)
        showCounters();
    if (step == StagedImport::Step::done) return setStage(kEnd);
    stage_ = now;
    // After each batch of records that did not finish the database.
    if (before == StagedImport::kRecords && now == StagedImport::kRecords &&
        !roomToGoOn(std::string(clip(Mem.FileDir.view())), kLowDataSpace)) {
        // The messages imported so far get their counts and save-file entries; the rest stay
        // unimported.
        job_->stopAfterThisDatabase();
    }
}

void ImportIt::endOfRun() {
    // Taken before any message is shown, so the time the user leaves the box open is not part of
    // it. closeDown() measures only while the value is still negative.
    if (elapsed_ < 0) elapsed_ = StartStop(2, 2);
    status_->setText(toDisplay(run_->counters.imported != 0 ? "The import process has finished!"
                                                            : "No messages to import!"));
    showCounters();
    timer_.stop();
    // Setting 0 closes the window at once and 1 shows the time first. Any other value leaves the
    // finished window open with its timer stopped.
    if (showTime_ != 0 && showTime_ != 1) return;  // the user closes the window
    if (showTime_ == 1) {
        // The import is complete, so an Abort from here on no longer needs the question about
        // wrong message counts.
        importBegun_ = false;
        beep();
        showMessage("The time for completion was: " + std::to_string(elapsed_) + " seconds",
                    " Import Processing ", Icon::Information, kButtonOk, kButtonOk,
                    Silence::Unattended);
    }
    closeWizard();
    // This runs inside tick(), so the close-down waits for the next turn of the event loop, when
    // the step has returned.
    QTimer::singleShot(0, this, &ImportIt::closeDown);
}

// A disk whose free space cannot be read counts as having room. An unattended run stops on low
// space without asking. The answer is not remembered: after "OK" the question comes again at the
// next check while space stays low.
bool ImportIt::roomToGoOn(const std::string& folder, const char* text) {
    std::uint64_t freeBytes = 0, totalBytes = 0;
    if (!DiskFree(freeBytes, totalBytes, folder) || freeBytes >= kLowSpace) return true;
    if (unattended()) return false;
    beep();
    const unsigned answer = showMessage(
        "You have only " + FreeBytesText(freeBytes) + " bytes free on disk " + folder + " " + text,
        "Warning", Icon::Warning, kButtonOk | kButtonAbort, kButtonAbort);
    return answer == kButtonOk;
}

void ImportIt::cancel() {
    if (closedDown_) return;
    if (importBegun_) {
        // The question turns the event loop, and inStep_ does not hold tick() back here because
        // cancel() is not a step. A running timer would go on importing behind the box.
        timer_.stop();
        const unsigned answer = showMessage(kQuitQuestion, "Import process interrupted",
                                            Icon::Question, kButtonYes | kButtonNo, kButtonNo);
        if (answer != kButtonYes) {
            // In kEnd the timer was stopped for good; starting it again would run endOfRun() a
            // second time.
            if (stage_ != kEnd) timer_.start();
            return;
        }
    }
    timer_.stop();
    // The run was stopped while reading: the reader, the open source and the context are let go
    // before CancelReading() works on the run they used.
    if (run_->holdsCounter()) {
        reader_.reset();
        closeText();
        closeTable();
        context_.reset();
        CancelReading(*run_);
    }
    if (job_) {
        job_->cancel();
        showCounters();
    }
    post(windowContext_.id(), kImportCloseEvent);
}

// The way out for Abort, the window's close button and a close request. An unattended run that
// ends here with result 2 sets DoTask to 6, so closeDown(), which tests for 2, does not call
// SetBatchResult(). The close-down is put off so that the event handler calling this can return
// first.
void ImportIt::closingPath() {
    if (closedDown_) return;
    timer_.stop();
    if (unattended() && result() == 2) Mem.DoTask = 6;
    notifyWizard();
    QTimer::singleShot(0, this, &ImportIt::closeDown);
}

// Closes down at once, which resets run_, context_ and the job. A step must therefore return right
// after calling this, and anything still to be shown, such as the counters in importStep(), has to
// come before it.
void ImportIt::fatal() {
    timer_.stop();
    notifyWizard();
    closeDown();
}

void ImportIt::notifyWizard() {
    if (const int id = TmGetId(kImportWizardName); id != 0) post(id, kImportStoppedEvent);
}

void ImportIt::closeWizard() {
    const int id = TmGetId(kImportWizardName);
    WindowContext* wizard = id != 0 ? TmContext(id) : nullptr;
    if (wizard == nullptr || wizard->window() == nullptr) return;
    // The wizard can be gone by the time the delayed call runs; the guarded pointer is then null
    // and nothing is closed.
    QPointer<QWidget> carrier = placeCarrier(wizard->window());
    QTimer::singleShot(0, carrier, [carrier] {
        if (carrier) carrier->close();
    });
}

void ImportIt::closeDown() {
    if (closedDown_) return;
    // Set first: it stops a second close-down, holds back further steps and lets closeEvent()
    // accept the close at the end. The order below matters too: the job is cancelled before its
    // result is read, the result is read before the job goes, and the objects built on the run are
    // released before CloseRun() and the reset of run_.
    closedDown_ = true;
    timer_.stop();
    if (elapsed_ < 0) elapsed_ = StartStop(2, 2);
    if (job_) job_->cancel();
    const std::uint8_t outcome = result();
    if (registered_) TmDestroy(kImportItName);
    registered_ = false;
    job_.reset();
    reader_.reset();
    closeText();
    closeTable();
    context_.reset();
    CloseRun(*run_);
    run_.reset();
    if (Mem.DoTask == 2) SetBatchResult(outcome, elapsed_);
    // A window that was never shown or is minimised has no useful place, so the stored one is
    // kept.
    if (isVisible() && !isMinimized()) SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
    placeCarrier(this)->close();
}

void ImportIt::setUpProgress(double total) {
    progressTotal_ = total;
    CalcMax(divisor_, maximum_, total);
    // progressStep() and readBatch() divide by this, so a total too small for CalcMax() to give a
    // divisor must not leave 0.
    if (divisor_ < 1) divisor_ = 1;
    progress_->setRange(0, maximum_);
    progress_->setValue(0);
    progressPosition_ = 0;
    stepsSinceRedraw_ = 0;
}

void ImportIt::progressTo(double value) {
    // QProgressBar ignores a value outside its range, so one above the maximum is cut down to it;
    // otherwise the bar would stay where it was.
    progress_->setValue(static_cast<int>(std::min<double>(value, maximum_)));
}

void ImportIt::progressStep() {
    progressPosition_ += 1.0 / divisor_;
    // Redraws about a hundred times per total, however many steps there are. With a total of 1000
    // the limit is 10 and every eleventh step redraws; with 50 it is 0.5 and each step does. The
    // position itself advances on every step, so none is lost.
    if (++stepsSinceRedraw_ > progressTotal_ / 100) {
        stepsSinceRedraw_ = 0;
        progressTo(progressPosition_);
    }
}

void ImportIt::showCounters() {
    const ImportCounters& c = run_->counters;
    const std::uint32_t values[] = {c.existing, c.skipped, c.converted, c.imported};
    for (int i = 0; i < 4; ++i) counters_[i]->setText(QString::number(values[i]));
    showValue(source_, run_->SourceLabel.view());
    showValue(target_, run_->TargetLabel.view());
    // importStep() compares with this to show the counters again after another hundred imported
    // messages.
    shownAt_ = c.imported;
}

bool ImportIt::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

void ImportIt::closeEvent(QCloseEvent* e) {
    if (closedDown_) {
        QWidget::closeEvent(e);
        return;
    }
    // The first attempt to close is refused and starts closingPath(). closeDown() releases
    // everything, sets closedDown_ and closes again, and that second close passes the test above.
    e->ignore();
    closingPath();
}

}  // namespace qv
