#pragma once

#include <QPushButton>
#include <functional>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Messages.h"

using TWinControl = QWidget;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftFlag : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
using TShiftState = unsigned;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// The push button. A left press first takes the keyboard focus (and is dropped when the
// focus does not arrive), then the press is handled, then OnMouseDown fires; so a handler
// always finds the field that had the focus already left and limited. Right and middle
// presses fire OnMouseDown too and leave the focus where it is.
//
// A subclass can take over the painting: when CreateParams asks for BS_OWNERDRAW, every
// paint becomes a CN_DRAWITEM message to CNDrawItem with a device context over the
// widget, and the size hint is asked through CN_MEASUREITEM.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* parent);

    void SetFocus();

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // The button's own brush; its colour follows Color.
    const TBrush& Brush() const { return brush_; }
    TFont Font() const;
    void SetFont(const TFont& font);

    // Hand a message straight to the button's own handlers and return their result, each
    // kind in its own record: the draw and measure notifications point to their item, a
    // mouse message (WM_LBUTTONDOWN .. WM_MBUTTONDBLCLK) carries key state and position,
    // and the component notices (CM_ENABLEDCHANGED, CM_FONTCHANGED) carry nothing.
    intptr_t Perform(TWMDrawItem& Message);
    intptr_t Perform(TWMMeasureItem& Message);
    intptr_t Perform(TWMMouse& Message);
    intptr_t Perform(uint32_t Msg);

    // Called on every push button of the form whenever the focus moves on it: active is
    // whether the new focus is this button, or this button's Default when the focus went
    // to something that is not a push button.
    virtual void SetButtonStyle(bool active);

    bool OwnerDraw() const;
    // An owner-drawn button answers through CN_MEASUREITEM.
    QSize sizeHint() const override;

    int Tag = 0;
    bool Default = false;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;

protected:
    // Asked once, when the button is first shown, painted or measured.
    virtual void CreateParams(TCreateParams& Params);

    virtual void CNDrawItem(TWMDrawItem& Message);
    virtual void CNMeasureItem(TWMMeasureItem& Message);
    virtual void CMEnabledChanged(TMessage& Message);
    virtual void CMFontChanged(TMessage& Message);
    virtual void WMLButtonDown(TWMMouse& Message);
    virtual void WMLButtonDblClk(TWMMouse& Message);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // Hands a mouse press to Perform as the matching button message.
    void PerformMouse(QMouseEvent* event, bool doubleClick);
    void HandleNeeded();
    void FocusMovedTo(QWidget* now);
    bool HasFormFocus() const;
    void PressAndNotify(const TWMMouse& Message, TMouseButton button, TShiftState extra);
    uint32_t ItemState() const;

    bool handleCreated_ = false;
    uint32_t style_ = 0;
    TColor color_ = clBtnFace;
    TBrush brush_;
    TColor fontColor_ = clBtnText;
};
