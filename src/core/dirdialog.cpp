// The directory dialog (see dirdialog.h).
#include "core/dirdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <set>

#include "core/filesystem.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The constructor restores the window place from this slot and done() saves it there, so both must
// keep using the same value.
constexpr int kPlaceSlot = 18;
constexpr int kListFontItem = 33;
constexpr int kEntryFontItem = 35;
constexpr int kWindowColourItem = 23;
// Limits only the preview in the selection field. The list handed to the caller is built
// separately in select() and is not cut.
constexpr std::size_t kShownSelectionWidth = 100;
// Rows keep their full path here as raw bytes. The visible text is decoded and has a leading
// space, so it cannot serve as a path.
constexpr int kPathRole = Qt::UserRole;

// Icons of the tree: the drive types less 1, then the open and the closed folder.
enum TreeIcon {
    // Starts at 1 because callers pass a mount's type less 1: type 3 gives 2, kFixedIcon, and type
    // 5 gives 4, kCdIcon. The order of the drive entries therefore has to follow the type numbers.
    kRemovableIcon = 1,
    kFixedIcon,
    kNetworkIcon,
    kCdIcon,
    kRamIcon,
    kOpenIcon,
    kClosedIcon
};

// Fixed disks and RAM disks have no case of their own and share the hard disk icon of the default
// branch.
QIcon treeIcon(int icon) {
    switch (icon) {
        case kRemovableIcon:
            return themedIcon("drive-removable-media", QStyle::SP_DriveFDIcon);
        case kNetworkIcon:
            return themedIcon("folder-network", QStyle::SP_DriveNetIcon);
        case kCdIcon:
            return themedIcon("media-optical", QStyle::SP_DriveCDIcon);
        case kOpenIcon:
            return themedIcon("folder-open", QStyle::SP_DirOpenIcon);
        case kClosedIcon:
            return themedIcon("folder", QStyle::SP_DirClosedIcon);
        default:
            return themedIcon("drive-harddisk", QStyle::SP_DriveHDIcon);
    }
}

// Names and paths of the file system are its own bytes, not the system's stored text.
QString shownPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string diskPath(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// The path made absolute and plain, without a trailing separator (but the root's own).
std::string normalPath(const std::string& path) {
    // Normalising works on the text alone and resolves no links: "/srv/mail/../in/" becomes
    // "/srv/in/", and the loop then leaves "/srv/in". The size test keeps "/" from being emptied.
    std::error_code ec;
    std::string p = fs::absolute(fs::path(std::string(clip(path))), ec).lexically_normal().string();
    while (p.size() > 1 && p.back() == fs::path::preferred_separator) p.pop_back();
    return p;
}

// Compares whole path components: below "/mnt/usb" lies "/mnt/usb/in" but not "/mnt/usb2", because
// a separator must follow the prefix. The root needs its own case since it already ends in that
// separator.
bool isBelow(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// Judges by the name of the file system, lower-cased so that one spelling is enough. A name not
// listed here counts as a fixed disk, 3.
int typeOf(const QStorageInfo& volume) {
    const QByteArray fsType = volume.fileSystemType().toLower();
    static const std::set<QByteArray> network{"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};
    if (network.contains(fsType)) return 4;
    if (fsType == "iso9660" || fsType == "udf") return 5;
    if (fsType == "tmpfs" || fsType == "ramfs") return 6;
    return 3;
}

const char* titleOf(std::uint8_t mode) {
    switch (mode) {
        case kDirTreeMode:
            return " Directory Tree Selection Dialog - ";
        case kDirectoryMode:
            return " Directory Selection Dialog - ";
        default:
            return " File Selection Dialog - ";
    }
}

}  // namespace

// A size of zero or less in the settings falls back to 8 points.
QFont settingsFont(int item) {
    std::int32_t size = 0;
    std::string name;
    Konfig(8, item, size, name);
    return QFont(platformFontFamily(std::string(clip(name))), size > 0 ? size : 8);
}

// Changes only the Base role on a copy of the widget's palette. With the default colour the
// palette is not touched, so the style's own background stays.
void paintWindowColour(QWidget* widget) {
    const unsigned rgb = colourToRgb(KonfigValue(kWindowColourItem));
    if (rgb == kDefaultColour) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(rgb));
    widget->setPalette(palette);
}

std::vector<MountedFolder> DirectoryDialog::mountedFolders() {
    // The root goes in before any volume is read, so the list is not empty even when the system
    // reports nothing, and keepMountFor() can rely on index 0 containing every absolute path.
    std::vector<MountedFolder> out{{"/", 3}};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        const std::string path = diskPath(volume.rootPath());
        if (path == "/") {
            // The root's volume only corrects the type of the entry already there; adding it would
            // offer "/" twice.
            out.front().type = typeOf(volume);
            continue;
        }
        // Only folders that a user may open: none hidden, none unreadable.
        const std::string name = fs::path(path).filename().string();
        if (name.empty() || name.front() == '.' || !fs::is_directory(path)) continue;
        out.push_back({path, typeOf(volume)});
    }
    // Sorting starts after the first entry so that the root keeps index 0. It also puts equal
    // paths side by side, which std::unique needs to drop a mount point reported twice.
    std::sort(out.begin() + 1, out.end(),
              [](const MountedFolder& a, const MountedFolder& b) { return a.path < b.path; });
    out.erase(std::unique(
                  out.begin(), out.end(),
                  [](const MountedFolder& a, const MountedFolder& b) { return a.path == b.path; }),
              out.end());
    return out;
}

