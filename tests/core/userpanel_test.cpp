// The Preferences window, driven as the user drives it: every setting changed is stored and
// shown again, leaving changes nothing, and the directories are made or refused.
#include "core/userpanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "core/filelayer.h"
#include "core/guiinstall.h"
#include "core/mailboxcreate.h"
#include "core/recordservices.h"
#include "core/semafore.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"

namespace {

namespace fs = std::filesystem;
using qvtest::control;
using qvtest::FrameEvents;
using qvtest::press;
using qvtest::Recorder;
using qvtest::SettingsInstallation;

// The 200 bytes of a Control record as the file holds them.
std::string storedRecord(std::uint8_t id) {
    // A record that does not exist gives an empty string. The length is passed to assign because
    // the area may hold zero bytes, which would end a plain C string early.
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::CTL.file.clear();
    qv::CTL.ID = id;
    std::string area;
    if (qv::Control.get(qv::CTL.IdKey))
        area.assign(reinterpret_cast<const char*>(qv::CTL.CTLFIELD.data()), 200);
    qv::OP_CLOSE(qv::kClose, 8);
    return area;
}

// Reads records 1, 4, 9 and 10 back from the file, as the next start does.
void reloadSettings() {
    // These calls load the settings again over those in memory. A check made after them shows what
    // was written to the file, not what the window left in memory.
    std::string text;
    std::int32_t value = 0;
    std::uint8_t flag = 0;
    qv::Konfig(1, 0, value, text);
    qv::Konfig(6, 0, value, text);
    qv::AutoPath(1, 0, text);
    qv::WSVars(1, 0, text, flag, value);
}

// Item 17 is the temporary directory and item 18 the data directory. Action 3 reads the value in
// memory, so reloadSettings has to come first when the file is to be tested.
std::string autoPath(int item) {
    std::string text;
    qv::AutoPath(3, item, text);
    return text;
}

std::string indexPath() {
    std::string text;
    std::uint8_t flag = 0;
    std::int32_t number = 0;
    qv::WSVars(3, 44, text, flag, number);
    return text;
}

// A font item has two parts, which Konfig hands back together: the size in the number and the name
// in the text.
std::pair<std::string, std::int32_t> font(int item) {
    std::int32_t size = 0;
    std::string name;
    qv::Konfig(8, item, size, name);
    return {name, size};
}

// Items up to 19 are set with action 2 and higher ones with action 7. Item 13, the time format,
// goes by action 2. The tests use this to prepare a value before the window opens, since the
// window shows what it finds then.
void setItem(int item, std::int32_t value) {
    std::string text;
    qv::Konfig(item <= 19 ? 2 : 7, item, value, text);
}

class UserPanelTest : public ::testing::Test {
protected:
    // Opens the window as its command does, through the start dispatcher.
    static qv::UserPanel* openPanel() {
        // The result may be null when the window did not start, so each test asserts it before
        // use.
        return qvtest::startedWindow<qv::UserPanel>(214, "UserPanel");
    }
    // The entry is found by its text, so a test does not depend on its place in the list. A failed
    // ASSERT leaves only this helper, not the calling test. Setting the index emits
    // currentIndexChanged but not activated, which Qt keeps for a choice made by the user.
    static void choose(QWidget* panel, const char* name, const char* entry) {
        auto* box = control<QComboBox>(panel, name);
        const int at = box->findText(QString::fromLatin1(entry));
        ASSERT_GE(at, 0) << entry;
        box->setCurrentIndex(at);
    }
    // The default database typed over and looked up (Return).
    static void nameDatabase(QWidget* panel, const char* name) {
        // Real key strokes are used because setText would neither emit textEdited nor press
        // Return, and the lookup runs on Return. With an empty name no characters are typed, so
        // Return comes on a blank field and the default is taken away.
        auto* entry = control<QLineEdit>(panel, "DefaultDatabase");
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Delete);
        QTest::keyClicks(entry, QString::fromLatin1(name));
        QTest::keyClick(entry, Qt::Key_Return);
    }
    // The text is replaced in one step, with textChanged but no textEdited. This suits the fields
    // that are judged when OK is pressed.
    static void type(QWidget* panel, const char* name, const std::string& text) {
        control<QLineEdit>(panel, name)->setText(QString::fromStdString(text));
    }
    static bool closed() { return qvtest::windowClosed("UserPanel"); }
    // The id returned is the one that item 19 holds when this mail box is the default. Tests that
    // add two boxes give each its own directory number.
    std::uint32_t addMailBox(const std::string& owner, std::uint32_t dirNumber) {
        std::uint32_t next = dirNumber, id = 0;
        EXPECT_EQ(qv::AddMailBox(next, {owner, owner + "@example.org", {}}, id, false), 1);
        return id;
    }
    SettingsInstallation inst;
    Recorder rec;
    FrameEvents frame;
};

