// The directory dialog as the user sees and drives it: a click on a folder chooses it, and the
// dialog shows whole on the screen, whatever place was stored for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "core/dirdialog.h"
#include "core/guiinstall.h"
#include "core/look.h"
#include "core/settings.h"
#include "support/picklists.h"

namespace {

namespace fs = std::filesystem;

QTreeWidgetItem* row(QTreeWidget* tree, const std::string& path) {
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        if ((*it)->data(0, Qt::UserRole).toByteArray().toStdString() == path) return *it;
    return nullptr;
}

class DirDialogLook : public ::testing::Test {
protected:
    DirDialogLook() {
        for (const char* d : {"mail/Archive", "news"}) fs::create_directories(inst.path(d));
    }
    // Runs the dialog in directory mode from "mail", `drive` acting on it once it shows.
    std::uint8_t run(qv::FixedString<254>& directory, std::function<void(QDialog*)> drive) {
        directory = inst.path("mail");
        qv::FixedString<254> masks("*.mbx");
        std::string files;
        qvtest::Answer answer("DIRECTORYDIALOG", std::move(drive));
        return qv::DIRECTORYDIALOG(qv::kDirectoryMode, directory.ref(), masks.ref(),
                                   qv::kDirectoryOnly, " Default directory for import files",
                                   files);
    }

    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
};

TEST_F(DirDialogLook, AClickOnAFolderChoosesIt) {
    qv::FixedString<254> directory;
    const std::string news = inst.path("news");
    const std::uint8_t result = run(directory, [&](QDialog* d) {
        auto* tree = d->findChild<QTreeWidget*>("DirTree");
        QTreeWidgetItem* item = row(tree, news);
        ASSERT_NE(item, nullptr);
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
        EXPECT_EQ(d->findChild<QLineEdit*>("DirectoryEntry")->text().toStdString(), news);
        // The tree stays as it was, the clicked row current.
        EXPECT_EQ(row(tree, news), item);
        EXPECT_EQ(tree->currentItem(), item);
        d->findChild<QPushButton*>("SelectButton")->click();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(directory.str(), news);
}

TEST_F(DirDialogLook, TheDialogShowsWholeOnTheScreen) {
    // Stored at a larger scale: past the screen's edges.
    const std::int16_t v[4] = {-50, -40, 1500, 1200};
    std::string slot(reinterpret_cast<const char*>(v), sizeof v);
    qv::WindowPos(2, 18, slot);
    qv::FixedString<254> directory;
    run(directory, [](QDialog* d) {
        qvtest::look(d, "dirdialog");
        EXPECT_TRUE(d->screen()->availableGeometry().contains(d->frameGeometry()));
        for (QWidget* c : d->findChildren<QWidget*>()) {
            if (!c->isVisible() || qobject_cast<QTreeWidget*>(c->parentWidget()) != nullptr)
                continue;
            if (qobject_cast<QPushButton*>(c) == nullptr && qobject_cast<QLineEdit*>(c) == nullptr &&
                qobject_cast<QComboBox*>(c) == nullptr)
                continue;
            EXPECT_TRUE(d->rect().contains(QRect(c->mapTo(d, QPoint(0, 0)), c->size())))
                << c->objectName().toStdString();
        }
        d->reject();
    });
}

}  // namespace