// The widgets are built and filled first, then the signals are connected, and the final
// setDirectory() fills the tree and the file list. That call needs the drive list and the mask
// text in place. A mode above kFileSelectionMode is taken as file selection, so the body reads
// mode_ and not the parameter.
DirectoryDialog::DirectoryDialog(std::uint8_t mode, std::uint8_t option, const std::string& title,
                                 const std::string& directory, const std::string& masks,
                                 QWidget* parent)
    : QDialog(parent != nullptr ? parent : QApplication::activeWindow()),
      mode_(mode > kFileSelectionMode ? kFileSelectionMode : mode),
      option_(option),
      drives_(mountedFolders()),
      driveList_(new QComboBox(this)),
      tree_(new QTreeWidget(this)),
      files_(new QListWidget(this)),
      maskEntry_(new QLineEdit(this)),
      selectedEntry_(new QLineEdit(this)),
      directoryEntry_(new QLineEdit(this)),
      maskGroup_(new QGroupBox(this)),
      select_(new QPushButton(toDisplay("&Select"), this)),
      cancel_(new QPushButton(toDisplay("&Cancel"), this)) {
    setObjectName("DIRECTORYDIALOG");
    setModal(true);
    setWindowTitle(toDisplay(titleOf(mode_) + title));
    const bool fileMode = mode_ == kFileSelectionMode;

    auto* dirGroup =
        new QGroupBox(toDisplay(fileMode || mode_ == kDirectoryMode ? " Select directory "
                                                                    : " Select top directory "),
                      this);
    auto* filesGroup = new QGroupBox(toDisplay(fileMode ? " Select file(s)" : " File(s)"), this);
    maskGroup_->setTitle(toDisplay(fileMode ? " Filename mask(s) " : " Select file extensions "));
    auto* dirEntryGroup =
        new QGroupBox(toDisplay(mode_ == kDirTreeMode ? " Currently selected top directory "
                                                      : " Currently selected directory "),
                      this);

    driveList_->setObjectName("DriveList");
    // Entries are added in the order of drives_, because the index in the box is used directly as
    // the index into that vector.
    for (const MountedFolder& drive : drives_)
        driveList_->addItem(treeIcon(drive.type - 1), shownPath(drive.path));
    tree_->setObjectName("DirTree");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setToolTip(toDisplay("Directory tree on selected drive"));
    tree_->setStatusTip(tree_->toolTip());
    files_->setObjectName("FileList");
    // Outside file selection the list only shows what the masks match, so nothing in it can be
    // marked.
    files_->setSelectionMode(fileMode ? QAbstractItemView::ExtendedSelection
                                      : QAbstractItemView::NoSelection);
    maskEntry_->setObjectName("MaskEntry");
    maskEntry_->setToolTip(toDisplay("Only files matching the mask will be shown"));
    selectedEntry_->setObjectName("SelectedFiles");
    selectedEntry_->setReadOnly(true);
    selectedEntry_->setToolTip(
        toDisplay(fileMode                  ? "File(s) selected for import"
                  : mode_ == kDirectoryMode ? "File mask(s) for files in selected directory"
                                            : "File mask(s) for files in selected directory tree"));
    directoryEntry_->setObjectName("DirectoryEntry");
    select_->setObjectName("SelectButton");
    select_->setToolTip(toDisplay("Save selection"));
    select_->setDefault(true);
    cancel_->setObjectName("CancelButton");
    cancel_->setToolTip(toDisplay("Exit without saving"));

    for (QWidget* w : std::initializer_list<QWidget*>{tree_, files_, driveList_})
        w->setFont(settingsFont(kListFontItem));
    for (QWidget* w : std::initializer_list<QWidget*>{maskEntry_, selectedEntry_, directoryEntry_})
        w->setFont(settingsFont(kEntryFontItem));
    paintWindowColour(selectedEntry_);
    paintWindowColour(directoryEntry_);
    if (!fileMode) paintWindowColour(files_);

    auto* dirLayout = new QVBoxLayout(dirGroup);
    dirLayout->addWidget(driveList_);
    dirLayout->addWidget(tree_, 1);
    auto* filesLayout = new QVBoxLayout(filesGroup);
    filesLayout->addWidget(files_, 1);
    filesLayout->addWidget(selectedEntry_);
    (new QVBoxLayout(maskGroup_))->addWidget(maskEntry_);
    (new QVBoxLayout(dirEntryGroup))->addWidget(directoryEntry_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(select_);
    buttons->addWidget(cancel_);
    auto* layout = new QGridLayout(this);
    layout->addWidget(dirGroup, 0, 0, 2, 1);
    layout->addWidget(filesGroup, 0, 1);
    layout->addWidget(maskGroup_, 1, 1);
    layout->addWidget(dirEntryGroup, 2, 0, 1, 2);
    layout->addLayout(buttons, 3, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    resize(640, 460);

    maskEntry_->setText(shownPath(std::string(clip(masks))));
    // Without single files to choose, the masks themselves are the selection; acceptMasks() keeps
    // this field in step later.
    if (!fileMode) selectedEntry_->setText(maskEntry_->text());
    // The fields are hidden but still exist, so masks() goes on returning the text passed in, and
    // select() does not insist on a mask.
    if (option_ == kDirectoryOnly) {
        maskGroup_->hide();
        selectedEntry_->hide();
    }

    // The activated signal comes only from a choice by the user, so setCurrentIndex() in
    // keepMountFor() does not lead back here.
    connect(driveList_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(drives_.size())) return;
        setDirectory(drives_[static_cast<std::size_t>(index)].path, false);
        tree_->setFocus();
    });
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // The path is copied out of the row before the call, since buildTree() clears the tree and
        // deletes that row.
        setDirectory(item != nullptr ? item->data(0, kPathRole).toByteArray().toStdString() : "",
                     true);
    });
    // A click chooses the folder; the tree opens it on a double click or Enter.
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr) chooseRow(item->data(0, kPathRole).toByteArray().toStdString());
    });
    for (QWidget* w : std::initializer_list<QWidget*>{maskEntry_, directoryEntry_, tree_})
        w->installEventFilter(this);
    connect(files_, &QListWidget::itemSelectionChanged, this, [this] {
        if (mode_ == kFileSelectionMode) showSelection();
    });
    connect(select_, &QPushButton::clicked, this, [this] { select(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

    RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
    std::string start = normalPath(directory);
    // The fallback is made absolute too: matching against the mounts and the relative path in
    // buildTree() both compare full paths.
    if (clip(directory).empty() || ExistPath(1, start) == 0) start = normalPath(".");
    // Not counted as picked, so the tree opens down to the row of this folder but does not list
    // its subfolders yet.
    setDirectory(start, false);
}

DirectoryDialog::~DirectoryDialog() = default;

// Reads the entry at the time of the call, so a mask typed without pressing Enter counts as well.
std::string DirectoryDialog::masks() const {
    return diskPath(maskEntry_->text());
}

// Returning true ends the key press here; otherwise it could reach the dialog and trigger the
// default button.
bool DirectoryDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the tree or an entry is that control's own (open the folder, accept the value),
    // never Select.
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return QDialog::eventFilter(watched, event);
    if (watched == maskEntry_) {
        acceptMasks();
    } else if (watched == directoryEntry_) {
        acceptTypedDirectory();
    } else if (watched == tree_) {
        // Sends the tree's own signal, so Enter takes the same way through setDirectory() as a
        // double click.
        if (QTreeWidgetItem* item = tree_->currentItem()) emit tree_->itemActivated(item, 0);
    } else {
        return QDialog::eventFilter(watched, event);
    }
    return true;
}

void DirectoryDialog::acceptMasks() {
    listFilesOfDirectory();
    if (mode_ != kFileSelectionMode) selectedEntry_->setText(maskEntry_->text());
    files_->setFocus();
}

// A folder typed in: the way into folders the tree leaves out (hidden ones).
void DirectoryDialog::acceptTypedDirectory() {
    const std::string typed = normalPath(diskPath(directoryEntry_->text()));
    // On a refusal directory_, the tree and the file list stay as they were, and the typed text is
    // selected for correction.
    if (ExistPath(1, typed) == 0) {
        QApplication::beep();
        directoryEntry_->setFocus();
        directoryEntry_->selectAll();
        return;
    }
    setDirectory(typed, true);
}

// Both accept() and reject() end in done(), so the window place is saved after a cancel as well.
void DirectoryDialog::done(int result) {
    SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
    QDialog::done(result);
}

// Picks the longest mount path that contains the directory. With "/", "/mnt" and "/mnt/usb"
// mounted, "/mnt/usb/in" matches all three and gets index 2, while "/srv" matches only the root.
void DirectoryDialog::keepMountFor(const std::string& directory) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < drives_.size(); ++i)
        if (isBelow(directory, drives_[i].path) &&
            drives_[i].path.size() >= drives_[best].path.size())
            best = i;
    driveList_->setCurrentIndex(static_cast<int>(best));
}

