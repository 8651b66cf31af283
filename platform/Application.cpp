/*
 * Runs the Qt event loop for the program's forms and gives event handlers a common place where
 * their exceptions end, an error box. Construction publishes the global pointer that CallHandler
 * reads; Initialize then works out the title, and Run shows the main form and enters the loop. A
 * caller that loops by itself uses ProcessMessages, which limits its sleep to a deadline by arming
 * one of two timers around a single blocking wait.
 */
#include "platform/Application.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

#include "platform/Classes.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/MessageBox.h"

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    Application = this;
    wakeUp_.setSingleShot(true);
    wakeUp_.setTimerType(Qt::PreciseTimer);
    // steady_clock is CLOCK_MONOTONIC here, so its deadlines serve the timer as they are.
    wakeUpFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (wakeUpFd_ >= 0) {
        wakeUpNotifier_ = std::make_unique<QSocketNotifier>(wakeUpFd_, QSocketNotifier::Read);
        QObject::connect(wakeUpNotifier_.get(), &QSocketNotifier::activated, [fd = wakeUpFd_] {
            uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n = read(fd, &expirations, sizeof expirations);
        });
    }
}

TApplication::~TApplication()
{
    // The notifier watches the descriptor, so it goes first; otherwise it would be left watching a
    // closed number.
    wakeUpNotifier_.reset();
    if (wakeUpFd_ >= 0)
        close(wakeUpFd_);
}

void TApplication::Initialize()
{
    title_ = ApplicationTitle(applicationFilePath());
    setApplicationName(QStringLiteral("sonbrel"));
    setDesktopFileName(QStringLiteral(SONBREL_APP_ID));
}

void TApplication::CreatedForm(TForm* form) { form->DoCreate(); }

int TApplication::Run()
{
    if (!MainForm)
        return 0;
    MainForm->Show();
    return exec();
}

void TApplication::ProcessMessages(std::chrono::steady_clock::time_point idleUntil)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    // Events handled here end the call without a sleep; only an empty queue leads on to the wait.
    if (dispatcher->processEvents(QEventLoop::AllEvents))
        return;
    if (idleUntil <= std::chrono::steady_clock::now())
        return;
    ArmWakeUp(idleUntil);
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // A message may have ended the wait early, and the leftover alarm would then wake a later wait
    // for nothing.
    DisarmWakeUp();
}

void TApplication::ArmWakeUp(std::chrono::steady_clock::time_point at)
{
    using namespace std::chrono;
    if (wakeUpFd_ >= 0) {
        const nanoseconds since = at.time_since_epoch();
        itimerspec alarm {};
        // The deadline is split into whole seconds and the nanoseconds left over: 5.25 s on the
        // clock becomes 5 and 250000000.
        alarm.it_value.tv_sec = static_cast<time_t>(duration_cast<seconds>(since).count());
        alarm.it_value.tv_nsec = static_cast<long>((since % seconds(1)).count());
        if (timerfd_settime(wakeUpFd_, TFD_TIMER_ABSTIME, &alarm, nullptr) == 0)
            return;
    }
    // Rounded up, so 2.3 ms becomes 3; rounding down would wake before the deadline.
    wakeUp_.start(ceil<milliseconds>(at - steady_clock::now()));
}

void TApplication::DisarmWakeUp()
{
    if (wakeUpFd_ >= 0) {
        const itimerspec off {};
        timerfd_settime(wakeUpFd_, 0, &off, nullptr);
    }
    wakeUp_.stop();
}

void TApplication::ShowException(const std::exception& e)
{
    TMessageBox box(QMessageBox::Critical, Title(), ErrorBoxText(QString::fromUtf8(e.what())), QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Last line of defence: handlers are normally run through CallHandler already.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

void CallHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        // Without an application object there is nothing to show the box, so the exception goes on
        // to the caller.
        if (Application)
            Application->ShowException(e);
        else
            throw;
    }
}

QString ApplicationTitle(const QString& executablePath)
{
    // Only the last extension is cut: "MyApp.v2.bin" gives "MyApp.v2", and the title becomes
    // "Myapp.v2".
    const QString name = QFileInfo(executablePath).completeBaseName();
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}
