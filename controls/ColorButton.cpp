#include "controls/ColorButton.h"

TColorButton::TColorButton(QWidget* owner)
    : TButton(owner)
{
    SetColor(clAqua);
    TFont font = Font();
    font.Color = clBlue;
    SetFont(font);
    FCanvas = std::make_unique<TCanvas>();
}

// The canvas goes with the members, after this body; by then a paint can only reach the
// base's handlers, never CNDrawItem here.
TColorButton::~TColorButton() = default;

void TColorButton::CreateParams(TCreateParams& Params)
{
    TButton::CreateParams(Params);
    Params.Style |= BS_OWNERDRAW;
}

void TColorButton::SetButtonStyle(bool active)
{
    // The base would switch the button to a plain or default push button, which is not
    // ours to be.
    if (active == FActiveLook)
        return;
    FActiveLook = active;
    repaint();
}

void TColorButton::CNMeasureItem(TWMMeasureItem& Message)
{
    Message.MeasureItemStruct->itemWidth = static_cast<uint32_t>(width());
    Message.MeasureItemStruct->itemHeight = static_cast<uint32_t>(height());
}

void TColorButton::CNDrawItem(TWMDrawItem& Message)
{
    TDrawItemStruct& item = *Message.DrawItemStruct;
    const int saved = SaveDC(item.hDC);
    FCanvas->Lock();
    // Whatever happens while drawing, the canvas lets go of the context before the
    // context's state comes back.
    struct Release {
        TCanvas& canvas;
        HDC dc;
        int saved;
        ~Release()
        {
            canvas.SetHandle(nullptr);
            canvas.Unlock();
            RestoreDC(dc, saved);
        }
    } release { *FCanvas, item.hDC, saved };
    FCanvas->SetHandle(item.hDC);
    FCanvas->Font = Font();
    FCanvas->Brush = Brush();
    DrawButton(item.rcItem, item.itemState);
    Message.Result = 1;
}

void TColorButton::CMEnabledChanged(TMessage& Message)
{
    TButton::CMEnabledChanged(Message);
    update();
}

void TColorButton::CMFontChanged(TMessage& Message)
{
    TButton::CMFontChanged(Message);
    update();
}

// The second click of a double click acts as one more single press.
void TColorButton::WMLButtonDblClk(TWMMouse& Message)
{
    TWMMouse press = Message;
    press.Msg = WM_LBUTTONDOWN;
    press.Result = 0;
    Perform(press);
}

void TColorButton::DrawButton(TRect Rect, uint32_t State)
{
    const TRect item = Rect;
    TRect r = Rect;
    const bool pressed = State & ODS_SELECTED;
    const bool focused = State & ODS_FOCUS;
    const bool disabled = State & ODS_DISABLED;
    const unsigned frameFlags = DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (disabled ? DFCS_INACTIVE : 0u);

    if (FActiveLook || focused) {
        FCanvas->Pen.SetColor(clWindowFrame);
        FCanvas->Pen.SetWidth(1);
        FCanvas->Brush.SetStyle(bsClear);
        FCanvas->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        InflateRect(&r, -1, -1);
    }

    if (pressed) {
        FCanvas->Pen.SetColor(clBtnShadow);
        FCanvas->Pen.SetWidth(1);
        FCanvas->Brush.SetColor(clBtnFace);
        FCanvas->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        InflateRect(&r, -1, -1);
        OffsetRect(&r, 1, 1);
    } else {
        DrawFrameControl(FCanvas->Handle(), &r, DFC_BUTTON, frameFlags);
    }

    const TColor kept = FCanvas->Brush.Color();
    FCanvas->Brush.SetColor(Color());
    FCanvas->FillRect(r);
    FCanvas->Brush.SetColor(kept);

    const QString caption = text();
    const QByteArray captionBytes = caption.toLocal8Bit();
    const int oldMode = SetBkMode(FCanvas->Handle(), TRANSPARENT);
    if (disabled) {
        // Placed by the face's size alone, in context coordinates.
        const int x = (r.Right - r.Left - FCanvas->TextWidth(caption)) / 2;
        const int y = (r.Bottom - r.Top - FCanvas->TextHeight(caption)) / 2;
        const TLogBrush brush = FCanvas->Brush.LogBrush();
        DrawStateA(FCanvas->Handle(), &brush, nullptr, reinterpret_cast<intptr_t>(captionBytes.constData()), 0, x, y, 0,
            0, DST_TEXT | DSS_DISABLED);
    } else {
        DrawTextA(FCanvas->Handle(), captionBytes.constData(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SetBkMode(FCanvas->Handle(), oldMode);

    if (OnDrawButton)
        OnDrawButton(this, r, static_cast<TOwnerDrawState>(State & 0xFFFF));

    if (FActiveLook && focused) {
        r = item;
        InflateRect(&r, -4, -4);
        DrawFocusRect(FCanvas->Handle(), &r);
    }
}
