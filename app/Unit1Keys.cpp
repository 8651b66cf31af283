// The keyboard: 36 owner-drawn keys and their shared mouse-down handler.
#include "app/Unit1.h"

void TMain::CreateWhiteKeys() {}
void TMain::CreateBlackKeys() {}
void TMain::FillKeyButtons() {}
void TMain::btn001MouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/, int /*X*/, int /*Y*/) {}
