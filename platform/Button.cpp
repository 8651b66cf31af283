/*
 * Turns Qt's mouse, paint, size and change events into message records and sends them through the
 * Perform overloads to virtual handlers, so that a subclass can replace a single reaction. A left
 * press passes through PerformMouse, Perform, a WML handler and PressAndNotify; the release is
 * left to QPushButton, whose clicked signal fires OnClick. The style word from CreateParams is
 * fetched once and decides whether painting, hit testing and the size hint go the owner-drawn way.
 * Focus changes within a window reach each of its buttons, which then settle which one is the
 * default.
 */
#include "platform/Button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "platform/Application.h"
#include "platform/SysUtils.h"

namespace {

// The way back from KeysOf, for the buttons alone: the Shift and Ctrl bits are dropped, because
// the rebuilt press takes its modifiers from the keyboard.
Qt::MouseButtons ButtonsOf(uint32_t keys)
{
    Qt::MouseButtons b;
    if (keys & MK_LBUTTON)
        b |= Qt::LeftButton;
    if (keys & MK_RBUTTON)
        b |= Qt::RightButton;
    if (keys & MK_MBUTTON)
        b |= Qt::MiddleButton;
    return b;
}

uint32_t KeysOf(const QMouseEvent* event)
{
    uint32_t k = 0;
    // On a press, buttons() already includes the button that went down, so the word carries its
    // bit too.
    const Qt::MouseButtons b = event->buttons();
    if (b & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (b & Qt::RightButton)
        k |= MK_RBUTTON;
    if (b & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (event->modifiers() & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// The key-state word lacks Alt, so it is read from the keyboard as the message arrives.
TShiftState ShiftStateOfKeys(uint32_t keys)
{
    TShiftState s = 0;
    if (keys & MK_SHIFT)
        s |= ssShift;
    if (keys & MK_CONTROL)
        s |= ssCtrl;
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier)
        s |= ssAlt;
    if (keys & MK_LBUTTON)
        s |= ssLeft;
    if (keys & MK_RBUTTON)
        s |= ssRight;
    if (keys & MK_MBUTTON)
        s |= ssMiddle;
    return s;
}

// A failure while painting cannot open the error box in the middle of the paint; it is
// shown as soon as the paint is over.
void ShowAfterPaint(const char* message)
{
    // The text is copied into the closure because the exception that owns it is gone by the time
    // the timer fires.
    QTimer::singleShot(0, QCoreApplication::instance(), [text = std::string(message)] {
        if (Application)
            Application->ShowException(Exception(text));
        else
            qWarning("%s", text.c_str());
    });
}

} // namespace

TButton::TButton(QWidget* parent)
    : QPushButton(parent)
{
    // Only a left press takes the focus, and the button takes it itself (MouseMessage).
    setFocusPolicy(Qt::TabFocus);
    // With auto-default on, a push button in a dialog would make itself the default on taking the
    // focus, and that choice belongs to SetButtonStyle.
    setAutoDefault(false);
    brush_.SetColor(color_);
    connect(this, &QPushButton::clicked, this, [this] { Fire(OnClick, this); });
    // When the focus leaves the application or goes to another window, the buttons keep their
    // present default mark.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window() == window())
            FocusMovedTo(now);
    });
}

void TButton::SetFocus()
{
    setFocus(Qt::OtherFocusReason);
    // In a window that is not active the focus only becomes the window's focus widget and
    // no focus change is announced; the form's buttons still have to hear of it.
    if (QApplication::focusWidget() != this && window()->focusWidget() == this)
        for (TButton* b : window()->findChildren<TButton*>())
            b->FocusMovedTo(this);
}

bool TButton::HasFormFocus() const { return hasFocus() || window()->focusWidget() == this; }

// While one push button has the focus, it alone is the default, even if another has Default set.
// Once the focus moves to an edit field, each button goes back to its own Default flag.
void TButton::FocusMovedTo(QWidget* now) { SetButtonStyle(qobject_cast<TButton*>(now) ? now == this : Default); }

void TButton::SetButtonStyle(bool active)
{
    if (isDefault() != active)
        setDefault(active);
}

void TButton::SetColor(TColor color)
{
    color_ = color;
    brush_.SetColor(color);
    QPalette p = palette();
    p.setColor(QPalette::Button, ColorToQColor(color));
    setPalette(p);
    update();
}

TFont TButton::Font() const { return TFont::FromQFont(font(), fontColor_); }

void TButton::SetFont(const TFont& value)
{
    // Kept to tell afterwards whether setFont changed anything: when colour and typeface are both
    // new, CMFontChanged is reached once, through FontChange, and not a second time by hand.
    const QFont before = font();
    const bool colorChanged = value.Color != fontColor_;
    fontColor_ = value.Color;
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, ColorToQColor(value.Color));
    setPalette(p);
    setFont(value.ToQFont());
    // A new typeface announces itself through the widget; a new colour alone does not.
    if (colorChanged && font() == before)
        Perform(CM_FONTCHANGED);
}

