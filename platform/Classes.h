#pragma once

#include <QObject>
#include <functional>

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// Runs an event handler the way the application object dispatches a message: a failure
// that escapes the handler is shown in the error box and the program carries on.
void CallHandler(const std::function<void()>& handler);

template <class Handler, class... Args> void Fire(const Handler& handler, Args&&... args)
{
    if (handler)
        CallHandler([&] { handler(std::forward<Args>(args)...); });
}
