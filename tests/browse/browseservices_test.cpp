// What other windows reach the browses through: the browse of the active database, the jump
// to a message through the stored context, and a browse's tool windows with their notices.
#include "browse/browseservices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <vector>

#include "dictionary/dictionary.h"
#include "runtime/threads.h"

namespace {

using qv::ToolWindow;

// A running window under a name that records the events posted to it.
struct Running {
    Running(const std::string& name, const std::string& group = "NotToolsGroup") {
        context.onUserEvent = [this](int e) { events.push_back(e); };
        qv::TmCreate(&context, name, group);
    }
    qv::WindowContext context;
    std::vector<int> events;
};

void deliver() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TEST(BrowseServices, TheBrowseOfTheActiveDatabase) {
    EXPECT_EQ(qv::BrowseNameOf(1), "BrowseMsgNmbr");
    EXPECT_EQ(qv::BrowseNameOf(2), "BrowseMail");
    EXPECT_EQ(qv::BrowseNameOf(3), "BrowseMsgNmbr");
    EXPECT_EQ(qv::BrowseNameOf(0), "");

    qv::Mem.ForumType = 2;
    EXPECT_EQ(qv::RunningBrowse(), 0);
    EXPECT_FALSE(qv::PostToBrowse(qv::kBrowseReload));  // none runs: dropped
    {
        Running mail("BrowseMail");
        EXPECT_EQ(qv::RunningBrowse(), mail.context.id());
        EXPECT_TRUE(qv::PostToBrowse(qv::kBrowseReload));
        EXPECT_TRUE(mail.events.empty());  // never inside the call
        deliver();
        EXPECT_EQ(mail.events, std::vector<int>({1330}));
        qv::Mem.ForumType = 3;  // a newsgroup's browse is the other one
        EXPECT_FALSE(qv::PostToBrowse(qv::kBrowseReload));
    }
    qv::Mem.ForumType = 0;
}

TEST(BrowseServices, GoingToAMessageStoresTheContextFirst) {
    Running forum("BrowseMsgNmbr");
    qv::MsgBrowseContext c;
    c.ViewCode = 4;
    c.ViewCount = 1;  // the person browse's mark
    c.CurrentId = 107;
    c.SenderId = 2;
    c.SenderShort = "Smith";
    EXPECT_TRUE(qv::GoToMessage(c, 107));
    EXPECT_EQ(qv::ShowMsgId, 107u);
    EXPECT_EQ(qv::GotoMessageId, 107u);  // one global under both names
    EXPECT_EQ(qv::FetchMsgBrowseContext(), c);
    EXPECT_TRUE(qv::GoToMessage(c, 101, qv::kThreadTreeShow));
    deliver();
    EXPECT_EQ(forum.events, std::vector<int>({1368, 1317}));

    qv::MailBrowseContext m;
    m.ViewCode = 4;
    m.CurrentId = 250001;
    EXPECT_FALSE(qv::GoToMessage(m, 250001));  // no mail browse runs; stored all the same
    EXPECT_EQ(qv::FetchMailBrowseContext(), m);
    EXPECT_EQ(qv::ShowMsgId, 250001u);
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        self.context.onUserEvent = [this](int e) {
            selfEvents.push_back(e);
            tools->handle(e);
        };
        tools = std::make_unique<qv::BrowseTools>(true, [this](ToolWindow w) {
            started.push_back(w);
            return available;
        });
        tools->setSelf(self.context.id());
    }

    Running self{"BrowseMsgNmbr"};
    std::unique_ptr<qv::BrowseTools> tools;
    std::vector<ToolWindow> started;
    std::vector<int> selfEvents;
    bool available = true;
};

TEST_F(Tools, ClassifyIsStartedOnceAndFollowsTheContext) {
    EXPECT_TRUE(tools->handle(qv::kAttachTopics));
    EXPECT_EQ(started, std::vector<ToolWindow>({ToolWindow::Classify}));
    EXPECT_TRUE(tools->classifyStarted());
    Running classify("Classify", "FindGroup");  // the started window registers
    tools->handle(qv::kAttachTopics);           // running: to the front
    EXPECT_EQ(started.size(), 1u);
    tools->contextStored();
    deliver();
    EXPECT_EQ(selfEvents, std::vector<int>({1367}));  // relayed through the browse
    EXPECT_EQ(classify.events, std::vector<int>({546, 1365}));
    tools->handle(qv::kClassifyClosed);
    EXPECT_FALSE(tools->classifyStarted());
    tools->contextStored();
    deliver();
    EXPECT_EQ(classify.events.size(), 2u);  // no notice once it closed
}

TEST_F(Tools, TheMessageSetWindowRunsUnderTheNameOfItsMode) {
    qv::GlobalRequest = 0;
    tools->handle(qv::kPrintMessageSet);
    EXPECT_EQ(qv::GlobalRequest, 11);
    EXPECT_EQ(started, std::vector<ToolWindow>({ToolWindow::PrintSet}));
    EXPECT_TRUE(tools->messageSetStarted());
    EXPECT_EQ(tools->messageSetMode(), 11);
    Running print("PrintProc", "FindGroup");
    Running exporter("ExportProc", "FindGroup");  // started by someone else
    tools->contextStored();
    deliver();
    EXPECT_EQ(print.events, std::vector<int>({1397}));
    EXPECT_TRUE(exporter.events.empty());

    // A running one comes to the front; GlobalRequest keeps its value.
    qv::GlobalRequest = 5;
    tools->handle(qv::kExportMessageSet);
    deliver();
    EXPECT_EQ(exporter.events, std::vector<int>({546}));
    EXPECT_EQ(qv::GlobalRequest, 5);
    EXPECT_EQ(started.size(), 1u);
    tools->handle(qv::kMessageSetClosed);
    EXPECT_FALSE(tools->messageSetStarted());
    qv::GlobalRequest = 0;
}

TEST_F(Tools, TheThreadTreeBelongsToTheMessageBrowse) {
    tools->handle(qv::kThreadTreeStart);
    EXPECT_TRUE(tools->threadTreeStarted());
    Running tree("ThreadTree", "FindGroup");
    tools->contextStored();
    deliver();
    EXPECT_EQ(tree.events, std::vector<int>({1315}));
    tools->handle(qv::kThreadTreeClosed);
    EXPECT_FALSE(tools->threadTreeStarted());

    qv::BrowseTools mail(false, [](ToolWindow) { return true; });
    EXPECT_FALSE(mail.handle(qv::kThreadTreeStart));
    EXPECT_FALSE(mail.threadTreeStarted());
    EXPECT_FALSE(mail.handle(qv::kGoToContext));  // not a tool window's event
}

TEST_F(Tools, AWindowTheProgramDoesNotHaveIsNotNoted) {
    available = false;
    tools->handle(qv::kAttachTopics);
    tools->handle(qv::kClassifyMessageSet);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_FALSE(tools->classifyStarted());
    EXPECT_FALSE(tools->messageSetStarted());
    tools->contextStored();
    deliver();
    EXPECT_TRUE(selfEvents.empty());
    qv::GlobalRequest = 0;
}

}  // namespace