// One change a user makes, the item it stores and the value stored.
struct Change {
    const char* control;
    std::function<void(qv::UserPanel*)> make;
    int item;
    std::int32_t stored;
};

// Each setting is checked in three places: in memory after OK, in the file after a reload, and in
// a newly opened window. The values differ from the starting ones, so a control that saved nothing
// would be noticed.
TEST_F(UserPanelTest, EveryChangedSettingIsStoredAndShownAgain) {
    const std::uint32_t forum = 260000;
    qvtest::addForumRecord("Aviation forum", forum, 2);
    addMailBox("Alice Home", 3);
    const std::uint32_t work = addMailBox("Bob Work", 4);
    // The format must be set before the window opens, because the table types its times as "01:30"
    // and "02:45". The table itself changes the format to hh:mmXM only after that.
    setItem(13, 1);  // hh:mm
    fs::create_directories(inst.path("imports"));
    const std::string temp = inst.path("NEWTEMP"), data = inst.path("NEWDATA"),
                      index = inst.path("NEWWIDX");

    // The stored number is not always what the control shows. A delay of 2.5 is kept in tenths as
    // 25. A click on ToolTips clears it and stores 2, since 1 means on, and a click on
    // OpenMaximized clears it and stores 1.
    const std::vector<Change> changes = {
        {"DefaultDatabase", [](auto* p) { nameDatabase(p, "Aviation"); }, 6,
         static_cast<std::int32_t>(forum)},
        {"MsgBrowseTab", [](auto* p) { choose(p, "MsgBrowseTab", "By Section"); }, 38, 3},
        {"DefaultMailBox", [](auto* p) { choose(p, "DefaultMailBox", "Bob Work"); }, 19,
         static_cast<std::int32_t>(work)},
        {"MailBrowseTab", [](auto* p) { choose(p, "MailBrowseTab", "By Sender"); }, 39, 4},
        {"ImportType", [](auto* p) { choose(p, "ImportType", "Eudora"); }, 12, 6},
        {"TreeFormat", [](auto* p) { choose(p, "TreeFormat", "SenderName MsgNumber MsgDate"); }, 16,
         4},
        {"TreeSeparately", [](auto* p) { control<QRadioButton>(p, "TreeSeparately")->click(); }, 40,
         1},
        {"TreeOnTop", [](auto* p) { control<QCheckBox>(p, "TreeOnTop")->click(); }, 37, 1},
        {"ExitAfterTask", [](auto* p) { control<QCheckBox>(p, "ExitAfterTask")->click(); }, 57, 1},
        {"TaskFrom", [](auto* p) { type(p, "TaskFrom", "01:30"); }, 46, qv::makeTime(1, 30, 0)},
        {"TaskTo", [](auto* p) { type(p, "TaskTo", "02:45"); }, 47, qv::makeTime(2, 45, 0)},
        {"DeactivateTasks", [](auto* p) { control<QCheckBox>(p, "DeactivateTasks")->click(); }, 48,
         1},
        {"Speed26", [](auto* p) { control<QSlider>(p, "Speed26")->setValue(7); }, 26, 7},
        {"Speed30", [](auto* p) { control<QSlider>(p, "Speed30")->setValue(1); }, 30, 1},
        {"ShowTimeYes", [](auto* p) { control<QRadioButton>(p, "ShowTimeYes")->click(); }, 32, 1},
        {"LocatorDelay", [](auto* p) { control<QDoubleSpinBox>(p, "LocatorDelay")->setValue(2.5); },
         3, 25},
        {"ToolTips", [](auto* p) { control<QCheckBox>(p, "ToolTips")->click(); }, 2, 2},
        {"DateFormat", [](auto* p) { choose(p, "DateFormat", "yyyy-mm-dd"); }, 10, 10},
        {"TimeFormat", [](auto* p) { choose(p, "TimeFormat", "hh:mmXM"); }, 13, 3},
        {"OpenMaximized", [](auto* p) { control<QCheckBox>(p, "OpenMaximized")->click(); }, 42, 1},
    };

    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(qv::NextTask(13), 1);  // a busy window while it is open
    for (const Change& c : changes) c.make(panel);
    type(panel, "ImportPath", inst.path("imports"));
    type(panel, "TempDir", temp);
    type(panel, "DataDir", data);
    type(panel, "IndexDir", index);
    // The first argument is the item number under which the value is looked up below: 22 to 25 for
    // the colours, 33 to 36 for the fonts.
    panel->chooseColour(22, 0x00123456);
    panel->chooseColour(23, 0x00FFFFFF);
    panel->chooseColour(24, 0x00008000);
    panel->chooseColour(25, 0x000000FF);
    panel->chooseFont(33, "Courier New", 10);
    panel->chooseFont(34, "Helvetica", 12);
    panel->chooseFont(35, "MS Sans Serif", 9);
    panel->chooseFont(36, "Arial", 11);
    // What each control shows now is what it must show again.
    std::map<std::string, QString> shown;
    // The texts are taken before OK, while the controls still exist. Only combo boxes and line
    // edits go into the map; buttons, sliders and the delay are compared one by one after
    // reopening.
    for (const Change& c : changes) {
        QWidget* w = panel->findChild<QWidget*>(c.control);
        if (auto* box = qobject_cast<QComboBox*>(w)) shown[c.control] = box->currentText();
        if (auto* e = qobject_cast<QLineEdit*>(w)) shown[c.control] = e->text();
    }
    press(panel, "OkButton");
    ASSERT_TRUE(closed());
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(qv::NextTask(13), 0);
    // The main frame is told once for the whole save, not once for each setting.
    EXPECT_EQ(frame.events, std::vector<int>{1331});

    // The directories in force at once, made where missing.
    EXPECT_EQ(qv::Mem.TempDir.str(), temp);
    EXPECT_EQ(qv::Mem.FileDir.str(), data);
    EXPECT_EQ(qv::MasIdxPath.str(), index);
    for (const std::string& d : {temp, data, index}) EXPECT_TRUE(fs::is_directory(d)) << d;
    // Slider 26 at 7 must give a batch of 1250 and slider 30 at 1 a batch of 8. They are read
    // before the reload, so they show that the running program took the change.
    EXPECT_EQ(qv::SpeedVal(3, 26), 1250);  // the batch sizes follow at once
    EXPECT_EQ(qv::SpeedVal(3, 30), 8);

    // What the file holds, read back as the next start reads it.
    reloadSettings();
    // From here on the values come from the file. A setting saved under the wrong item would fail
    // here, even if the window had shown it correctly.
    for (const Change& c : changes) EXPECT_EQ(qv::KonfigValue(c.item), c.stored) << c.control;
    EXPECT_EQ(qv::KonfigText(14), inst.path("imports"));
    EXPECT_EQ(autoPath(17), temp);
    EXPECT_EQ(autoPath(18), data);
    EXPECT_EQ(indexPath(), index);
    EXPECT_EQ(qv::KonfigValue(22), 0x00123456);
    EXPECT_EQ(qv::KonfigValue(23), 0x00FFFFFF);
    EXPECT_EQ(qv::KonfigValue(24), 0x00008000);
    EXPECT_EQ(qv::KonfigValue(25), 0x000000FF);
    EXPECT_EQ(font(33), std::make_pair(std::string("Courier New"), 10));
    EXPECT_EQ(font(34), std::make_pair(std::string("Helvetica"), 12));
    EXPECT_EQ(font(35), std::make_pair(std::string("MS Sans Serif"), 9));
    EXPECT_EQ(font(36), std::make_pair(std::string("Arial"), 11));
    // Untouched settings keep their values.
    EXPECT_EQ(qv::KonfigValue(27), 4);
    // Items 27 and 58 were not changed by the table. They would differ if the save had written a
    // neighbouring value over them.
    EXPECT_EQ(qv::KonfigValue(58), 78);

    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    for (const auto& [name, text] : shown) {
        // The two times cannot be compared with the map: they were typed as hh:mm, and the format
        // saved with them now shows 01:30 as 1:30AM.
        QWidget* w = panel->findChild<QWidget*>(name.c_str());
        if (auto* box = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(box->currentText(), text) << name;
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // The times in the picture chosen meanwhile (hh:mmXM).
            EXPECT_EQ(e->text(), name == "TaskFrom" ? "1:30AM"
                                 : name == "TaskTo" ? "2:45AM"
                                                    : text)
                << name;
        }
    }
    for (const char* name :
         {"TreeSeparately", "TreeOnTop", "ExitAfterTask", "DeactivateTasks", "ShowTimeYes"})
        EXPECT_TRUE(panel->findChild<QAbstractButton*>(name)->isChecked()) << name;
    // Both are unchecked although their stored values are 2 and 1, as each keeps its state in its
    // own way.
    for (const char* name : {"ToolTips", "OpenMaximized"})
        EXPECT_FALSE(panel->findChild<QAbstractButton*>(name)->isChecked()) << name;
    EXPECT_EQ(control<QSlider>(panel, "Speed26")->value(), 7);
    EXPECT_EQ(control<QSlider>(panel, "Speed30")->value(), 1);
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>(panel, "LocatorDelay")->value(), 2.5);
    EXPECT_EQ(control<QLineEdit>(panel, "ImportPath")->text().toStdString(), inst.path("imports"));
    EXPECT_EQ(control<QLineEdit>(panel, "DataDir")->text().toStdString(), data);
    EXPECT_EQ(control<QLabel>(panel, "ListFontButtonName")->text(), "Courier New, 10");
    EXPECT_EQ(control<QLabel>(panel, "TextFontButtonName")->text(), "Helvetica, 12");
    panel->close();
    ASSERT_TRUE(closed());
}

