#pragma once

#include <QPushButton>
#include <functional>

#include "platform/Classes.h"

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// The push button. A left press first takes the keyboard focus (and is dropped when the
// focus does not arrive), then the press is handled, then OnMouseDown fires; so a handler
// always finds the field that had the focus already left and limited.
class TButton : public QPushButton {
public:
    explicit TButton(QWidget* parent);

    void SetFocus() { setFocus(Qt::OtherFocusReason); }

    int Tag = 0;
    bool Default = false;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

TShiftState ShiftStateOf(const QMouseEvent* event);
