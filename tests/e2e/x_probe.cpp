// What the end-to-end tests ask of the X server that no stock tool does:
//   x_probe ping WINDOW TIMEOUT_MS   pings WINDOW as a window manager does and prints the
//                                    milliseconds until its answer; status 1 without one
//   x_probe cover X Y W H MS         covers that part of the screen with a magenta window for
//                                    MS milliseconds, then uncovers it
//   x_probe press X Y                moves the pointer to X Y of the screen and clicks the
//                                    left button there through XTEST, as xdotool does; prints
//                                    the monotonic time (CLOCK_MONOTONIC, seconds) of the press
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

int Ping(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t window, int timeoutMs)
{
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
    // The answer goes to the root window, for the window manager, which listens there for its
    // children's requests; clients send it with one notify mask or the other beside that.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    // A stamp no window manager would have used, so only this ping's answer counts.
    const uint32_t stamp = 0x5a000000u | static_cast<uint32_t>(Clock::now().time_since_epoch().count() & 0xffffff);
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    const auto sent = Clock::now();
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
            const bool ours = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && answer->window == screen->root
                && answer->data.data32[0] == ping && answer->data.data32[1] == stamp
                && answer->data.data32[2] == window;
            std::free(event);
            if (ours) {
                std::printf("%.1f\n", std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                return 0;
            }
        }
        if (xcb_connection_has_error(c))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
    }
    std::printf("no answer within %d ms\n", timeoutMs);
    return 1;
}

int Cover(xcb_connection_t* c, xcb_screen_t* screen, int x, int y, int w, int h, int ms)
{
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = { 0xff00ffu, 1u };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
        static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    xcb_destroy_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return 0;
}

void Sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

int Press(xcb_connection_t* c, xcb_screen_t* screen, int x, int y)
{
    xcb_test_fake_input(
        c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    Sync(c);
    // The window sees the pointer arrive before the button, as from a hand.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Taken before the request leaves, which the X server handles at once: the time a
    // latency is counted from is never later than the press.
    timespec at {};
    clock_gettime(CLOCK_MONOTONIC, &at);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    std::printf("%.6f\n", static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync(c);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (!((what == "ping" && argc == 4) || (what == "cover" && argc == 7) || (what == "press" && argc == 4))) {
        std::fprintf(stderr, "usage: x_probe ping WINDOW TIMEOUT_MS | cover X Y W H MS | press X Y\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "x_probe: cannot open the display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int n = 0; n < screenNumber; ++n)
        xcb_screen_next(&screens);
    const auto number = [&](int n) { return static_cast<int>(std::strtol(argv[n], nullptr, 0)); };
    const int status = what == "ping"
        ? Ping(c, screens.data, static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)), number(3))
        : what == "press" ? Press(c, screens.data, number(2), number(3))
                          : Cover(c, screens.data, number(2), number(3), number(4), number(5), number(6));
    xcb_disconnect(c);
    return status;
}