// The same changes are made twice, first left by Cancel and then by Escape. The second turn also
// needs the first to have left no trace, since it compares with the same copies taken at the
// start.
TEST_F(UserPanelTest, LeavingStoresNothing) {
    addMailBox("Alice Home", 3);
    // The whole records are compared, so a change to an item that the test does not name would
    // show as well.
    const std::string before[4] = {storedRecord(1), storedRecord(4), storedRecord(9),
                                   storedRecord(10)};
    const std::string fileDir = qv::Mem.FileDir.str();
    for (const bool escape : {false, true}) {
        qv::UserPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        choose(panel, "MsgBrowseTab", "By Thread");
        choose(panel, "DateFormat", "dd-mm-yyyy");
        control<QCheckBox>(panel, "ToolTips")->click();
        control<QSlider>(panel, "Speed28")->setValue(1);
        type(panel, "DataDir", inst.path("elsewhere"));
        type(panel, "ImportPath", "/nowhere");
        panel->chooseColour(22, 0x00010203);
        panel->chooseFont(33, "Courier New", 14);
        if (escape)
            QTest::keyClick(panel, Qt::Key_Escape);
        else
            press(panel, "CancelButton");
        ASSERT_TRUE(closed()) << escape;
        EXPECT_EQ(storedRecord(1), before[0]) << escape;
        EXPECT_EQ(storedRecord(4), before[1]) << escape;
        EXPECT_EQ(storedRecord(9), before[2]) << escape;
        EXPECT_EQ(storedRecord(10), before[3]) << escape;
        // Nor in memory.
        EXPECT_EQ(qv::KonfigValue(38), 1);
        // The settings are not reloaded before these checks. A reload would put the old values
        // back and hide a change that the window had made in memory only.
        EXPECT_EQ(qv::KonfigValue(10), 17);
        EXPECT_EQ(qv::KonfigValue(2), 1);
        EXPECT_EQ(qv::KonfigValue(28), 4);
        EXPECT_EQ(qv::KonfigValue(22), 255);
        EXPECT_EQ(font(33), std::make_pair(std::string("Arial"), 8));
        EXPECT_EQ(qv::Mem.FileDir.str(), fileDir);
        // The typed folder must not be made before OK, or leaving would litter the disk.
        EXPECT_FALSE(fs::exists(inst.path("elsewhere")));
    }
    EXPECT_TRUE(rec.boxes.empty());
    // The frame gets its event each time the window closes, even when nothing was saved: two
    // windows, two events.
    EXPECT_EQ(frame.events, (std::vector<int>{1331, 1331}));
    EXPECT_EQ(qv::NextTask(13), 0);
}

