// The browses' shared globals, names, events and tool-window bookkeeping (see
// browseservices.h).
#include "browse/browseservices.h"

#include <QKeyEvent>
#include <map>

#include "dictionary/dictionary.h"
#include "runtime/threads.h"

namespace qv {

// Carries requests from other windows to the running browse: a request writes the shared globals,
// looks the browse up by its thread-manager name and posts an event number. BrowseTools looks
// after the windows a browse starts beside itself and remembers in flags which of them this browse
// started. After a context store, contextStored() posts relay events to the browse's own id; they
// come back through handle(), which sends the notice on to the window. Ids of other windows are
// looked up anew for each post, and 0 means that no such window runs.
std::uint32_t ShowMsgId = 0;
FixedString<20> FindString;
std::uint8_t FindMatchCase = 0;
std::uint8_t FindWholeWord = 0;
std::uint8_t FindRestarted = 0;

namespace {

// The message-set window's mode (GlobalRequest) for the frame's three commands.
int modeOfEvent(int event) {
    // Any event but the print and classify ones gives 10, so callers pass just the three
    // message-set events.
    return event == kPrintMessageSet ? 11 : event == kClassifyMessageSet ? 12 : 10;
}

ToolWindow messageSetWindow(int mode) {
    return mode == 11   ? ToolWindow::PrintSet
           : mode == 12 ? ToolWindow::ClassifySet
                        : ToolWindow::ExportSet;
}

bool postTo(const std::string& name, int event) {
    const int id = TmGetId(name);
    return id != 0 && post(id, event);
}

}  // namespace

std::string BrowseNameOf(int forumType) {
    switch (forumType) {
        case 2:
            return kBrowseMailName;
        case 1:
        case 3:
            return kBrowseMsgNmbrName;
        default:
            return {};
    }
}

int RunningBrowse() {
    const std::string name = BrowseNameOf(Mem.ForumType);
    return name.empty() ? 0 : TmGetId(name);
}

bool PostToBrowse(int event) {
    const int id = RunningBrowse();
    return id != 0 && post(id, event);
}

bool GoToMessage(const MailBrowseContext& context, std::uint32_t id, int event) {
    StoreMailBrowseContext(context);
    // Context and id must be in place before the post, since the event carries no more than its
    // number. The mail and message overloads share this one global.
    ShowMsgId = id;
    return postTo(kBrowseMailName, event);
}

bool GoToMessage(const MsgBrowseContext& context, std::uint32_t id, int event) {
    StoreMsgBrowseContext(context);
    ShowMsgId = id;
    return postTo(kBrowseMsgNmbrName, event);
}

int NavigationButtonOfKey(const QKeyEvent* e) {
    // Control counts for the page keys alone: Ctrl+PageUp gives 2005, plain PageUp 2007.
    const bool control = (e->modifiers() & Qt::ControlModifier) != 0;
    switch (e->key()) {
        case Qt::Key_Up:
            return 2009;
        case Qt::Key_Down:
            return 2008;
        case Qt::Key_PageUp:
            return control ? 2005 : 2007;
        case Qt::Key_PageDown:
            return control ? 2004 : 2006;
        default:
            return 0;
    }
}

const char* ToolWindowName(ToolWindow window) {
    switch (window) {
        case ToolWindow::Classify:
            return kClassifyName;
        case ToolWindow::ExportSet:
            return "ExportProc";
        case ToolWindow::PrintSet:
            return "PrintProc";
        case ToolWindow::ClassifySet:
            return "ClassifyProc";
        case ToolWindow::ThreadTree:
            return kThreadTreeName;
    }
    return "";
}

namespace {

std::map<ToolWindow, std::function<void()>>& toolStarts() {
    // Built at first use, so that a registration made during static initialisation finds the table
    // ready whatever the order of the source files.
    static std::map<ToolWindow, std::function<void()>> table;
    return table;
}

}  // namespace

void RegisterToolWindow(ToolWindow window, std::function<void()> start) {
    toolStarts()[window] = std::move(start);
}

bool StartToolWindow(ToolWindow window) {
    const auto it = toolStarts().find(window);
    if (it == toolStarts().end()) return false;
    it->second();
    return true;
}

BrowseTools::BrowseTools(bool messageBrowse, std::function<bool(ToolWindow)> start)
    : messageBrowse_(messageBrowse), start_(std::move(start)) {}

// A running window comes to the front; otherwise it is started. True when this call started it.
bool BrowseTools::startOrRaise(ToolWindow window) {
    // False covers both a window that already ran and one that could not be started, so callers
    // set their flag on true and otherwise leave it as it was.
    if (const int id = TmGetId(ToolWindowName(window)); id != 0) {
        post(id, kRestoreEvent);
        return false;
    }
    return start_ && start_(window);
}

void BrowseTools::relay(const char* name, int event) {
    postTo(name, event);
}

bool BrowseTools::handle(int event) {
    switch (event) {
        case kAttachTopics:
            if (startOrRaise(ToolWindow::Classify)) classifyStarted_ = true;
            return true;
        case kClassifyClosed:
            classifyStarted_ = false;
            return true;
        case kClassifyRelay:
            relay(kClassifyName, kAttachTopics);
            return true;
        case kExportMessageSet:
        case kPrintMessageSet:
        case kClassifyMessageSet: {
            const int mode = modeOfEvent(event);
            const ToolWindow window = messageSetWindow(mode);
            // Does not use startOrRaise(), because GlobalRequest has to be set between the lookup
            // and the start, and stays untouched when the window already runs.
            if (const int id = TmGetId(ToolWindowName(window)); id != 0) {
                post(id, kRestoreEvent);
                return true;
            }
            // The window reads its mode from GlobalRequest when it opens.
            GlobalRequest = mode;
            if (start_ && start_(window)) {
                messageSetStarted_ = true;
                messageSetMode_ = mode;
            }
            return true;
        }
        case kMessageSetClosed:
            messageSetStarted_ = false;
            return true;
        case kMessageSetRelay:
            // The flag is tested again here, because the window may have closed after
            // contextStored() posted the relay. Mode 11, for example, leads to PrintSet and the
            // name PrintProc.
            if (messageSetStarted_)
                relay(ToolWindowName(messageSetWindow(messageSetMode_)), kMessageSetNotice);
            return true;
        case kThreadTreeStart:
            // A mail browse has no thread tree and reports the event as not handled.
            if (!messageBrowse_) return false;
            if (startOrRaise(ToolWindow::ThreadTree)) threadTreeStarted_ = true;
            return true;
        case kThreadTreeClosed:
            if (!messageBrowse_) return false;
            threadTreeStarted_ = false;
            return true;
        case kThreadTreeRelay:
            if (!messageBrowse_) return false;
            relay(kThreadTreeName, kThreadTreeStart);
            return true;
        default:
            return false;
    }
}

void BrowseTools::contextStored() {
    // Until setSelf() has given an id there is no queue to relay through.
    if (self_ == 0) return;
    if (messageBrowse_ && threadTreeStarted_) post(self_, kThreadTreeRelay);
    if (classifyStarted_) post(self_, kClassifyRelay);
    if (messageSetStarted_) post(self_, kMessageSetRelay);
}

}  // namespace qv
