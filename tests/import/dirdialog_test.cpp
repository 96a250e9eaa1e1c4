// The directory dialog, driven as the user drives it: captions by mode, the tree down to the
// chosen folder, the file list with its marks, Select and its refusals, Cancel.
#include "core/dirdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/testutil.h"
#include "support/recorder.h"

namespace fs = std::filesystem;
using qv::DirectoryDialog;
using qvtest::Recorder;
using qvtest::TempDir;

namespace {

// Operates the directory dialog through its child widgets, which are looked up by object name, and
// checks what it shows and what it hands back. Some tests build DirectoryDialog directly and read
// its widgets without a modal loop; those about results go through runDialog, which calls
// DIRECTORYDIALOG and acts on the dialog from a timer. Each test makes its own MailFolder on disk,
// so the expected lists follow from the files created there. Where messages matter, a Recorder
// collects them in its boxes, and it is declared before the dialog runs.
std::vector<std::string> texts(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Searches by the full path kept under Qt::UserRole, because a row's caption holds only the
// folder's own name. Returns null when no row has that path, which the tests also use to show that
// a folder is not listed.
QTreeWidgetItem* findRow(QTreeWidget* tree, const std::string& path) {
    // The iterator also visits rows below collapsed ones, so a row that is found need not be
    // visible on screen.
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        if ((*it)->data(0, Qt::UserRole).toByteArray().toStdString() == path) return *it;
    return nullptr;
}

// A folder of mail files: "mail" with three subfolders, one of them hidden.
struct MailFolder {
    // Creating the nested folders first also creates "mail" itself, which the files need. Three of
    // the five files match "*.mbx" and are listed; "a;b.mbx" holds the separator of file lists and
    // so must come back quoted.
    MailFolder() {
        fs::create_directories(top / "mail" / "Archive" / "2019");
        fs::create_directories(top / "mail" / "Sent");
        fs::create_directories(top / "mail" / ".trash");
        for (const char* n : {"in.mbx", "OUT.MBX", "notes.txt", ".hidden.mbx", "a;b.mbx"})
            qvtest::writeFile((top / "mail" / n).string(), 1);
    }
    std::string path(const std::string& rel) const { return (top / rel).string(); }
    TempDir dir;
    // Initialized from dir, so it has to be declared after it.
    fs::path top = dir.path();
};

// Runs the dialog modally through DIRECTORYDIALOG and lets `drive` act on it once it shows.
std::uint8_t runDialog(std::uint8_t mode, std::uint8_t option, qv::FixedString<254>& directory,
                       qv::FixedString<254>& masks, std::string& fileList,
                       const std::function<void(DirectoryDialog*)>& drive) {
    // The call below blocks until the dialog closes, so the timer is set first and fires inside
    // the dialog's own event loop. Capturing by reference is sound for the same reason: drive and
    // the test's variables outlive the modal run. drive has to end the dialog, or the call does
    // not return.
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<DirectoryDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        drive(d);
    });
    // directory and masks are passed by reference as well as the list, so a test can check after
    // the run what the caller now holds.
    return qv::DIRECTORYDIALOG(mode, directory.ref(), masks.ref(), option, "Eudora format file(s)",
                               fileList);
}