// Window places and column widths lie outside what OK saves. Values unlike the defaults are stored
// first, then reset and Cancel are pressed, and the defaults must be found all the same.
TEST_F(UserPanelTest, ResetDefaultsTakesEffectAtOnceEvenWhenLeft) {
    // The length is given because the bytes contain zeros, which would otherwise end the string
    // after the first one.
    std::string moved("\x0a\x00\x14\x00\x1e\x00\x28\x00", 8), column(10, '\x40');
    qv::WindowPos(2, 4, moved);
    qv::WindowPos2(2, 4, moved);
    qv::ListCol(2, nullptr, 1, 5, column);
    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    press(panel, "ResetDefaults");
    press(panel, "CancelButton");
    ASSERT_TRUE(closed());
    std::string slot, columns;
    qv::WindowPos(3, 4, slot);
    EXPECT_EQ(slot, std::string("\x30\x01\x00\x00\x74\x00\xd1\x00", 8));  // 304, 0, 116, 209
    qv::WindowPos2(3, 4, slot);
    EXPECT_EQ(slot, std::string("\x00\x00\x00\x00\x10\x01\x64\x00", 8));  // 0, 0, 272, 100
    qv::ListCol(3, nullptr, 1, 5, columns);
    EXPECT_EQ(columns, std::string("\x35\x00\x4c\x00\xaf\x00\x50\x00\xc0\x00", 10));
}

