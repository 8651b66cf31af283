#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <exception>

class TForm;

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    void Initialize();

    // The first form created becomes the main window; closing it ends Run().
    template <class Form>
    void CreateForm(Form*& reference)
    {
        reference = new Form();
        if (!MainForm)
            MainForm = reference;
        CreatedForm(reference);
    }

    int Run();

    // Dispatches every pending message once. When nothing is pending it waits up to about
    // a millisecond for one, so a caller polling in a loop does not burn a core.
    void ProcessMessages();

    void ShowException(const std::exception& e);

    // The executable's file name without folder and extension, letters after the first in
    // lower case.
    QString Title() const { return title_; }

    bool notify(QObject* receiver, QEvent* event) override;

    TForm* MainForm = nullptr;

private:
    void CreatedForm(TForm* form);

    QString title_;
    QTimer wakeUp_;
};

extern TApplication* Application;

QString ApplicationTitle(const QString& executablePath);

// The error box's text: a full stop is added after a message whose last character's code
// lies above that of "." (letters and digits, not "." "!" or quote marks).
QString ErrorBoxText(const QString& message);
