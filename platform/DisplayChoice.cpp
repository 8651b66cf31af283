/*
 * Picks a Qt platform plugin name from three strings, the first non-empty one deciding, and tests
 * the running platform's name for Wayland.
 */
#include "platform/DisplayChoice.h"

#include <QGuiApplication>

namespace {

bool Set(const char* variable) { return variable && *variable; }

} // namespace

const char* ChooseDisplayPlatform(const char* qpaPlatform, const char* display, const char* waylandDisplay)
{
    if (Set(qpaPlatform))
        return nullptr;
    if (Set(display))
        return "xcb";
    if (Set(waylandDisplay))
        return "wayland";
    return nullptr;
}

// A prefix test, so plugin names such as wayland-egl count too.
bool NativeWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

const char* const NativeWaylandNotice = "sonbrel: running natively on Wayland (no X11 display): the window is "
                                        "neither centred nor kept above other windows\n";