// Three states are walked through in turn: no mail box at all, a default that names none of the
// boxes, and the same after leaving by Cancel.
TEST_F(UserPanelTest, TheDefaultMailBox) {
    // None in the list: the choice is greyed and the item stays as it was.
    setItem(19, 12345);
    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(control<QComboBox>(panel, "DefaultMailBox")->isEnabled());
    press(panel, "OkButton");
    ASSERT_TRUE(closed());
    EXPECT_EQ(qv::KonfigValue(19), 12345);

    // A default that has gone: the first by name takes its place at once, also when left.
    addMailBox("Zoe Work", 3);
    // Anna is added after Zoe, so finding her first shows that the list is sorted by name and not
    // by order of creation.
    const std::uint32_t first = addMailBox("Anna Home", 4);
    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    auto* box = control<QComboBox>(panel, "DefaultMailBox");
    EXPECT_TRUE(box->isEnabled());
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "Anna Home");
    EXPECT_EQ(box->currentText(), "Anna Home");
    // This is checked before a button is pressed: opening the window is enough to replace the lost
    // default, and Cancel does not bring 12345 back.
    EXPECT_EQ(qv::KonfigValue(19), static_cast<std::int32_t>(first));
    press(panel, "CancelButton");
    ASSERT_TRUE(closed());
    EXPECT_EQ(qv::KonfigValue(19), static_cast<std::int32_t>(first));
}

// The field shows only the first 30 characters of a name, and that shortened name must still find
// the forum when it is typed in. An empty choice stores 0, while no choice at all keeps the
// number, even one such as 777 that matches no database.
TEST_F(UserPanelTest, TheDefaultDatabase) {
    const std::uint32_t forum = 260000;
    qvtest::addForumRecord("A forum whose name is longer than thirty characters", forum, 2);
    struct Case {
        std::int32_t stored;
        const char* shown;
        const char* chosen;  // nullptr: left as shown
        std::int32_t after;
    } cases[] = {
        {static_cast<std::int32_t>(forum), "A forum whose name is longer t", nullptr, 260000},
        {static_cast<std::int32_t>(forum), "A forum whose name is longer t", "", 0},
        {0, "", "A forum whose name is longer t", 260000},
        {777, "", nullptr, 777},  // gone from the list: blank, and kept
    };
    for (const Case& c : cases) {
        // Each row sets its own starting value, so the rows do not depend on one another.
        setItem(6, c.stored);
        qv::UserPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(control<QLineEdit>(panel, "DefaultDatabase")->text().toStdString(), c.shown)
            << c.stored;
        if (c.chosen != nullptr) nameDatabase(panel, c.chosen);
        press(panel, "OkButton");
        ASSERT_TRUE(closed());
        EXPECT_EQ(qv::KonfigValue(6), c.after) << c.stored;
    }
}

