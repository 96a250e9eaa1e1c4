// The thread manager, the user events and the idle procedure (see threads.h).
//
// User events and close requests are Qt events posted to the context object, so they share Qt's
// one queue with everything else the loop does and keep their order.
#include "runtime/threads.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>

namespace qv {

namespace {

// The static local registers the number once, at the first call, and keeps it for the run;
// registering at each call would give a new number each time, and event() would no longer
// recognise what post() sent.
QEvent::Type userEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type closeRequestType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class UserEvent : public QEvent {
public:
    // The base class receives the type from userEventType(), which is what lets event() cast a
    // QEvent of that type back to UserEvent.
    explicit UserEvent(int number) : QEvent(userEventType()), number(number) {}
    const int number;
};

struct Registration {
    std::string name;
    std::string group;
};

// The keys of `running` are ids of living contexts: TmCreate adds one for an existing context, and
// the context's destructor erases it. A context may be in `contexts` alone, and is then reachable
// by id but not by name or group.
struct Registry {
    std::map<int, WindowContext*> contexts;  // every living context, by id
    std::map<int, Registration> running;     // the registered ones
    int nextId = kFrameThread + 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

// An id that is not registered is ignored, so the several paths that end a registration may
// overlap.
void unregister(int id) {
    registry().running.erase(id);
}

// The cast comes before the isWindow() test so that the widget itself may be the sub-window.
// Stopping at a top-level window keeps a dialog from being taken for part of the sub-window its
// parent sits in.
QMdiSubWindow* enclosingSubWindow(QWidget* widget) {
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub;
        if (w->isWindow()) break;
    }
    return nullptr;
}

// The application owns the timer; the QPointer turns null when it is deleted, and setIdleProcedure
// then makes a new one.
struct Idle {
    std::function<void()> procedure;
    QPointer<QTimer> timer;
    bool running = false;
};

Idle& idle() {
    static Idle s;
    return s;
}

void runIdle() {
    Idle& s = idle();
    if (s.running || !s.procedure) return;
    s.running = true;
    // A copy: the procedure may install another one while it runs.
    const std::function<void()> procedure = s.procedure;
    procedure();
    s.running = false;
}

}  // namespace

WindowContext::WindowContext(QWidget* window) : id_(registry().nextId++) {
    registry().contexts[id_] = this;
    setWindow(window);
}

WindowContext::~WindowContext() {
    Registry& r = registry();
    r.running.erase(id_);
    auto it = r.contexts.find(id_);
    if (it != r.contexts.end() && it->second == this) r.contexts.erase(it);
}

// Dropping the old connection first means the end of a former window cannot unregister a context
// that has moved to another. The lambda reads id_ when the signal comes, so it stays right after
// setFrameContext changes the id.
void WindowContext::setWindow(QWidget* window) {
    if (windowGone_) disconnect(windowGone_);
    window_ = window;
    // A window destroyed without telling the manager no longer runs.
    if (window != nullptr)
        windowGone_ = connect(window, &QObject::destroyed, this, [this] { unregister(id_); });
}

void WindowContext::restoreWindow() {
    QWidget* w = window_;
    if (w == nullptr) return;
    if (QMdiSubWindow* sub = enclosingSubWindow(w)) {
        // Only the minimised bit is cleared: minimised plus maximised comes back as maximised.
        if (sub->isMinimized()) sub->setWindowState(sub->windowState() & ~Qt::WindowMinimized);
        sub->show();
        QMdiArea* area = sub->mdiArea();
        if (area != nullptr) area->setActiveSubWindow(sub);
        sub->raise();
        // A window that floats on top stays above it.
        if (area != nullptr)
            for (QMdiSubWindow* other : area->subWindowList())
                if (other != sub && other->isVisible() &&
                    (other->windowFlags() & Qt::WindowStaysOnTopHint))
                    other->raise();
        return;
    }
    w = w->window();
    const Qt::WindowStates state = w->windowState();
    if (state & Qt::WindowMinimized) w->setWindowState(state & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
}

// Unregisters at once without a window. Otherwise it closes the outer sub-window or top-level
// window, since closing just an inner widget would leave its frame standing.
void WindowContext::closeWindow() {
    QWidget* w = window_;
    if (w == nullptr) {
        unregister(id_);
        return;
    }
    QWidget* target = enclosingSubWindow(w);
    if (target == nullptr) target = w->window();
    // A window that agreed to close is gone for the manager at once, even if it stays
    // allocated; one that refused keeps running and is asked again on the next try.
    if (target->close()) unregister(id_);
}

bool WindowContext::event(QEvent* e) {
    if (e->type() == userEventType()) {
        const int number = static_cast<UserEvent*>(e)->number;
        if (number == kRestoreEvent && restoreOnEvent) restoreWindow();
        if (onUserEvent) {
            // Called through a copy, because the handler may assign onUserEvent anew and would
            // otherwise destroy the function being run.
            const std::function<void(int)> handler = onUserEvent;
            handler(number);
        }
        return true;
    }
    if (e->type() == closeRequestType()) {
        // A handler replaces closeWindow() entirely, so the registration then lasts until the
        // handler or a later step ends it.
        if (onCloseRequest) {
            const std::function<void()> handler = onCloseRequest;
            handler();
        } else {
            closeWindow();
        }
        return true;
    }
    return QObject::event(e);
}

// A context made first has id 2 and moves to 1; 2 is not given out again, and post(2, ...) returns
// false from then on. Any registration under the old id is dropped.
bool setFrameContext(WindowContext* context) {
    Registry& r = registry();
    if (context == nullptr || r.contexts.count(kFrameThread) != 0) return false;
    r.contexts.erase(context->id_);
    r.running.erase(context->id_);
    context->id_ = kFrameThread;
    r.contexts[kFrameThread] = context;
    return true;
}

int TmCreate(WindowContext* context, const std::string& name, const std::string& group) {
    if (context == nullptr || context->id() == kFrameThread) return 0;
    Registry& r = registry();
    // The context's own entry is skipped, so registering again under the same name succeeds.
    for (const auto& [id, reg] : r.running)
        if (reg.name == name && id != context->id()) return 0;
    r.running[context->id()] = Registration{name, group};
    return context->id();
}

void TmDestroy(const std::string& name) {
    auto& running = registry().running;
    std::erase_if(running, [&](const auto& entry) { return entry.second.name == name; });
}

int TmGetId(const std::string& name) {
    for (const auto& [id, reg] : registry().running)
        if (reg.name == name) return id;
    return 0;
}

bool TmQuery(const std::string& group) {
    const auto& running = registry().running;
    return std::any_of(running.begin(), running.end(),
                       [&](const auto& entry) { return entry.second.group == group; });
}

void TmDestroyGroup(const std::string& group) {
    if (QCoreApplication::instance() == nullptr) return;
    Registry& r = registry();
    // Requests are posted, not carried out here: a close would erase from `running` while this
    // loop walks it.
    for (const auto& [id, reg] : r.running) {
        if (reg.group != group) continue;
        auto it = r.contexts.find(id);
        if (it != r.contexts.end())
            QCoreApplication::postEvent(it->second, new QEvent(closeRequestType()));
    }
}

WindowContext* TmContext(int id) {
    const auto& contexts = registry().contexts;
    auto it = contexts.find(id);
    return it == contexts.end() ? nullptr : it->second;
}

int contextIdOf(QWidget* window) {
    // Goes outwards from `window`, so with nested context windows the innermost one wins.
    // Unregistered contexts count too.
    for (QWidget* w = window; w != nullptr; w = w->parentWidget())
        for (const auto& [id, context] : registry().contexts)
            if (context->window() == w) return id;
    return 0;
}

bool post(int id, int event) {
    WindowContext* context = TmContext(id);
    if (context == nullptr || QCoreApplication::instance() == nullptr) return false;
    // Qt's queue takes ownership of the event and discards it if the context is destroyed first;
    // true therefore means queued, not handled.
    QCoreApplication::postEvent(context, new UserEvent(event));
    return true;
}

void startWindow(std::function<void()> procedure) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !procedure) return;
    QMetaObject::invokeMethod(app, std::move(procedure), Qt::QueuedConnection);
}

void setIdleProcedure(std::function<void()> procedure, int minimumSeconds) {
    Idle& s = idle();
    s.procedure = std::move(procedure);
    if (!s.procedure) {
        // The timer is only stopped, and serves again at the next installation.
        if (s.timer) s.timer->stop();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    if (!s.timer) {
        s.timer = new QTimer(app);
        // Connected once per timer, so replacing the procedure does not make it run twice per
        // timeout.
        QObject::connect(s.timer, &QTimer::timeout, [] { runIdle(); });
    }
    // Starting a running timer restarts it with the new interval: 3 gives 3000 ms, and a negative
    // value counts as 0.
    s.timer->start(std::max(0, minimumSeconds) * 1000);
}

}  // namespace qv