TEST(DirectoryDialog, CaptionsFollowTheMode) {
    struct Case {
        std::uint8_t mode;
        const char* title;
        std::vector<std::string> groups;
    } cases[] = {
        {0,
         " Directory Tree Selection Dialog - T",
         {" Select top directory ", " File(s)", " Select file extensions ",
          " Currently selected top directory "}},
        {1,
         " Directory Selection Dialog - T",
         {" Select directory ", " File(s)", " Select file extensions ",
          " Currently selected directory "}},
        {2,
         " File Selection Dialog - T",
         {" Select directory ", " Select file(s)", " Filename mask(s) ",
          " Currently selected directory "}},
    };
    MailFolder mail;
    for (const Case& c : cases) {
        DirectoryDialog d(c.mode, 0, "T", mail.path("mail"), "*.MBX");
        EXPECT_EQ(d.windowTitle().toStdString(), c.title);
        std::vector<std::string> groups;
        for (const QGroupBox* g : d.findChildren<QGroupBox*>())
            groups.push_back(g->title().toStdString());
        std::vector<std::string> expected = c.groups;
        // findChildren returns the boxes in the order of the object tree, so both lists are sorted
        // and only the set of captions counts.
        std::sort(groups.begin(), groups.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(groups, expected);
        // In modes 0 and 1 the selected-files entry shows the masks.
        EXPECT_EQ(d.findChild<QLineEdit*>("SelectedFiles")->text().toStdString(),
                  c.mode == 2 ? "" : "*.MBX");
    }
    // The window colour of the settings goes to the entries, and but in mode 2 to the file list.
    std::int32_t colour = 0x00FFFF00;  // stored as 0x00BBGGRR
    std::string text;
    qv::Konfig(7, 23, colour, text);
    for (std::uint8_t mode : {1, 2}) {
        DirectoryDialog d(mode, 0, "T", mail.path("mail"), "*.MBX");
        // In the stored form the low byte is red: 0x00FFFF00 has blue FF, green FF and red 00,
        // which is cyan here.
        const QColor cyan(0, 255, 255);
        EXPECT_EQ(d.findChild<QLineEdit*>("DirectoryEntry")->palette().color(QPalette::Base), cyan);
        EXPECT_EQ(d.findChild<QLineEdit*>("SelectedFiles")->palette().color(QPalette::Base), cyan);
        // Compares two truth values: the list must be cyan in mode 1 and must not be cyan in mode
        // 2.
        EXPECT_EQ(d.findChild<QListWidget*>("FileList")->palette().color(QPalette::Base) == cyan,
                  mode == 1);
    }
    // The setting outlives the dialogs above, so cyan is replaced before anything else reads it.
    // 12632256 is 0xC0C0C0, a light grey that reads the same in either byte order.
    colour = 12632256;
    qv::Konfig(7, 23, colour, text);

    // Directory only: no masks, no selected files.
    DirectoryDialog d(1, qv::kDirectoryOnly, "T", mail.path("mail"), "");
    // isVisible is false for every child of a window that has not been shown, so without this call
    // the two checks below would pass whatever the dialog did.
    d.show();
    EXPECT_FALSE(d.findChild<QLineEdit*>("MaskEntry")->isVisible());
    EXPECT_FALSE(d.findChild<QLineEdit*>("SelectedFiles")->isVisible());
}

TEST(DirectoryDialog, TreeRunsDownToTheFolderAndPickingMovesIt) {
    MailFolder mail;
    DirectoryDialog d(1, 0, "T", mail.path("mail"), "*.mbx");
    auto* tree = d.findChild<QTreeWidget*>("DirTree");
    // The lines that follow dereference the current row, so the test stops here if there is none.
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toByteArray().toStdString(),
              mail.path("mail"));
    EXPECT_EQ(tree->topLevelItemCount(), 1);  // the mounted folder that holds it
    // Before it is picked, the chosen folder's subfolders are not listed.
    EXPECT_EQ(tree->currentItem()->childCount(), 0);
    EXPECT_EQ(d.findChild<QLineEdit*>("DirectoryEntry")->text().toStdString(), mail.path("mail"));

    // Picked: its subfolders show, in name order, the hidden one left out.
    emit tree->itemActivated(tree->currentItem(), 0);
    // Fetched again after the activation, so the test does not depend on the earlier row object
    // having survived it.
    QTreeWidgetItem* row = tree->currentItem();
    ASSERT_EQ(row->childCount(), 2);
    // A caption starts with a blank, which the stored path does not have.
    EXPECT_EQ(row->child(0)->text(0).toStdString(), " Archive");
    EXPECT_EQ(row->child(1)->text(0).toStdString(), " Sent");
    EXPECT_EQ(findRow(tree, mail.path("mail/.trash")), nullptr);

    // This row exists only because "mail" was picked above; before that findRow would have given
    // null.
    emit tree->itemActivated(findRow(tree, mail.path("mail/Archive")), 0);
    EXPECT_EQ(d.findChild<QLineEdit*>("DirectoryEntry")->text().toStdString(),
              mail.path("mail/Archive"));
    ASSERT_NE(findRow(tree, mail.path("mail/Archive/2019")), nullptr);
    ASSERT_NE(findRow(tree, mail.path("mail/Sent")), nullptr);  // siblings stay on show
    // Archive holds a subfolder but no file, and folders do not appear in the file list.
    EXPECT_TRUE(d.findChild<QListWidget*>("FileList")->count() == 0);

    // A hidden folder is reached by typing it, and still stands in the tree.
    auto* entry = d.findChild<QLineEdit*>("DirectoryEntry");
    // Setting the text sends no key event, so Return is pressed afterwards to make the dialog take
    // the path.
    entry->setText(QString::fromStdString(mail.path("mail/.trash")));
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toByteArray().toStdString(),
              mail.path("mail/.trash"));
}