// The order matters: keepMountFor() must set the drive before buildTree() reads it from the box,
// and directory_ and picked_ must be set before either the tree or the files are built from them.
void DirectoryDialog::setDirectory(const std::string& directory, bool picked) {
    if (directory.empty()) return;  // a row without its node: nothing to go to
    directory_ = directory;
    picked_ = picked;
    keepMountFor(directory_);
    directoryEntry_->setText(shownPath(directory_));
    buildTree();
    listFilesOfDirectory();
}

// Does the work of setDirectory() except rebuilding the tree. A rebuild on the first click would
// delete the row before the second click of a double click could open it.
void DirectoryDialog::chooseRow(const std::string& directory) {
    if (directory.empty() || directory == directory_) return;
    directory_ = directory;
    picked_ = true;
    keepMountFor(directory_);
    directoryEntry_->setText(shownPath(directory_));
    listFilesOfDirectory();
}

// Expects the drive box to show a mount that contains directory_, as keepMountFor() leaves it.
// Each level is read from disk again, so the tree reflects the folders as they are now.
void DirectoryDialog::buildTree() {
    tree_->clear();
    const MountedFolder& drive = drives_[static_cast<std::size_t>(driveList_->currentIndex())];
    auto* root = new QTreeWidgetItem(tree_, {shownPath(" " + drive.path)});
    root->setIcon(0, treeIcon(drive.type - 1));
    root->setData(0, kPathRole, QByteArray::fromStdString(drive.path));
    // The folders from the mount down to the directory, each opened in turn.
    std::vector<std::string> parts;
    if (directory_ != drive.path) {
        // With the mount "/srv" and the directory "/srv/mail/in" the parts are "mail" and "in".
        // For the mount itself they stay empty, as the relative path would otherwise be ".".
        const fs::path rel = fs::path(directory_).lexically_relative(drive.path);
        for (const fs::path& part : rel) parts.push_back(part.string());
    }
    QTreeWidgetItem* node = root;
    QTreeWidgetItem* current = root;
    std::string path = drive.path;
    // Runs once more than there are parts: two parts give levels 0 and 1 for the siblings along
    // the path and level 2 for the subfolders of the directory itself.
    for (std::size_t level = 0; level <= parts.size(); ++level) {
        const bool deepest = level == parts.size();
        // The chosen folder shows its subfolders only once the user picked it.
        if (deepest && !parts.empty() && !picked_) break;
        std::vector<std::string> names;
        // The names come back sorted, which the binary search and the insertion below depend on.
        listSubdirs(path, names);
        // The folder on the path stays, even where the listing leaves it out (a hidden one).
        if (!deepest && !std::binary_search(names.begin(), names.end(), parts[level]))
            names.insert(std::upper_bound(names.begin(), names.end(), parts[level]), parts[level]);
        QTreeWidgetItem* next = nullptr;
        for (const std::string& name : names) {
            auto* item = new QTreeWidgetItem(node, {shownPath(" " + name)});
            item->setData(0, kPathRole, QByteArray::fromStdString(joinPath(path, name)));
            item->setIcon(0, treeIcon(kClosedIcon));
            // Above the deepest level this finds a row, because the part was added to the names if
            // it was missing. So next is not null when the loop moves on to it.
            if (!deepest && name == parts[level]) next = item;
        }
        // The root keeps its drive icon; a folder below it looks open once subfolders hang under
        // it.
        if (node != root && !names.empty()) node->setIcon(0, treeIcon(kOpenIcon));
        if (deepest) break;
        // Both move down together, so current ends on the row of directory_ whether or not its
        // subfolders are listed.
        node = current = next;
        path = joinPath(path, parts[level]);
    }
    // A folder without subfolders looks open at once, as there is nothing further to unfold. One
    // that has them stays closed until the user picks it.
    if (current != root && (picked_ || !hasSubdirs(directory_)))
        current->setIcon(0, treeIcon(kOpenIcon));
    // Expanded before scrolling, so that the row is visible and can be centred.
    tree_->expandAll();
    tree_->setCurrentItem(current);
    tree_->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

// Rows of files_ and entries of listing_ share their index, and showSelection() and select() fetch
// names that way. Both must be refilled together, without sorting the widget on its own.
void DirectoryDialog::listFilesOfDirectory() {
    const std::string text = masks();
    const std::vector<std::string> shown =
        clip(text).empty() ? std::vector<std::string>{"*.*"} : splitMasks(text);
    const Error error = listFiles(directory_, shown, listing_);
    files_->clear();
    for (const FileListingRow& row : listing_) files_->addItem(shownPath(row.name));
    if (error) reportUnreadable(directory_, error);
    if (mode_ == kFileSelectionMode) {
        files_->clearSelection();
        // NoUpdate gives the keyboard a starting row without marking it, so no file is selected
        // until the user does so.
        if (files_->count() > 0) files_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        showSelection();
    }
}

// The width is tested before each name, so the last one may run past it but is shown whole: with
// 95 characters so far, another name is still added.
void DirectoryDialog::showSelection() {
    std::string shown;
    for (int i = 0; i < files_->count() && shown.size() < kShownSelectionWidth; ++i) {
        if (!files_->item(i)->isSelected()) continue;
        if (!shown.empty()) shown += ';';
        // Joining one name at a time applies the same quoting as the final list, so the preview
        // reads like the result.
        shown += joinFileList({listing_[static_cast<std::size_t>(i)].name});
    }
    selectedEntry_->setText(shownPath(shown));
}

// A missing mask or selection is reported and the dialog stays open; only a complete choice
// reaches accept().
void DirectoryDialog::select() {
    if (mode_ != kFileSelectionMode) {
        if (option_ != kDirectoryOnly && clip(masks()).empty()) {
            showMessage("No file extension(s) specified", "Warning!");
            maskEntry_->setFocus();
            return;
        }
        // Emptied so that the caller receives no file names in the directory modes.
        fileList_.clear();
    } else {
        std::vector<std::string> marked;
        // Names come from listing_, whose bytes are those on disk, and not from the decoded text
        // of the rows.
        for (int i = 0; i < files_->count(); ++i)
            if (files_->item(i)->isSelected())
                marked.push_back(listing_[static_cast<std::size_t>(i)].name);
        if (marked.empty()) {
            showMessage("No file(s) selected", "Warning!");
            files_->setFocus();
            return;
        }
        fileList_ = joinFileList(marked);
    }
    accept();
}

std::uint8_t DIRECTORYDIALOG(std::uint8_t mode, StrRef directory, StrRef masks, std::uint8_t option,
                             const std::string& title, std::string& importFileList,
                             QWidget* parent) {
    DirectoryDialog dialog(mode, option, title, directory.str(), masks.str(), parent);
    if (dialog.exec() != QDialog::Accepted) return 0;  // the caller's values stay as they were
    // The results are read while the dialog still exists, because its accessors depend on its
    // members and on the mask entry.
    directory = dialog.directory();
    masks = dialog.masks();
    importFileList = dialog.fileList();
    return 1;
}

}  // namespace qv
