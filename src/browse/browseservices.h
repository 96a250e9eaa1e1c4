// What the windows on other threads reach the message browses through: the globals of the
// main program that they share with the browses, the browses' thread names and user events,
// the jump to a message in the running browse, and each browse's bookkeeping of the tool
// windows it started (classification, message set, thread tree), which follow every store of
// its context.
//
// The browse of the active database is "BrowseMail" for a mailbox (Mem.ForumType 2) and
// "BrowseMsgNmbr" for a forum or newsgroup database (1, 3); other windows find it through the
// thread manager and only ever post to it. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/browsecontext.h"
#include "runtime/bytestring.h"

class QKeyEvent;

namespace qv {

// The message that a browse is asked to show, set before posting the event that asks.
extern std::uint32_t ShowMsgId;
// The person browse's name for the same global.
inline std::uint32_t& GotoMessageId = ShowMsgId;

// The Standard Search: its text (upper case while matching is case-blind) and options, written
// by the find windows, read by the browses' text scan.
extern FixedString<20> FindString;
extern std::uint8_t FindMatchCase;
extern std::uint8_t FindWholeWord;
extern std::uint8_t FindRestarted;

// Thread-manager names of the browses and of the windows a browse starts.
constexpr const char* kBrowseMailName = "BrowseMail";
constexpr const char* kBrowseMsgNmbrName = "BrowseMsgNmbr";
constexpr const char* kClassifyName = "Classify";
constexpr const char* kThreadTreeName = "ThreadTree";
constexpr const char* kMailFindName = "MailFind";
constexpr const char* kFindTextName = "FindText";

// User events that a browse receives.
enum BrowseEvent {
    kFindStepping = 1300,     // the Standard Search steps: controls off
    kFindSubjectHit = 1301,   // a hit in the subject of ShowMsgId
    kFindBodyHit = 1302,      // a hit in the body of ShowMsgId
    kFindEnded = 1303,        // controls on again
    kThreadTreeStart = 1315,  // message browse: start the thread tree / its notice
    kThreadTreeClosed = 1316,
    kThreadTreeShow = 1317,     // show ShowMsgId in the current view
    kAskDeleteDatabase = 1318,  // to itself: the database is marked for deletion
    kThreadTreeRelay = 1321,    // to itself: notice to the thread tree
    kBrowseToFront = 1328,      // come to the front, focus on the list
    kBrowseReload = 1330,       // after a purge or count
    kCopyToClipboard = 1332,    // 1332 to 1344: copy and print events
    kStandardSearch = 1364,     // start the find window
    kAttachTopics = 1365,       // start Classify; also the notice to Classify
    kClassifyClosed = 1366,
    kClassifyRelay = 1367,  // to itself: notice to Classify
    kGoToContext = 1368,    // follow the stored context to ShowMsgId
    kProfessionalSearch = 1395,
    kMessageSetNotice = 1397,  // to the message-set window
    kMessageSetClosed = 1398,
    kMessageSetRelay = 1399,     // to itself: notice to the message-set window
    kExportMessageSet = 1400,    // message-set window in mode 10
    kPrintMessageSet = 1401,     // mode 11
    kClassifyMessageSet = 1408,  // mode 12
};

// The browse's name for a database type: "BrowseMail" for 2, "BrowseMsgNmbr" for 1 and 3,
// empty for any other.
std::string BrowseNameOf(int forumType);
// The id of the running browse of the active database (Mem.ForumType), 0 when none runs.
int RunningBrowse();
// Posts `event` to the running browse of the active database; false (nothing posted) when
// none runs.
bool PostToBrowse(int event);

// Asks the running browse to show message `id` after following `context`: stores the context,
// sets ShowMsgId and posts `event` (1368; the thread tree also 1317) to the browse of the
// context's kind. False when that browse does not run (the context and id are stored anyway).
bool GoToMessage(const MailBrowseContext& context, std::uint32_t id, int event = kGoToContext);
bool GoToMessage(const MsgBrowseContext& context, std::uint32_t id, int event = kGoToContext);

// The frame's toolbar navigation button (2004-2009) that a key pressed in a window beside the
// browse stands for, so that the browse moves as the button moves it; 0 for any other key.
int NavigationButtonOfKey(const QKeyEvent* e);

// The windows a browse starts beside itself.
enum class ToolWindow { Classify, ExportSet, PrintSet, ClassifySet, ThreadTree };

// The thread name of a tool window; the message-set window runs under the name of its mode.
const char* ToolWindowName(ToolWindow window);

// The tool windows that a folder above the browses owns: it registers at program start how
// each starts (the message-set window reads its mode from GlobalRequest).
void RegisterToolWindow(ToolWindow window, std::function<void()> start);
// Starts a registered tool window; false when the program has none of that kind.
bool StartToolWindow(ToolWindow window);

// One browse's tool windows: which it started (those follow the browse's context), starting
// them, and the notices after each store of the context. The browse hands it its events;
// `start` starts a window that does not run yet (the message-set window after GlobalRequest
// has been set to its mode) and returns false when the program has no such window.
class BrowseTools {
public:
    BrowseTools(bool messageBrowse, std::function<bool(ToolWindow)> start);

    // The browse's own id, to which it relays the notices.
    void setSelf(int id) { self_ = id; }

    // Handles the events of the tool windows (1315, 1316, 1321, 1365-1367, 1398-1401, 1408):
    // starts a window or brings the running one to the front (546), forgets a window that
    // closed, relays a notice. False for any other event.
    bool handle(int event);
    // After each store of the context: a notice to each window the browse started, relayed
    // through the browse's own queue so that it arrives after what the browse does now.
    void contextStored();

    bool classifyStarted() const { return classifyStarted_; }
    bool messageSetStarted() const { return messageSetStarted_; }
    int messageSetMode() const { return messageSetMode_; }  // 10 export, 11 print, 12 classify
    bool threadTreeStarted() const { return threadTreeStarted_; }

private:
    bool startOrRaise(ToolWindow window);
    void relay(const char* name, int event);

    bool messageBrowse_;
    std::function<bool(ToolWindow)> start_;
    int self_ = 0;
    bool classifyStarted_ = false;
    bool messageSetStarted_ = false;
    int messageSetMode_ = 0;
    bool threadTreeStarted_ = false;
};

}  // namespace qv
