#include "platform/Application.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

#include "platform/Classes.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/MessageBox.h"

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Application = this;
    wakeUp_.setSingleShot(true);
    wakeUp_.setTimerType(Qt::PreciseTimer);
}

void TApplication::Initialize()
{
    title_ = ApplicationTitle(applicationFilePath());
    setApplicationName(QStringLiteral("sonbrel"));
    setDesktopFileName(QStringLiteral(SONBREL_APP_ID));
}

void TApplication::CreatedForm(TForm* form)
{
    form->DoCreate();
}

int TApplication::Run()
{
    if (!MainForm)
        return 0;
    MainForm->Show();
    return exec();
}

void TApplication::ProcessMessages()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    if (dispatcher->processEvents(QEventLoop::AllEvents))
        return;
    wakeUp_.start(1);
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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
        if (Application)
            Application->ShowException(e);
        else
            throw;
    }
}

QString ApplicationTitle(const QString& executablePath)
{
    const QString name = QFileInfo(executablePath).completeBaseName();
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}
