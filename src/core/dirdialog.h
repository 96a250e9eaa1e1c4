// DIRECTORYDIALOG: the one modal dialog in which the user picks a directory tree, a directory,
// masks or single files for an import.
//
// The drives of the original are the folders this machine mounts (the file-system root and its
// mount points); the tree shows the path from that root down to the chosen directory with the
// siblings at every level, as directory scanning lists them (hidden and unreadable folders left
// out). Names keep their case: this file system tells "Mail" from "MAIL".
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dirscan.h"
#include "runtime/bytestring.h"

class QComboBox;
class QFont;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

constexpr std::uint8_t kDirTreeMode = 0;
constexpr std::uint8_t kDirectoryMode = 1;
constexpr std::uint8_t kFileSelectionMode = 2;
constexpr std::uint8_t kDirectoryOnly = 2;  // the option: no masks, no files

// A mounted folder offered in place of a drive; `type` as the system's drive types (2
// removable, 3 fixed, 4 network, 5 CD-ROM, 6 RAM disk).
struct MountedFolder {
    std::string path;
    int type = 3;
};

class DirectoryDialog : public QDialog {
public:
    // Starts in `directory` (the process's current directory when it does not exist) with the
    // mask entry holding `masks`.
    DirectoryDialog(std::uint8_t mode, std::uint8_t option, const std::string& title,
                    const std::string& directory, const std::string& masks,
                    QWidget* parent = nullptr);
    ~DirectoryDialog() override;

    // What the dialog chose, valid after it was accepted: the directory, the masks, and in
    // file-selection mode the marked names (joinFileList), else empty.
    const std::string& directory() const { return directory_; }
    std::string masks() const;
    const std::string& fileList() const { return fileList_; }

    // The folders offered in place of drives, the root first.
    static std::vector<MountedFolder> mountedFolders();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDirectory(const std::string& directory, bool picked);
    // The folder of a row the user clicked, chosen without opening the tree further.
    void chooseRow(const std::string& directory);
    void buildTree();
    void listFilesOfDirectory();
    void showSelection();
    void acceptMasks();
    void acceptTypedDirectory();
    void select();
    void keepMountFor(const std::string& directory);

    std::uint8_t mode_;
    std::uint8_t option_;
    std::string directory_;
    std::string fileList_;
    bool picked_ = false;
    std::vector<MountedFolder> drives_;
    std::vector<FileListingRow> listing_;
    QComboBox* driveList_;
    QTreeWidget* tree_;
    QListWidget* files_;
    QLineEdit* maskEntry_;
    QLineEdit* selectedEntry_;
    QLineEdit* directoryEntry_;
    QGroupBox* maskGroup_;
    QPushButton* select_;
    QPushButton* cancel_;
};

// The look the import windows take from the settings: the font of item `item` (33 lists, 35
// entries), and the window colour of item 23 as the background of a field.
QFont settingsFont(int item);
void paintWindowColour(QWidget* widget);

// Opens the dialog modally. Accepted (1): `directory` and `masks` hold the choice, and in
// file-selection mode `importFileList` the marked names (emptied in the other modes).
// Cancelled (0): all three keep what they held.
std::uint8_t DIRECTORYDIALOG(std::uint8_t mode, StrRef directory, StrRef masks, std::uint8_t option,
                             const std::string& title, std::string& importFileList,
                             QWidget* parent = nullptr);

}  // namespace qv