// Runs on first need and not in the constructor, where the virtual call would reach only TButton's
// own CreateParams and miss a subclass's override.
void TButton::HandleNeeded()
{
    if (handleCreated_)
        return;
    // Set before CreateParams runs, so an override that asks OwnerDraw does not start the creation
    // over again.
    handleCreated_ = true;
    TCreateParams params;
    CreateParams(params);
    style_ = params.Style;
}

bool TButton::OwnerDraw() const
{
    const_cast<TButton*>(this)->HandleNeeded();
    // The type is a value within the masked bits, not a flag of its own, so the masked part is
    // compared whole.
    return (style_ & BS_TYPEMASK) == BS_OWNERDRAW;
}

void TButton::CreateParams(TCreateParams& Params)
{
    // Default is read here just once; changing it later still moves the default mark but leaves
    // the style word as it was.
    Params.Style = WS_CHILD | WS_TABSTOP | (Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

intptr_t TButton::Perform(TWMDrawItem& Message)
{
    CNDrawItem(Message);
    return Message.Result;
}

intptr_t TButton::Perform(TWMMeasureItem& Message)
{
    CNMeasureItem(Message);
    return Message.Result;
}

intptr_t TButton::Perform(uint32_t Msg)
{
    TMessage m { Msg };
    if (Msg == CM_ENABLEDCHANGED)
        CMEnabledChanged(m);
    else if (Msg == CM_FONTCHANGED)
        CMFontChanged(m);
    return m.Result;
}

intptr_t TButton::Perform(TWMMouse& Message)
{
    const bool left = Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK;
    if (left && !HasFormFocus()) {
        SetFocus();
        // The focus change and its handlers have run by now, and one of them may have sent the
        // focus elsewhere. The button then never goes down, so the release gives no click either.
        if (!HasFormFocus())
            return Message.Result;
    }
    switch (Message.Msg) {
    case WM_LBUTTONDOWN:
        WMLButtonDown(Message);
        break;
    case WM_LBUTTONDBLCLK:
        WMLButtonDblClk(Message);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        PressAndNotify(Message, mbRight, Message.Msg == WM_RBUTTONDBLCLK ? TShiftState(ssDouble) : 0u);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        PressAndNotify(Message, mbMiddle, Message.Msg == WM_MBUTTONDBLCLK ? TShiftState(ssDouble) : 0u);
        break;
    default:
        break;
    }
    return Message.Result;
}

void TButton::WMLButtonDown(TWMMouse& Message) { PressAndNotify(Message, mbLeft, 0); }

void TButton::WMLButtonDblClk(TWMMouse& Message) { PressAndNotify(Message, mbLeft, ssDouble); }

void TButton::PressAndNotify(const TWMMouse& Message, TMouseButton button, TShiftState extra)
{
    if (button == mbLeft) {
        // The button's own press: it goes down and shows it at once.
        const QPointF pos(Message.XPos, Message.YPos);
        // Rebuilt from the message, since a caller of Perform may have no Qt event to pass on. The
        // position is in the button's own coordinates.
        QMouseEvent press(QEvent::MouseButtonPress, pos, mapToGlobal(pos), Qt::LeftButton, ButtonsOf(Message.Keys),
            QGuiApplication::keyboardModifiers());
        // The base class is called by name: the virtual mousePressEvent would lead through
        // PerformMouse back to here without end.
        QPushButton::mousePressEvent(&press);
        // A double click therefore gives the press, then OnDblClick, then OnMouseDown with
        // ssDouble in its shift state.
        if (extra & ssDouble)
            Fire(OnDblClick, this);
    }
    Fire(OnMouseDown, this, button, ShiftStateOfKeys(Message.Keys) | extra, int(Message.XPos), int(Message.YPos));
}

void TButton::CNDrawItem(TWMDrawItem& /*Message*/) { }

void TButton::CNMeasureItem(TWMMeasureItem& /*Message*/) { }

// The widget has already switched when these arrive; the base has nothing left to do.
void TButton::CMEnabledChanged(TMessage& /*Message*/) { }

void TButton::CMFontChanged(TMessage& /*Message*/) { }

uint32_t TButton::ItemState() const
{
    uint32_t state = 0;
    if (isDown())
        state |= ODS_SELECTED;
    if (!isEnabled())
        state |= ODS_DISABLED;
    // This asks for the real keyboard focus, unlike HasFormFocus, so a button in an inactive
    // window is not reported as focused.
    if (hasFocus())
        state |= ODS_FOCUS;
    return state;
}

bool TButton::event(QEvent* event)
{
    // Qt sends Polish before the widget is first shown, when the subclass is fully constructed and
    // its CreateParams can be reached.
    if (event->type() == QEvent::Polish)
        HandleNeeded();
    return QPushButton::event(event);
}

void TButton::paintEvent(QPaintEvent* event)
{
    if (!OwnerDraw()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    TDeviceContext dc(painter);
    // The context, the item and the message live only for this paint, so CNDrawItem must not keep
    // pointers to them.
    TDrawItemStruct item;
    item.itemState = ItemState();
    item.hwndItem = this;
    item.hDC = &dc;
    item.rcItem = TRect { 0, 0, width(), height() };
    TWMDrawItem message;
    message.DrawItemStruct = &item;
    try {
        Perform(message);
    } catch (const std::exception& e) {
        ShowAfterPaint(e.what());
    }
}

static uint32_t MouseMessageOf(const QMouseEvent* event, bool doubleClick)
{
    switch (event->button()) {
    case Qt::LeftButton:
        return doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case Qt::RightButton:
        return doubleClick ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    case Qt::MiddleButton:
        return doubleClick ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
    default:
        // Other buttons, such as the side buttons, have no message; 0 makes PerformMouse ignore
        // the event, which lets Qt offer it to the parent.
        return 0;
    }
}

void TButton::PerformMouse(QMouseEvent* event, bool doubleClick)
{
    const uint32_t msg = MouseMessageOf(event, doubleClick);
    if (!msg) {
        event->ignore();
        return;
    }
    event->accept();
    // A message carries its position in 16 bits each way.
    const QPoint pos = event->position().toPoint();
    TWMMouse message { msg, KeysOf(event), static_cast<int16_t>(pos.x()), static_cast<int16_t>(pos.y()) };
    Perform(message);
}

void TButton::mousePressEvent(QMouseEvent* event) { PerformMouse(event, false); }

// The second press of a double click arrives here instead of as a press.
void TButton::mouseDoubleClickEvent(QMouseEvent* event) { PerformMouse(event, true); }

void TButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        Perform(CM_ENABLEDCHANGED);
    else if (event->type() == QEvent::FontChange)
        Perform(CM_FONTCHANGED);
}

bool TButton::hitButton(const QPoint& pos) const
{
    // What a subclass paints need not match the click area of the widget style, so the whole
    // rectangle takes the press.
    if (OwnerDraw())
        return rect().contains(pos);
    return QPushButton::hitButton(pos);
}

QSize TButton::sizeHint() const
{
    if (OwnerDraw()) {
        TMeasureItemStruct item;
        TWMMeasureItem message;
        message.MeasureItemStruct = &item;
        const_cast<TButton*>(this)->Perform(message);
        // The base CNMeasureItem fills in nothing, so a subclass that does not answer, or leaves
        // either side at 0, gets Qt's own hint.
        if (item.itemWidth > 0 && item.itemHeight > 0)
            return QSize(static_cast<int>(item.itemWidth), static_cast<int>(item.itemHeight));
    }
    return QPushButton::sizeHint();
}
