#pragma once

#include <functional>
#include <memory>

#include "platform/Button.h"
#include "platform/Graphics.h"

// Bit n is bit n of the item state: 0 selected, 2 disabled, 4 focus, ...
using TOwnerDrawState = uint16_t;

// Control is the button itself; Rect is the face rectangle, a copy.
using TDrawButtonEvent = std::function<void(TWinControl* Control, TRect Rect, TOwnerDrawState State)>;

// A push button that paints itself: a face in its own Color, a raised frame or a pressed
// one, and the focused look (a one-pixel outline around the whole button plus a dotted
// rectangle 4 pixels inside its edges) that shows which key is playing.
class TColorButton : public TButton {
public:
    explicit TColorButton(QWidget* owner);
    ~TColorButton() override;

    // Whenever the focus moves on the form. Only a real change repaints, and it repaints
    // before returning, so a tone that blocks right after a focus change plays under the
    // new look.
    void SetButtonStyle(bool active) override;

    // During a draw, bound to the device context of the paint; between draws, unbound.
    // An OnDrawButton handler can paint on it.
    TCanvas* Canvas() const { return FCanvas.get(); }

    TDrawButtonEvent OnDrawButton;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CNDrawItem(TWMDrawItem& Message) override;
    void CNMeasureItem(TWMMeasureItem& Message) override;
    void CMEnabledChanged(TMessage& Message) override;
    void CMFontChanged(TMessage& Message) override;
    void WMLButtonDblClk(TWMMouse& Message) override;

private:
    void DrawButton(TRect Rect, uint32_t State);

    std::unique_ptr<TCanvas> FCanvas;
    bool FActiveLook = false;
};