// One field at a time is made wrong. A path with missing parents is refused, while a single new
// folder below an existing one, such as "fresh" further down, is made.
TEST_F(UserPanelTest, ADirectoryThatCannotBeMadeIsToldAndTheWindowStays) {
    const std::string data = qv::Mem.FileDir.str();
    struct Case {
        const char* field;
        std::string typed;
        const char* text;
    } cases[] = {
        {"DataDir", inst.path("no/such/parent"), " could not be created."},
        {"TempDir", "relative/temp", " is not a full path."},
        {"IndexDir", "", " is not a full path."},
    };
    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    for (const Case& c : cases) {
        rec.clear();
        // All three directories are put back first, so the one box can only be about the field
        // typed last.
        type(panel, "DataDir", data);
        type(panel, "TempDir", qv::Mem.TempDir.str());
        type(panel, "IndexDir", qv::MasIdxPath.str());
        // This valid change goes along with the bad path. Item 38 must stay at 1, which shows that
        // a refusal stores none of the other settings either.
        choose(panel, "MsgBrowseTab", "By Sender");
        type(panel, c.field, c.typed);
        // The first page is brought to the front so that finding page 1 afterwards proves that the
        // refusal turned to the field's page.
        panel->sheet()->setCurrentIndex(0);
        press(panel, "OkButton");
        EXPECT_TRUE(rec.halts.empty()) << c.field;
        ASSERT_EQ(rec.boxes.size(), 1u) << c.field;
        EXPECT_EQ(rec.lastCaption(), " Directory Creation Error");
        EXPECT_NE(rec.lastText().find("The specified directory " + c.typed + c.text),
                  std::string::npos)
            << rec.lastText();
        // Still open on the field, and nothing stored.
        EXPECT_NE(qv::TmGetId("UserPanel"), 0) << c.field;
        EXPECT_EQ(panel->sheet()->currentIndex(), 1);
        EXPECT_TRUE(control<QLineEdit>(panel, c.field)->hasFocus()) << c.field;
        EXPECT_EQ(qv::KonfigValue(38), 1);
        EXPECT_EQ(qv::Mem.FileDir.str(), data);
    }
    // Mended, it goes through.
    rec.clear();
    type(panel, "TempDir", qv::Mem.TempDir.str());
    type(panel, "IndexDir", qv::MasIdxPath.str());
    type(panel, "DataDir", inst.path("fresh"));
    press(panel, "OkButton");
    ASSERT_TRUE(closed());
    EXPECT_TRUE(rec.boxes.empty());
    // The choice made during the refused attempts was still in the window and is stored now, as 4.
    EXPECT_EQ(qv::KonfigValue(38), 4);
    // The next database opened lies below the new directory.
    EXPECT_EQ(qv::FileNrPath(5), inst.path("fresh") + "/F1/IDX005.TPS");
}

// A path of `length` characters below the installation's folder, made as a directory.
std::string pathOfLength(const SettingsInstallation& inst, std::size_t length) {
    // The folder's own length is made up with the letter d: with a base of 40 characters, 61 are
    // added to reach 101. The base must not be longer than the length asked for, as the
    // subtraction is unsigned and would wrap to a huge number.
    const std::string base = inst.path("");
    const std::string path = base + std::string(length - base.size(), 'd');
    fs::create_directories(path);
    return path;
}

