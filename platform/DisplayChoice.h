#pragma once

// The Qt platform plugin to ask for: X11 wherever an X display is reachable, XWayland's
// included, since only there can a window centre itself and stay above others; Wayland only
// where nothing else is. Null leaves the choice to Qt: when QT_QPA_PLATFORM makes it, or
// no display is named at all. Empty variables count as unset.
const char* ChooseDisplayPlatform(const char* qpaPlatform, const char* display, const char* waylandDisplay);

// True when the window runs natively on Wayland, which lets no window place itself, keep
// itself above others or take the focus.
bool NativeWayland();

// What the program says, once, when it runs natively on Wayland.
extern const char* const NativeWaylandNotice;
