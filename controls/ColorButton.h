#pragma once

#include "platform/Button.h"

// The keyboard's key: a push button that paints itself in its own colour.
class TColorButton : public TButton {
public:
    explicit TColorButton(QWidget* owner) : TButton(owner) {}
};
