#include "platform/StayResponsive.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <qpa/qplatformnativeinterface.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How often the event queue is looked at during a call: far inside the few seconds a
// desktop gives a ping, and soon enough that an uncovered part is restored unnoticed.
constexpr std::chrono::milliseconds LookEvery { 20 };

// Qt's X11 plugin reads the connection on a thread of its own into a queue that only this
// thread empties. It lends functions that look at that queue without taking anything out:
// a looker with an id of its own is shown only the events it has not seen yet.
using Looker = bool (*)(xcb_generic_event_t* event, void* data);
using PeekEventQueue = bool (*)(Looker looker, void* data, int options, qint32 lookerId);
using GeneratePeekerId = qint32 (*)();
using RemovePeekerId = bool (*)(qint32 lookerId);
constexpr int FromWhereLastLooked = 1;

struct X11Queue {
    const QGuiApplication* app = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0;
    xcb_atom_t ping = 0;
    PeekEventQueue peek = nullptr;
    GeneratePeekerId newLooker = nullptr;
    RemovePeekerId endLooker = nullptr;
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// Here and in Queue(): the sanitizers' check of an object's dynamic type would tie the program
// to the type information of a class Qt keeps private, and so its package to one build of Qt.
template <class Function> [[gnu::no_sanitize("vptr")]] Function Lent(QPlatformNativeInterface* native, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(native->nativeResourceFunctionForIntegration(name)));
}

// The queue of this application's X11 connection; null when the window is not on X11.
[[gnu::no_sanitize("vptr")]] const X11Queue* Queue()
{
    static X11Queue queue;
    static bool usable = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || app == queue.app)
        return usable && app ? &queue : nullptr;
    queue = X11Queue {};
    queue.app = app;
    usable = false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!x11 || !x11->connection() || !native)
        return nullptr;
    queue.connection = x11->connection();
    queue.root
        = static_cast<xcb_window_t>(reinterpret_cast<quintptr>(native->nativeResourceForIntegration("rootwindow")));
    queue.peek = Lent<PeekEventQueue>(native, "peekeventqueue");
    queue.newLooker = Lent<GeneratePeekerId>(native, "generatepeekerid");
    queue.endLooker = Lent<RemovePeekerId>(native, "removepeekerid");
    queue.protocols = Atom(queue.connection, "WM_PROTOCOLS");
    queue.ping = Atom(queue.connection, "_NET_WM_PING");
    usable = queue.root && queue.peek && queue.newLooker && queue.endLooker && queue.protocols && queue.ping;
    return usable ? &queue : nullptr;
}

struct Seen {
    const X11Queue* queue;
    std::vector<xcb_client_message_event_t> pings;
    std::map<xcb_window_t, QRegion> exposed;
};

// Only notes what it sees: it runs inside Qt's walk along its queue.
bool Note(xcb_generic_event_t* event, void* data)
{
    Seen& seen = *static_cast<Seen*>(data);
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->format == 32 && message->type == seen.queue->protocols
            && message->data.data32[0] == seen.queue->ping && message->window != seen.queue->root)
            seen.pings.push_back(*message);
        break;
    }
    case XCB_EXPOSE: {
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        seen.exposed[expose->window] += QRect(expose->x, expose->y, expose->width, expose->height);
        break;
    }
    default:
        break;
    }
    return false;
}

// Shows again what the window last drew, as Qt does for an expose when nothing is waiting to
// be drawn: no widget paints.
void Restore(xcb_window_t window, const QRegion& nativeArea)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QBackingStore* store = widget->backingStore();
        if (!store || !widget->isVisible() || widget->internalWinId() != window)
            continue;
        const qreal ratio = widget->devicePixelRatioF();
        QRegion area;
        for (const QRect& r : nativeArea)
            area += QRectF(r.x() / ratio, r.y() / ratio, r.width() / ratio, r.height() / ratio).toAlignedRect();
        store->flush(area, widget->windowHandle());
    }
}

// Answers the pings and restores the exposed parts that came since this looker last looked;
// Qt handles them again once the call is over: a second answer to a ping is ignored, and the
// window is drawn as it then is.
void KeepAlive(const X11Queue& queue, qint32 looker)
{
    Seen seen { &queue, {}, {} };
    queue.peek(Note, &seen, FromWhereLastLooked, looker);
    for (xcb_client_message_event_t reply : seen.pings) {
        reply.response_type = XCB_CLIENT_MESSAGE;
        reply.window = queue.root;
        xcb_send_event(queue.connection, 0, queue.root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char*>(&reply));
    }
    for (const auto& [window, area] : seen.exposed)
        Restore(window, area);
    // Qt sends what it wrote once its loop runs again, which it does not during the call.
    if (!seen.pings.empty() || !seen.exposed.empty())
        xcb_flush(queue.connection);
}

} // namespace

void CallStayingResponsive(const std::function<void()>& blockingCall)
{
    const X11Queue* queue = Queue();
    if (!queue) {
        blockingCall();
        return;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                blockingCall();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_one();
        });
    } catch (const std::system_error&) {
        blockingCall();
        return;
    }
    const qint32 looker = queue->newLooker();
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, LookEvery, [&] { return done; })) {
        lock.unlock();
        KeepAlive(*queue, looker);
        lock.lock();
    }
    lock.unlock();
    helper.join();
    queue->endLooker(looker);
    if (failure)
        std::rethrow_exception(failure);
}
