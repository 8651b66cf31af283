// The keyboard: 36 owner-drawn keys and their shared mouse-down handler.
#include "app/Unit1.h"

#include <QString>

#include "app/AppPlatform.h"
#include "controls/ColorButton.h"
#include "engine/Tone.h"
#include "platform/SpinEdit.h"

namespace {

struct KeyPlace {
    int key;
    int left;
    int tabOrder;
};

constexpr int KeyTop = 88;

// White keys in creation order, lowest layer first.
constexpr KeyPlace WhiteKeys[] = {
    { 36, 808, 38 },
    { 34, 768, 37 },
    { 32, 728, 36 },
    { 29, 648, 35 },
    { 27, 608, 34 },
    { 30, 688, 33 },
    { 25, 568, 32 },
    { 24, 528, 31 },
    { 22, 488, 30 },
    { 18, 408, 29 },
    { 17, 368, 28 },
    { 20, 448, 27 },
    { 15, 328, 26 },
    { 13, 288, 25 },
    { 12, 248, 24 },
    { 8, 168, 23 },
    { 6, 128, 22 },
    { 10, 208, 21 },
    { 5, 88, 20 },
    { 3, 48, 19 },
    { 1, 8, 18 },
};

// Black keys in creation order; created after the white ones, so they lie above them and
// take the presses on the parts where they overlap.
constexpr KeyPlace BlackKeys[] = {
    { 2, 36, 3 },
    { 4, 76, 4 },
    { 7, 156, 5 },
    { 9, 196, 6 },
    { 11, 236, 7 },
    { 23, 516, 8 },
    { 14, 316, 9 },
    { 16, 356, 10 },
    { 19, 436, 11 },
    { 21, 476, 12 },
    { 35, 796, 13 },
    { 26, 596, 14 },
    { 28, 636, 15 },
    { 31, 716, 16 },
    { 33, 756, 17 },
};

QString KeyName(int key) { return QStringLiteral("btn%1").arg(key, 3, 10, QLatin1Char('0')); }

TColorButton* MakeKey(QWidget* parent, const KeyPlace& place, bool white)
{
    auto* button = new TColorButton(parent);
    button->setObjectName(KeyName(place.key));
    button->Tag = place.key;
    button->SetColor(white ? clWhite : clBlack);
    TFont font;
    font.Name = QStringLiteral("MS Sans Serif");
    font.Height = -11;
    font.Color = clBlue;
    button->SetFont(font);
    button->setGeometry(place.left, KeyTop, white ? 41 : 25, white ? 121 : 68);
    return button;
}

} // namespace

void TMain::CreateWhiteKeys()
{
    for (const KeyPlace& k : WhiteKeys) {
        TColorButton* key = MakeKey(Client(), k, true);
        key->OnMouseDown
            = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { btn001MouseDown(s, b, sh, x, y); };
        TabOrder(key, k.tabOrder);
    }
}

void TMain::CreateBlackKeys()
{
    for (const KeyPlace& k : BlackKeys) {
        TColorButton* key = MakeKey(Client(), k, false);
        key->OnMouseDown
            = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { btn001MouseDown(s, b, sh, x, y); };
        TabOrder(key, k.tabOrder);
    }
}

void TMain::FillKeyButtons()
{
    KeyButtons[0] = nullptr;
    for (int key = 1; key <= KeyCount; ++key)
        KeyButtons[static_cast<size_t>(key)]
            = Client()->findChild<TColorButton*>(KeyName(key), Qt::FindDirectChildrenOnly);
}

void TMain::btn001MouseDown(TObject* Sender, TMouseButton /*Button*/, TShiftState /*Shift*/, int /*X*/, int /*Y*/)
{
    const int key = static_cast<TButton*>(Sender)->Tag;
    const int32_t frequency = PlaybackSettings.NoteFrequency.at(static_cast<size_t>(key));
    CedFreq->SetValue(frequency);
    // Shown now, not once the tone has ended.
    CedFreq->repaint();
    Platform().keyOfNextTone = key;
    // A half-typed Delay value can reach the note length before the field limits it.
    Sound(Platform(), frequency, NoteLength());
}