// The limit is tried from both sides, 101 characters refused and 100 accepted. Both directories
// exist, so the refusal can only come from the length.
TEST_F(UserPanelTest, APathLongerThanItsSettingIsRefusedWhole) {
    const std::string tooLong = pathOfLength(inst, 101);
    const std::string fits = pathOfLength(inst, 100);
    struct Case {
        const char* field;
        int page;
    } cases[] = {{"ImportPath", 0}, {"TempDir", 1}, {"DataDir", 1}, {"IndexDir", 1}};
    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // The order is that of the cases above, because both arrays are read with the same index when
    // the fields are put back. The import path is empty to begin with.
    const std::string before[4] = {"", qv::Mem.TempDir.str(), qv::Mem.FileDir.str(),
                                   qv::MasIdxPath.str()};
    for (const Case& c : cases) {
        rec.clear();
        for (int i = 0; i < 4; ++i) type(panel, cases[i].field, before[i]);
        type(panel, c.field, tooLong);
        // No field under test is on page 7, so the page found afterwards was chosen by the
        // refusal.
        panel->sheet()->setCurrentIndex(7);
        press(panel, "OkButton");
        ASSERT_EQ(rec.boxes.size(), 1u) << c.field;
        EXPECT_EQ(rec.lastText(),
                  "The path " + tooLong + " is longer than 100 characters and cannot be stored.");
        EXPECT_NE(qv::TmGetId("UserPanel"), 0) << c.field;
        EXPECT_EQ(panel->sheet()->currentIndex(), c.page) << c.field;
        EXPECT_TRUE(control<QLineEdit>(panel, c.field)->hasFocus()) << c.field;
        // None of the four may change, not even to the first 100 characters of the long path.
        EXPECT_EQ(qv::KonfigText(14), "");
        EXPECT_EQ(autoPath(17), before[1]);
        EXPECT_EQ(autoPath(18), before[2]);
        EXPECT_EQ(indexPath(), before[3]);
    }
    rec.clear();
    // Only the import path gets the 100 characters; the others return to their old values, so the
    // save has nothing else to refuse.
    for (int i = 0; i < 4; ++i) type(panel, cases[i].field, i == 0 ? fits : before[i]);
    press(panel, "OkButton");
    ASSERT_TRUE(closed());
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(qv::KonfigText(14), fits);
}

// The times are compared as a pair: 22:00 to 21:00 is refused, and 22:00 to 23:15 is accepted. The
// cursor goes to the end of the span, not to its start.
TEST_F(UserPanelTest, AStartOfTheRestrictionLaterThanItsEndIsRefused) {
    setItem(13, 1);
    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    panel->sheet()->setCurrentIndex(5);
    type(panel, "TaskFrom", "22:00");
    type(panel, "TaskTo", "21:00");
    press(panel, "OkButton");
    EXPECT_NE(qv::TmGetId("UserPanel"), 0);
    EXPECT_TRUE(control<QLineEdit>(panel, "TaskTo")->hasFocus());
    type(panel, "TaskTo", "7:00PM");  // not a time of this picture
    press(panel, "OkButton");
    EXPECT_NE(qv::TmGetId("UserPanel"), 0);
    // After two refusals the start is still 0, although "22:00" by itself was valid; both ends are
    // stored together or not at all.
    EXPECT_EQ(qv::KonfigValue(46), 0);
    type(panel, "TaskTo", "23:15");
    press(panel, "OkButton");
    ASSERT_TRUE(closed());
    EXPECT_EQ(qv::KonfigValue(46), qv::makeTime(22, 0, 0));
    EXPECT_EQ(qv::KonfigValue(47), qv::makeTime(23, 15, 0));
}

// The probe does not belong to the window, so a tip on it shows that the switch reaches other
// widgets too.
TEST_F(UserPanelTest, ToolTipsSwitchForTheWholeProgramAtOnce) {
    QWidget probe;
    probe.setToolTip("probe");
    probe.show();
    // The help event is sent straight to the widget, which spares the test the mouse and the hover
    // delay.
    auto tipShown = [&probe] {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), probe.mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(&probe, &help);
        return QToolTip::isVisible();
    };
    // Off comes first, since the installation starts with tips on. It also means that no tip from
    // an earlier turn can be on screen when none is expected.
    for (const bool on : {false, true}) {
        qv::UserPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        auto* tips = control<QCheckBox>(panel, "ToolTips");
        EXPECT_EQ(tips->isChecked(), !on);
        tips->click();
        press(panel, "OkButton");
        ASSERT_TRUE(closed());
        EXPECT_EQ(qv::KonfigValue(2), on ? 1 : 2);
        EXPECT_EQ(tipShown(), on);
    }
    // The last turn leaves a tip on show, and it would outlive the probe.
    QToolTip::hideText();
}

TEST_F(UserPanelTest, OneWindowAtATime) {
    qv::UserPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // A second start must lead to the window already open. The busy count is checked after it, as
    // a second copy would have raised it to 2 and left it above 0 after one close.
    qvtest::expectOneCopy<qv::UserPanel>(214, "UserPanel");
    EXPECT_EQ(qv::NextTask(13), 1);
    panel->close();
    ASSERT_TRUE(closed());
    EXPECT_EQ(qv::NextTask(13), 0);
}

}  // namespace
