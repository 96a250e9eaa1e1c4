// Every menu item and toolbar button of the frame, with a database of each kind open and its
// browse empty and with rows: each is greyed or usable as the greying rules say (and greyed
// when its window is not part of the program), and each usable one reaches its window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "browse/browseservices.h"
#include "browse/mailrecords.h"
#include "core/activeforum.h"
#include "core/commandtable.h"
#include "frame/commands.h"
#include "frame/mainmeny.h"
#include "frame/program.h"
#include "runtime/threads.h"
#include "runtime/windows.h"

namespace {

// The commands of the frame's items (its menu tables), and for a toolbar button the item it
// stands for. Items without a command (submenus, Print Setup, Exit, help) are left out.
const std::map<int, int> kItemCommand = {
    {1, 2},   {2, 1},   {3, 3},   {4, 21},  {5, 22},  {6, 9},   {8, 35},  {9, 28},
    {10, 36}, {11, 38}, {15, 8},  {16, 10}, {17, 40}, {19, 7},  {20, 11}, {21, 12},
    {22, 25}, {23, 37}, {25, 26}, {26, 27}, {27, 43}, {28, 41}, {29, 42}, {30, 13},
    {31, 24}, {33, 31}, {34, 32}, {35, 30}, {36, 6},  {43, 20}};
const std::map<int, int> kButtonItem = {
    {44, 2},  {45, 1},  {46, 3},  {47, 9},  {48, 15}, {49, 16}, {50, 17}, {51, 20},
    {52, 21}, {54, 28}, {55, 29}, {56, 30}, {57, 33}, {58, 35}, {59, 22}, {60, 23}};
// The commands whose windows or requests the program has today.
const std::set<int> kBuilt = {1,  2,  3,  6,  7,  8,  9,  10, 11, 12, 13, 20, 21, 22, 24,
                              25, 26, 27, 28, 30, 31, 32, 35, 36, 37, 38, 40, 41, 42, 43};

int itemOf(int number) {
    const auto b = kButtonItem.find(number);
    return b != kButtonItem.end() ? b->second : number;
}

// Whether the item's window is part of the program; an item without a command always is.
bool built(int number, int /*type*/) {
    const auto c = kItemCommand.find(itemOf(number));
    return c == kItemCommand.end() || kBuilt.count(c->second) != 0;
}

// The greying rules once a database is shown: "all usable", then the browse's own rule.
bool usableByRule(int number, int type, bool rows) {
    (void)type;  // with rows either kind keeps every item usable
    if (rows) return true;
    return !((number >= 55 && number <= 60) || number == 22 || number == 23);
}

struct Kind {
    std::uint8_t type;
    bool rows;
};

std::string nameOf(const ::testing::TestParamInfo<Kind>& info) {
    const char* kinds[] = {"", "Forum", "Mail", "Newsgroup"};
    return std::string(kinds[info.param.type]) + (info.param.rows ? "WithRows" : "Empty");
}

class ReachabilityTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        result = qv::StartUpInit();
        ASSERT_NE(result, qv::kStartFailed);
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = 300;
        qv::FOR.DESCRIPTION = "Test base";
        qv::FOR.DIRNUMBER = 1;
        qv::FOR.TYPE = GetParam().type;
        qv::FOR.PERSONID = 1;
        ASSERT_TRUE(qv::Forums.add()) << qv::Forums.errorText();
        std::filesystem::create_directory(program.path("F1"));
        qv::MakeForumCurrent();
        qv::OP_CLOSE(qv::kClose, 2);
        if (GetParam().rows) addMessages();
        qv::Mem.ForumNumber = 0;  // the frame chooses it, as at a launch
    }
    void TearDown() override {
        qvtest::ProgramFolder::closeAll();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != frame.get()) w->close();
        frame.reset();
        settle();
    }

    void addMessages() {
        qv::OP_CLOSE(qv::kOpen, 3, 4, 13);
        for (std::uint32_t id : {401u, 402u, 403u}) {
            if (GetParam().type == 2) {
                qvtest::addMailRecord({id, 80000 + static_cast<std::int32_t>(id), 0,
                                       "Hello", "Owner", 1, "Partner", 2});
            } else {
                qv::MsgNmbr.clear();
                qv::MSG.MSGNUMBER = id;
                qv::MSG.THREADNUMBER = 11;
                qv::MSG.DATE = 80000 + static_cast<std::int32_t>(id);
                ASSERT_TRUE(qv::MsgNmbr.add()) << qv::MsgNmbr.errorText();
            }
            qv::MsgText.clear();
            qv::TXT.MSGNUMBER = id;
            qv::TXT.MsgText = "Body of message " + std::to_string(id) + "\r\n";
            ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
        }
        qv::OP_CLOSE(qv::kClose, 3, 4, 13);
    }

    static void settle() {
        for (int i = 0; i < 6; ++i) QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string browseName() const { return qv::BrowseNameOf(GetParam().type); }
    // The frame shows the database and its browse has told it whether it has rows.
    bool shown() const {
        return frame->titleText() == "[Test base]" && qv::TmGetId(browseName()) != 0 &&
               frame->item(1)->isEnabled() && frame->item(44)->isEnabled() &&
               frame->item(22)->isEnabled() == GetParam().rows;
    }
    void openFrame() {
        frame = std::make_unique<qv::MainMeny>(result);
        frame->open();
        ASSERT_TRUE(QTest::qWaitFor([this] { return shown(); }, 5000));
        settle();
    }
    void expectGreying(const std::string& when) {
        SCOPED_TRACE(when);
        const Kind k = GetParam();
        for (int n = 1; n <= 61; ++n) {
            QAction* a = frame->item(n);
            if (n == 41) continue;
            ASSERT_NE(a, nullptr) << n;
            const bool never = (n >= 37 && n <= 43) || n == 61;
            const bool expected = never || (usableByRule(n, k.type, k.rows) && built(n, k.type));
            EXPECT_EQ(a->isEnabled(), expected) << "item " << n;
        }
    }
    // Closes the window running under `name` and waits until the frame shows the database
    // again.
    void closeAndReturn(const std::string& name) {
        if (const int id = qv::TmGetId(name); id != 0 && name != browseName()) {
            QWidget* w = qv::TmContext(id)->window();
            ASSERT_NE(w, nullptr) << name;
            QWidget* carrier = qv::placeCarrier(w);
            (carrier != nullptr ? carrier : w)->close();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return qv::TmGetId(name) == 0 || name == browseName(); },
                                    5000))
            << name << " stays open";
        ASSERT_TRUE(QTest::qWaitFor([this] { return shown(); }, 5000)) << "after " << name;
        settle();
    }

    qvtest::ProgramFolder program;
    qvtest::Recorder recorder;
    std::uint8_t result = 0;
    std::unique_ptr<qv::MainMeny> frame;
};

