#pragma once

#include <QColor>
#include <QScrollArea>

#include "platform/Classes.h"

// A top-level window whose controls sit on a client area of fixed layout size. The window
// scrolls when made smaller than the layout; made larger it only shows more background.
class TForm : public QScrollArea {
public:
    explicit TForm(QWidget* parent = nullptr);

    // Parent for the form's controls; positions are client coordinates.
    QWidget* Client() const { return client_; }

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    void SetColor(const QColor& color);
    void SetClientSize(int width, int height);
    // Not on Wayland, which does not allow it.
    void SetStayOnTop(bool onTop);

    // Shows the window centred on the desktop and makes it active, so the keyboard focus
    // works even where no window manager hands it over. On Wayland, which allows neither, the
    // desktop places it and gives it the focus.
    void Show();

    // Runs OnCreate; the application object calls it once the whole layout exists.
    void DoCreate();

    TNotifyEvent OnCreate;
    TCloseQueryEvent OnCloseQuery;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* client_;
};
