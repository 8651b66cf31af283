// Note names written on the keys, and the user's choice of them kept between runs.
#include "app/Unit1.h"

#include <QSettings>
#include <algorithm>
#include <memory>

#include "controls/ColorButton.h"
#include "platform/Gdi.h"

namespace {

constexpr const char* NoteNamesKey = "ShowNoteNames";

// Below the name's centre: the lowest pixels of the face, clear of the focus rectangle.
constexpr int NameBand = 18;

void DrawNoteName(TWinControl* control, TRect face, TOwnerDrawState)
{
    auto* key = static_cast<TColorButton*>(control);
    TCanvas* canvas = key->Canvas();
    const TFont kept = canvas->Font;
    // Grey reads on the white keys and on the black ones alike.
    canvas->Font.Name = QStringLiteral("MS Sans Serif");
    canvas->Font.Height = -9;
    canvas->Font.Color = clGray;
    const QByteArray name = NoteName(key->Tag).toLatin1();
    TRect band = face;
    band.Top = std::max(face.Top, face.Bottom - NameBand);
    const int oldMode = SetBkMode(canvas->Handle(), TRANSPARENT);
    DrawTextA(canvas->Handle(), name.constData(), -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetBkMode(canvas->Handle(), oldMode);
    canvas->Font = kept;
}

} // namespace

std::unique_ptr<QSettings> UserSettings()
{
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("sonbrel"), QStringLiteral("sonbrel"));
}

QString NoteName(int key)
{
    static const char* const Names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (key < 1 || key > KeyCount)
        return {};
    return QString::fromLatin1(Names[(key - 1) % 12]) + QString::number(4 + (key - 1) / 12);
}

bool NoteNamesSetting()
{
    const auto settings = UserSettings();
    // A file that is not there, cannot be read or is damaged means off; so does any value
    // but the one written below.
    return settings->status() == QSettings::NoError
        && settings->value(QLatin1String(NoteNamesKey)).toString() == QLatin1String("true");
}

void SaveNoteNamesSetting(bool show)
{
    UserSettings()->setValue(QLatin1String(NoteNamesKey), show ? QStringLiteral("true") : QStringLiteral("false"));
}

void TMain::SetNoteNames(bool show)
{
    noteNames_ = show;
    // The keys are the form's colour buttons (the class has no meta-object of its own).
    for (QObject* child : Client()->children())
        if (auto* key = dynamic_cast<TColorButton*>(child)) {
            key->OnDrawButton = show ? TDrawButtonEvent(DrawNoteName) : TDrawButtonEvent();
            key->update();
        }
}

void TMain::ShowNoteNamesClick(TObject* /*Sender*/)
{
    SetNoteNames(!noteNames_);
    SaveNoteNamesSetting(noteNames_);
}
