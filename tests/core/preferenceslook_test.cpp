// The Preferences window as the user sees and drives it: the default database named through
// the database pick list, and one size of window whatever tab is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "core/guiinstall.h"
#include "core/look.h"
#include "core/lookup.h"
#include "core/settings.h"
#include "core/userpanel.h"
#include "runtime/browse.h"
#include "support/picklists.h"

namespace {

using qvtest::control;
using qvtest::press;

// Opens the Preferences window on an installation with three added databases and works it through
// its controls. The tests store a default in setting 6 with setDefault before openPanel, so that
// the panel starts from it. They then change the entry through the pick list or by typing, press
// OK through confirm, and read the stored id back with KonfigValue. Members are built before the
// constructor's body runs, so the installation is there when the records are added.
class Preferences : public ::testing::Test {
protected:
    Preferences() {
        qvtest::addForumRecord("Aviation forum", 260000, 2);
        qvtest::addForumRecord("Boating forum", 270000, 3);
        qvtest::addForumRecord("A forum whose name is longer than thirty characters", 280000, 4);
    }
    static qv::UserPanel* openPanel() {
        return qvtest::startedWindow<qv::UserPanel>(214, "UserPanel");
    }
    static void confirm(qv::UserPanel* panel) {
        press(panel, "OkButton");
        EXPECT_TRUE(qvtest::windowClosed("UserPanel"));
    }
    static void setDefault(std::int32_t id) {
        std::string text;
        qv::Konfig(2, 6, id, text);
    }

    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
    qvtest::FrameEvents frame;
};

TEST_F(Preferences, TheDefaultDatabaseIsChosenInTheDatabasePickList) {
    setDefault(260000);
    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    auto* entry = control<QLineEdit>(panel, "DefaultDatabase");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Aviation forum");
    qvtest::ListShown shown;
    // Set up before the button is pressed, because the handler has to be waiting when the list
    // appears.
    qvtest::Answer list("GP_FORUM", [&](QDialog* d) {
        shown = qvtest::readList(d);
        QTreeView* rows = static_cast<qv::PickList*>(d)->view()->list();
        // By name the long "A forum" entry comes first, then Aviation, then Boating. Down reaches
        // Boating only if the list opened on the default; from the top row it would land on
        // Aviation.
        QTest::keyClick(rows, Qt::Key_Down);  // from the default to the next by name
        QTest::keyClick(rows, Qt::Key_Return);
    });
    press(panel, "DefaultDatabaseButton");
    // Without this one call, the title and row noted in shown would be empty.
    ASSERT_EQ(list.times(), 1);
    // Any database of the list, the default the current one.
    EXPECT_EQ(shown.title, " Database Selection [3]");
    EXPECT_EQ(shown.currentText(), "Aviation forum");
    EXPECT_EQ(entry->text(), "Boating forum");
    confirm(panel);
    EXPECT_EQ(qv::KonfigValue(6), 270000);
}

TEST_F(Preferences, ATypedNameIsCompletedAndABlankOneIsNoDefault) {
    // What is typed may differ in case from the name: "boat" finds "Boating forum". The stored
    // value is the id of the whole record even where the entry shows a shortened name.
    struct Case {
        const char* typed;
        const char* shown;  // after the entry is left
        std::int32_t stored;
    } cases[] = {
        {"boat", "Boating forum", 270000},
        {"A forum", "A forum whose name is longer t", 280000},  // the first 30 characters
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each round starts from Aviation again, so the blank case shows that an existing default
        // is cleared to 0.
        setDefault(260000);
        qv::UserPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        auto* entry = control<QLineEdit>(panel, "DefaultDatabase");
        ASSERT_NE(entry, nullptr);
        entry->setFocus();
        entry->selectAll();
        // Typing an empty string sends no key at all, so the selected text has to be deleted
        // explicitly.
        if (*c.typed == '\0')
            QTest::keyClick(entry, Qt::Key_Delete);
        else
            QTest::keyClicks(entry, c.typed);
        // Leaving the field triggers the completion, so the text is compared only after this key.
        QTest::keyClick(entry, Qt::Key_Tab);
        EXPECT_EQ(entry->text().toStdString(), c.shown);
        confirm(panel);
        EXPECT_EQ(qv::KonfigValue(6), c.stored);
    }
}

TEST_F(Preferences, TheWindowKeepsItsSizeOnEveryTab) {
    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    const QSize size = panel->size();
    for (int tab = 0; tab < panel->sheet()->count(); ++tab) {
        panel->sheet()->setCurrentIndex(tab);
        // Lets pending layout and resize events run, or a change of size could go unseen.
        QApplication::processEvents();
        qvtest::look(panel, ("preferences" + std::to_string(tab)).c_str());
        EXPECT_EQ(panel->size(), size) << tab;
    }
    panel->close();
    EXPECT_TRUE(qvtest::windowClosed("UserPanel"));
}

}  // namespace
