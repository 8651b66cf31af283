#include "platform/Form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "platform/DisplayChoice.h"

TForm::TForm(QWidget* parent)
    : QScrollArea(parent)
    , client_(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    // The window itself never takes the focus: a press on its background, or a right or
    // middle press on a button, leaves the focus on the control that has it.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    setWidget(client_);
    client_->setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);
}

void TForm::SetColor(const QColor& color)
{
    for (QWidget* w : { static_cast<QWidget*>(this), viewport(), client_ }) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, color);
        w->setPalette(p);
    }
}

void TForm::SetClientSize(int width, int height)
{
    client_->setFixedSize(width, height);
    resize(width, height);
}

void TForm::SetStayOnTop(bool onTop)
{
    if (!NativeWayland())
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

void TForm::Show()
{
    if (NativeWayland()) {
        show();
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.x() + (desk.width() - width()) / 2, desk.y() + (desk.height() - height()) / 2);
    }
    show();
    raise();
    activateWindow();
}

void TForm::DoCreate() { Fire(OnCreate, this); }

void TForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    if (OnCloseQuery) {
        canClose = false; // a failing handler keeps the window
        CallHandler([&] {
            bool answer = true;
            OnCloseQuery(this, answer);
            canClose = answer;
        });
    }
    if (canClose)
        event->accept();
    else
        event->ignore();
}