TEST_P(ReachabilityTest, EveryItemIsGreyedAsTheRulesSayAndReachesItsWindow) {
    openFrame();
    if (HasFatalFailure()) return;
    expectGreying("shown");
    const Kind k = GetParam();
    const bool mail = k.type == 2;

    // The windows that an item opens, by their thread-manager names.
    const std::pair<int, std::string> windows[] = {
        {1, "ChangeForum"}, {2, "ImportMeny"}, {3, "UserPanel"},    {4, "MergeMeny"},
        {5, "RebuildMeny"}, {6, "BrowseBox"},  {8, "BrowseBatch"},  {9, "BrowseTasks"},
        {10, "ShowLog"},    {11, "SearchWz"},  {19, browseName()},  {33, "WordList"},
        {34, "StopList"},   {35, "AutoIndex"}, {36, "SetIndex"},    {43, "About"},
        {15, "BrowsePerson"},
        {20, mail ? "PurgeMail" : "PurgeMess"},  {21, mail ? "PurgeMail" : "PurgeMess"},
        {16, mail ? "DupMail" : "Duplicates"},    {49, mail ? "DupMail" : "Duplicates"},
        {17, "AddressExport"}, {25, "BrowseTopics"}, {26, "Classify"},
        {27, "ClassifyProc"},  {28, "ExportProc"},   {29, "PrintProc"},
        {22, mail ? "MailFind" : "FindText"},  {31, mail ? "" : "ThreadTree"},
        // The toolbar buttons that stand for items.
        {44, "ImportMeny"}, {45, "ChangeForum"}, {46, "UserPanel"}, {47, "BrowseTasks"},
        {48, "BrowsePerson"}, {50, "AddressExport"}, {54, "ExportProc"}, {55, "PrintProc"},
        {57, "WordList"},   {58, "AutoIndex"},   {59, mail ? "MailFind" : "FindText"}};
    for (const auto& [item, name] : windows) {
        SCOPED_TRACE("item " + std::to_string(item));
        if (!frame->item(item)->isEnabled()) continue;
        frame->choose(item);
        if (name.empty()) {
            // The thread tree of a mailbox: nothing happens.
            settle();
            EXPECT_EQ(qv::TmGetId("ThreadTree"), 0);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&name] { return qv::TmGetId(name) != 0; }, 5000))
            << name << " did not open";
        closeAndReturn(name);
        if (HasFatalFailure()) return;
        expectGreying("after " + name);
    }

    // The professional search says the database has no word index yet.
    for (int item : {23, 60}) {
        if (!frame->item(item)->isEnabled()) continue;
        recorder.clear();
        frame->choose(item);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !recorder.boxes.empty(); }, 5000)) << item;
        EXPECT_EQ(recorder.lastCaption(), " Database not indexed!");
    }

    // Copy to clip-board puts the current message on the clipboard.
    if (k.rows) {
        for (int item : {30, 56}) {
            QApplication::clipboard()->clear();
            frame->choose(item);
            ASSERT_TRUE(QTest::qWaitFor(
                [] { return QApplication::clipboard()->text().contains("Body of message"); },
                5000))
                << item;
        }
    }
    settle();
    expectGreying("at the end");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReachabilityTest,
                         ::testing::Values(Kind{1, false}, Kind{1, true}, Kind{2, false},
                                           Kind{2, true}, Kind{3, false}, Kind{3, true}),
                         nameOf);

}  // namespace
