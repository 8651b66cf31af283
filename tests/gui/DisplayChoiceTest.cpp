/*
 * Tests the choice of Qt platform from three environment values, which are passed in as arguments,
 * so the process's real environment plays no part.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/DisplayChoice.h"

TEST(DisplayChoice, PrefersX11ThenWaylandAndLeavesAnExplicitChoiceAlone)
{
    // A null input stands for an unset variable; a null expected result means that no platform is
    // chosen and Qt's setting is left as it is.
    struct Case {
        const char* qpa;
        const char* display;
        const char* wayland;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        { nullptr,   ":0",    "wayland-0", "xcb" },     // a Wayland desktop with XWayland
        { nullptr,   ":0",    nullptr,     "xcb" },
        { nullptr,   nullptr, "wayland-0", "wayland" },
        { nullptr,   "",      "wayland-0", "wayland" }, // an empty DISPLAY names no display
        { "",        ":0",    "wayland-0", "xcb" },
        { "wayland", ":0",    "wayland-0", nullptr },   // the user's own choice stands
        { "xcb",     nullptr, "wayland-0", nullptr },
        { nullptr,   nullptr, "",          nullptr },
        { nullptr,   nullptr, nullptr,     nullptr },
    };
    // clang-format on
    for (const Case& c : cases) {
        const char* chosen = ChooseDisplayPlatform(c.qpa, c.display, c.wayland);
        // Null becomes a visible word, since std::string must not be built from null, and the
        // comparison is by content instead of by address.
        const auto text = [](const char* s) { return std::string(s ? s : "(unset)"); };
        EXPECT_EQ(text(chosen), text(c.expected)) << "QT_QPA_PLATFORM " << text(c.qpa) << ", DISPLAY "
                                                  << text(c.display) << ", WAYLAND_DISPLAY " << text(c.wayland);
    }
}
