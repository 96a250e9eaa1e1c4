// The thread manager and the user events, on Qt's GUI thread.
//
// Every window of the system lives on the GUI thread (Qt's rule); a "thread" of the original is
// a window context with an id of its own. A window registers under a name and a group
// (TmCreate) while it is open; others find it by name (TmGetId), ask whether a group runs
// (TmQuery), close a whole group (TmDestroyGroup, which returns at once while the windows close
// on their own turn), and talk to it by posting numbered user events (546, 1280 and up), which
// always go through Qt's event queue and never call the receiver directly.
//
// Ids: every context gets an id when it is made, unique for the run and never given again
// (2, 3, ...), so that an event posted to a window that has closed goes nowhere. Id 1 is the
// frame's: the frame's context takes it with setFrameContext, and the frame is not registered
// under a name, so TmGetId and TmQuery never see it.
//
// All of it is to be used on the GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

namespace qv {

constexpr int kFrameThread = 1;
constexpr int kRestoreEvent = 546;  // bring the window to the front

// A window context: receives the user events posted to its id and is asked to close when its
// group is destroyed. A window class owns one (a member, or a child object of the window); the
// context unregisters when it is destroyed, and also when its window is destroyed. Handlers
// must not delete the context directly (use deleteLater or WA_DeleteOnClose).
class WindowContext : public QObject {
    Q_OBJECT
public:
    explicit WindowContext(QWidget* window = nullptr);
    ~WindowContext() override;  // unregisters
    int id() const { return id_; }
    QWidget* window() const { return window_; }
    void setWindow(QWidget* window);

    // Called for every user event posted to this context, in the order posted. Event 546 first
    // un-minimises, shows and activates the window (see restoreOnEvent), then comes here too.
    std::function<void(int event)> onUserEvent;
    // Called when the context's group is destroyed; the default closes the window (its MDI
    // sub-window when it has one), or only unregisters a context without a window.
    std::function<void()> onCloseRequest;
    // False: event 546 does not touch the window and only reaches onUserEvent (a window that
    // stays hidden while its engine runs decides for itself).
    bool restoreOnEvent = true;

    // What 546 does by default: un-minimise (keeping a maximised state), show, raise and
    // activate; an MDI sub-window becomes the active one of its area.
    void restoreWindow();

protected:
    bool event(QEvent* e) override;

private:
    friend bool setFrameContext(WindowContext*);
    void closeWindow();
    QPointer<QWidget> window_;
    QMetaObject::Connection windowGone_;
    int id_;
};

// Gives `context` the frame's id 1. False (and nothing changes) while another frame context
// exists. The context keeps id 1 until it is destroyed.
bool setFrameContext(WindowContext* context);

// Registers `context` under `name` in `group`; returns its id. Each name runs at most once: a
// second registration of a running name returns 0 and registers nothing (the caller closes
// itself). Registering a context again moves it to the new name and group.
int TmCreate(WindowContext* context, const std::string& name, const std::string& group);
// Unregisters the context of `name` (also done when the context is destroyed). The context
// itself stays and still receives events posted to its id.
void TmDestroy(const std::string& name);
// The id of the running window `name`, 0 when none runs.
int TmGetId(const std::string& name);
// True while any window of `group` is registered.
bool TmQuery(const std::string& group);
// Asks every window of `group` to close; returns at once. The requests are queued behind the
// events already posted; each window stays registered until it has actually closed, so a
// caller that retries through the queue sees the group empty once they are gone.
void TmDestroyGroup(const std::string& group);
// The context of an id (nullptr when none), for the frame and tests.
WindowContext* TmContext(int id);

// The id of the context whose window is `window` (or whose window holds it), 0 when none.
int contextIdOf(QWidget* window);

// Queues user event `event` for the context `id`; false when no context has that id. Events
// arrive in the order posted, never inside this call.
bool post(int id, int event);

// Runs `procedure` "on a thread of its own": after the caller returns to the event loop, as a
// window of its own context. The caller does not wait. Needs a QCoreApplication.
void startWindow(std::function<void()> procedure);

// Installs `procedure` as the idle procedure of the GUI thread: a timer of `minimumSeconds`
// seconds that fires only when the loop turns, so it never runs inside another handler and at
// most once every `minimumSeconds` (0: on every turn of an otherwise idle loop). It is not run
// again while it is still running (a box it shows has a loop of its own). Installing again
// replaces it; an empty function removes it.
void setIdleProcedure(std::function<void()> procedure, int minimumSeconds);

}  // namespace qv
