#pragma once

#include <functional>

// Runs a blocking call (a tone) on a helper thread while this, the window's thread, stays
// alive for the desktop: on X11 it answers the window manager's pings and repaints what was
// exposed. Nothing else happens meanwhile: input, close requests, timers and posted events
// stay queued, in order, until the call has returned, as if it had run here. Elsewhere the
// call runs here.
void CallStayingResponsive(const std::function<void()>& blockingCall);
