#pragma once

#include <QApplication>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>

class TForm;

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();

    // The first form created becomes the main window; closing it ends Run().
    template <class Form> void CreateForm(Form*& reference)
    {
        reference = new Form();
        if (!MainForm)
            MainForm = reference;
        CreatedForm(reference);
    }

    int Run();

    // Dispatches every pending message once. When nothing is pending it sleeps until a
    // message arrives or the steady clock reaches `idleUntil`, and dispatches what came.
    void ProcessMessages(std::chrono::steady_clock::time_point idleUntil);

    void ShowException(const std::exception& e);

    // The executable's file name without folder and extension, letters after the first in
    // lower case.
    QString Title() const { return title_; }

    bool notify(QObject* receiver, QEvent* event) override;

    TForm* MainForm = nullptr;

private:
    void CreatedForm(TForm* form);

    void ArmWakeUp(std::chrono::steady_clock::time_point at);
    void DisarmWakeUp();

    QString title_;
    // The idle wake-up: a timer file descriptor set to the deadline itself, where the system
    // gives one; otherwise a precise timer, which rounds to milliseconds and wakes later.
    int wakeUpFd_ = -1;
    std::unique_ptr<QSocketNotifier> wakeUpNotifier_;
    QTimer wakeUp_;
};

extern TApplication* Application;

QString ApplicationTitle(const QString& executablePath);

// The error box's text: a full stop is added after a message whose last character's code
// lies above that of "." (letters and digits, not "." "!" or quote marks).
QString ErrorBoxText(const QString& message);
