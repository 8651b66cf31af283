#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/AppPlatform.h"
#include "engine/PumpWait.h"
#include "platform/Application.h"
#include "platform/WinApi.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs a handler when its message is dispatched and notes when that was.
class Receiver : public QObject {
public:
    std::function<void()> handler;
    Clock::time_point handledAt {};
    int handled = 0;

    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        handledAt = Clock::now();
        if (handler)
            handler();
        return true;
    }
};

// Posts a message after two seconds unless dismissed first, so a wait that would never wake
// ends and fails its bound instead of hanging the suite.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
            std::unique_lock lock(mutex_);
            if (!dismissed_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; }))
                QCoreApplication::postEvent(&target_, new QEvent(QEvent::User));
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        dismissed_.notify_one();
        thread_.join();
        QCoreApplication::removePostedEvents(&target_);
    }

private:
    QObject target_;
    std::mutex mutex_;
    std::condition_variable dismissed_;
    bool done_ = false;
    std::thread thread_;
};

// The real application's wait sleeps between messages: it must wake at its end with nothing
// to dispatch, wake for a message from another thread (as the display connection's reader
// posts input) or from the program's own timer, and wake again at its end after a wait nested
// in a handler. The upper bound only catches a wait that does not wake.
TEST(ApplicationWait, EndsOnTimeAndDispatchesWhatArrivesMeanwhile)
{
    enum class Message { None, PostedFromThread, Timer, HandlerWaitsToo };
    struct Case {
        Message message;
        uint32_t shortestMs; // the wait nested in the handler ends 100 + 250 ms in
    };
    for (const Case c : { Case { Message::None, 250 }, Case { Message::PostedFromThread, 250 },
             Case { Message::Timer, 250 }, Case { Message::HandlerWaitsToo, 350 } }) {
        SCOPED_TRACE(static_cast<int>(c.message));
        Receiver receiver;
        std::thread poster;
        // The message's 100 ms run from before it is set up, on precise timers as the
        // program's waits are: a coarse one may fire 5 % early.
        const Clock::time_point setUp = Clock::now();
        switch (c.message) {
        case Message::None:
            break;
        case Message::PostedFromThread:
            poster = std::thread([&receiver] {
                std::this_thread::sleep_for(milliseconds(100));
                QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
            });
            break;
        case Message::Timer:
            QTimer::singleShot(100, Qt::PreciseTimer, &receiver, [&receiver] {
                QEvent e(QEvent::User);
                receiver.event(&e);
            });
            break;
        case Message::HandlerWaitsToo:
            receiver.handler = [] { PumpWait(Platform(), 250); };
            QTimer::singleShot(100, Qt::PreciseTimer, &receiver,
                [&receiver] { QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User)); });
            break;
        }
        // The count steps whole milliseconds, so the wait's length is measured in them.
        const uint32_t startTick = GetTickCount();
        const Clock::time_point start = Clock::now();
        uint32_t elapsed = 0;
        {
            Watchdog watchdog;
            elapsed = PumpWait(Platform(), 250);
        }
        const Clock::time_point end = Clock::now();
        const uint32_t endTick = GetTickCount();
        if (poster.joinable())
            poster.join();

        EXPECT_GE(elapsed, 250u);
        EXPECT_GE(endTick - startTick, c.shortestMs);
        EXPECT_LT(end - start, milliseconds(1000));
        if (c.message == Message::None) {
            EXPECT_EQ(receiver.handled, 0);
        } else {
            ASSERT_EQ(receiver.handled, 1);
            // Sent at 100 ms, so it woke the wait rather than waiting for the wait's end.
            EXPECT_GE(receiver.handledAt - setUp, milliseconds(100));
            EXPECT_LT(receiver.handledAt - start, milliseconds(250));
        }
    }
}

} // namespace