TEST(DirectoryDialog, FilesMatchTheMasksWithoutRegardToCase) {
    Recorder rec;
    MailFolder mail;
    DirectoryDialog d(2, 0, "T", mail.path("mail"), "*.MBX");
    auto* files = d.findChild<QListWidget*>("FileList");
    // The names stand in byte order, capitals before small letters, which puts "OUT.MBX" ahead of
    // "a;b.mbx". The hidden mail file is missing although its name matches the mask.
    EXPECT_EQ(texts(files), (std::vector<std::string>{"OUT.MBX", "a;b.mbx", "in.mbx"}));
    EXPECT_TRUE(files->selectedItems().empty());  // listed unmarked
    // Marks a row so that the later check for an empty selection has something to detect.
    files->item(0)->setSelected(true);
    auto* masks = d.findChild<QLineEdit*>("MaskEntry");
    masks->setText("*.TXT;*.mbx");
    QTest::keyClick(masks, Qt::Key_Return);
    // The result is one list in name order, not one block for each mask: "notes.txt" comes last
    // although its mask is given first.
    EXPECT_EQ(texts(files),
              (std::vector<std::string>{"OUT.MBX", "a;b.mbx", "in.mbx", "notes.txt"}));
    // Listed again: unmarked again, the first row current, and nothing shown as selected.
    EXPECT_TRUE(files->selectedItems().empty());
    EXPECT_EQ(files->currentRow(), 0);
    EXPECT_EQ(d.findChild<QLineEdit*>("SelectedFiles")->text().toStdString(), "");
    masks->clear();  // empty: every file
    QTest::keyClick(masks, Qt::Key_Return);
    // Four of the five files, since the hidden one is left out even without a mask.
    EXPECT_EQ(files->count(), 4);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST(DirectoryDialog, FileSelectionSelectsTheMarkedFiles) {
    Recorder rec;
    MailFolder mail;
    qv::FixedString<254> directory(mail.path("mail")), masks("*.mbx");
    std::string fileList = "old";
    const std::uint8_t result =
        runDialog(2, 0, directory, masks, fileList, [&](DirectoryDialog* d) {
            auto* files = d->findChild<QListWidget*>("FileList");
            auto* select = d->findChild<QPushButton*>("SelectButton");
            select->click();  // nothing marked yet
            EXPECT_EQ(rec.lastText(), "No file(s) selected");
            EXPECT_EQ(rec.lastCaption(), "Warning!");
            // The refusal must leave the dialog open, or the marks set next would have nothing to
            // act on.
            EXPECT_TRUE(d->isVisible());
            // Rows 1 and 2 are "a;b.mbx" and "in.mbx", because "OUT.MBX" sorts first.
            files->item(1)->setSelected(true);
            files->item(2)->setSelected(true);
            EXPECT_EQ(d->findChild<QLineEdit*>("SelectedFiles")->text().toStdString(),
                      "\"a;b.mbx\";in.mbx");
            select->click();
        });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(directory.str(), mail.path("mail"));  // the case as the disk has it
    EXPECT_EQ(masks.str(), "*.mbx");
    EXPECT_EQ(fileList, "\"a;b.mbx\";in.mbx");
    // Splitting the list undoes the quoting, so the name with the semicolon comes back as one name
    // and not as two.
    EXPECT_EQ(qv::splitFileList(fileList), (std::vector<std::string>{"a;b.mbx", "in.mbx"}));
    // The one box is the refusal from the first click; the second click was accepted without a
    // message.
    EXPECT_EQ(rec.boxes.size(), 1u);
}

TEST(DirectoryDialog, DirectoryModesWantMasksUnlessDirectoryOnly) {
    Recorder rec;
    MailFolder mail;
    qv::FixedString<254> directory(mail.path("mail")), masks("*.mbx");
    std::string fileList = "old";
    EXPECT_EQ(runDialog(0, 0, directory, masks, fileList,
                        [&](DirectoryDialog* d) {
                            auto* tree = d->findChild<QTreeWidget*>("DirTree");
                            // Picks "mail" first because its subfolders are not listed until then,
                            // and findRow needs the row for Sent.
                            emit tree->itemActivated(tree->currentItem(), 0);
                            emit tree->itemActivated(findRow(tree, mail.path("mail/Sent")), 0);
                            d->findChild<QLineEdit*>("MaskEntry")->clear();
                            d->findChild<QPushButton*>("SelectButton")->click();
                            EXPECT_EQ(rec.lastText(), "No file extension(s) specified");
                            EXPECT_TRUE(d->isVisible());
                            // The new masks are set without pressing Return. Select takes what the
                            // entry holds at that moment, as the check of masks after the run
                            // shows.
                            d->findChild<QLineEdit*>("MaskEntry")->setText("*.MSG;*.THD");
                            d->findChild<QPushButton*>("SelectButton")->click();
                        }),
              1);
    EXPECT_EQ(directory.str(), mail.path("mail/Sent"));
    EXPECT_EQ(masks.str(), "*.MSG;*.THD");
    // The directory modes hand back no file names, and the old list is emptied instead of being
    // left in place.
    EXPECT_EQ(fileList, "");
    EXPECT_EQ(rec.boxes.size(), 1u);

    // Drops the refusal recorded in the first run, so that the last check counts only the second.
    rec.clear();
    masks = "";
    // With kDirectoryOnly the same empty masks that were refused above are accepted. The folder is
    // still the one chosen in the first run, and Select returns it unchanged.
    EXPECT_EQ(
        runDialog(1, qv::kDirectoryOnly, directory, masks, fileList,
                  [](DirectoryDialog* d) { d->findChild<QPushButton*>("SelectButton")->click(); }),
        1);
    EXPECT_EQ(directory.str(), mail.path("mail/Sent"));
    EXPECT_TRUE(rec.boxes.empty());
}

TEST(DirectoryDialog, CancelKeepsWhatTheCallerHeld) {
    MailFolder mail;
    // A folder that is not there makes the dialog start in the current directory; cancelled,
    // the caller's folder, masks and list are as they were, never that current directory.
    const std::function<void(DirectoryDialog*)> ways[] = {
        [](DirectoryDialog* d) { d->findChild<QPushButton*>("CancelButton")->click(); },
        [](DirectoryDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](DirectoryDialog* d) { d->close(); },
    };
    for (const auto& way : ways) {
        // Set up anew for each way out, so a change made by one cannot hide or cause a failure in
        // the next.
        qv::FixedString<254> directory(mail.path("gone/away")), masks("*.MBX");
        std::string fileList = "one.mbx;two.mbx";
        std::string shown;
        EXPECT_EQ(
            runDialog(2, 0, directory, masks, fileList,
                      [&](DirectoryDialog* d) {
                          // Read while the dialog is still open, and before way(d) closes it.
                          shown = d->findChild<QLineEdit*>("DirectoryEntry")->text().toStdString();
                          way(d);
                      }),
            0);
        // Shows that the dialog really held another folder than the caller, which gives the next
        // check its meaning: the fallback must not be written back.
        EXPECT_EQ(shown, fs::current_path().string());
        EXPECT_EQ(directory.str(), mail.path("gone/away"));
        EXPECT_EQ(masks.str(), "*.MBX");
        EXPECT_EQ(fileList, "one.mbx;two.mbx");
    }
}

TEST(DirectoryDialog, AFolderThatCannotBeReadIsReported) {
    Recorder rec;
    MailFolder mail;
    DirectoryDialog d(1, 0, "T", mail.path("mail/Sent"), "*.*");
    // The folder still exists when the dialog is built, so nothing may be reported yet. The single
    // box counted further down then comes from the new scan alone.
    EXPECT_TRUE(rec.boxes.empty());
    // remove deletes only an empty folder, which Sent is. Return in the mask entry then makes the
    // dialog read the folder that has gone.
    fs::remove(mail.path("mail/Sent"));
    QTest::keyClick(d.findChild<QLineEdit*>("MaskEntry"), Qt::Key_Return);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text,
              "The directory " + mail.path("mail/Sent") + " cannot be read!\r\nPath Not Found");
    EXPECT_EQ(d.findChild<QListWidget*>("FileList")->count(), 0);
}

}  // namespace
