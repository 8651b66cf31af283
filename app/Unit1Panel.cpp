// The control panel: Frequency, Delay and Play, the Auto Play group, Flow Play, Stop, the
// volume sliders and About.
#include "app/Unit1.h"

#include "app/AppPlatform.h"
#include "controls/ezEdit.h"
#include "engine/Tone.h"
#include "platform/CheckBox.h"
#include "platform/Dialogs.h"
#include "platform/Graphics.h"
#include "platform/Label.h"
#include "platform/SpeedButton.h"
#include "platform/SpinEdit.h"
#include "platform/TrackBar.h"

namespace {

// The new control belongs to its Qt parent, which deletes it, so callers keep the returned pointer
// for access only and never delete it. Position and size are pixels relative to the parent. No
// handler is set here; callers add it once the settings are in.
template <class Control> Control* Place(QWidget* parent, int left, int top, int width, int height)
{
    auto* control = new Control(parent);
    control->setGeometry(left, top, width, height);
    return control;
}

// The caption is read as Latin-1, so a character outside that set would come out wrong.
TLabel* PlaceLabel(
    QWidget* parent, int left, int top, int width, int height, const char* caption, const QColor& color, int fontHeight)
{
    auto* label = Place<TLabel>(parent, left, top, width, height);
    label->SetCaption(QString::fromLatin1(caption));
    label->setFont(LayoutFont(QStringLiteral("MS Sans Serif"), fontHeight, fsBold));
    label->SetFontColor(color);
    return label;
}

TButton* PlaceButton(QWidget* parent, int left, int top, int width, int height, const char* caption)
{
    auto* button = Place<TButton>(parent, left, top, width, height);
    button->setText(QString::fromLatin1(caption));
    return button;
}

// The field starts at its minimum, set only after the limits are in: 37 for CedFreq and 100 for
// CedDelay. With no OnChange assigned yet, this first value does not reach PlaybackSettings.
TCSpinEdit* PlaceSpinEdit(QWidget* parent, int left, int top, int width, int height, int increment, int min, int max)
{
    auto* edit = Place<TCSpinEdit>(parent, left, top, width, height);
    edit->Increment = increment;
    edit->MinValue = min;
    edit->MaxValue = max;
    edit->SetValue(min);
    return edit;
}

// The limits go in before the position, so a start such as 9000 is set against its own range of 0
// to 10000 and not against the control's defaults.
TTrackBar* PlaceTrackBar(QWidget* parent, int left, int top, int width, int height, int min, int max, int position,
    int frequency, TTickStyle ticks)
{
    auto* bar = Place<TTrackBar>(parent, left, top, width, height);
    bar->SetMin(min);
    bar->SetMax(max);
    bar->SetPosition(position);
    bar->SetFrequency(frequency);
    bar->SetTickStyle(ticks);
    bar->SetTickMarks(tmBottomRight);
    return bar;
}

} // namespace

// Every control gets its settings before its handler: building the window raises no events.

void TMain::CreateLabels()
{
    QWidget* c = Client();
    Label1 = PlaceLabel(c, 8, 8, 87, 13, "Frequency (Hz)", clAqua, -11);
    Label2 = PlaceLabel(c, 136, 8, 60, 13, "Delay (ms)", clAqua, -11);
    Label3 = PlaceLabel(c, 456, 32, 23, 13, "Sec", clAqua, -11);
    SpeedButton1 = Place<TSpeedButton>(c, 824, 8, 23, 22);
    SpeedButton1->SetCaption(QStringLiteral("?"));
    SpeedButton1->OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
    Label4 = PlaceLabel(c, 488, 8, 84, 13, "Joy  <--->  Sad", clAqua, -11);
    Label5 = PlaceLabel(c, 621, 9, 40, 16, "Vol. L", clYellow, -13);
    Label6 = PlaceLabel(c, 693, 9, 43, 16, "Vol. R", clYellow, -13);
}

// The tab orders given here, 0 to 2, come before the black keys' 3 to 17 and the white keys' 18 to
// 38; CreateSequenceControls goes on from 39. A control added in between means renumbering those
// after it.
void TMain::CreatePlayControls()
{
    QWidget* c = Client();
    Button1 = PlaceButton(c, 98, 23, 32, 25, "Play");
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
    TabOrder(Button1, 0);

    // No change handler is needed: Button1Click reads the field when Play is pressed, and
    // btn001MouseDown writes the pressed key's frequency into it.
    CedFreq = PlaceSpinEdit(c, 8, 24, 89, 22, 10, 37, 32767);
    TabOrder(CedFreq, 1);

    CedDelay = PlaceSpinEdit(c, 136, 24, 65, 22, 100, 100, 10000);
    CedDelay->OnChange = [this](TObject* sender) { CedDelayChange(sender); };
    TabOrder(CedDelay, 2);
}

void TMain::CreateSequenceControls()
{
    QWidget* c = Client();
    Button2 = PlaceButton(c, 352, 27, 55, 18, "Auto Play");
    Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };
    TabOrder(Button2, 39);

    // Free text, turned into a number only when Button2Click's callback calls StrToInt, so nothing
    // is checked while typing.
    edPlayTime = Place<TezEdit>(c, 408, 24, 41, 21);
    edPlayTime->SetText(QStringLiteral("30"));
    TabOrder(edPlayTime, 40);

    Button3 = PlaceButton(c, 312, 27, 41, 18, "Stop");
    Button3->OnClick = [this](TObject* sender) { Button3Click(sender); };
    TabOrder(Button3, 41);

    ckbxTempo = Place<TCheckBox>(c, 312, 8, 97, 17);
    ckbxTempo->SetCaption(QStringLiteral("Auot Tempo"));
    ckbxTempo->setFont(LayoutFont(QStringLiteral("MS Sans Serif"), -11, fsBold));
    ckbxTempo->SetFontColor(clWhite);
    ckbxTempo->OnClick = [this](TObject* sender) { ckbxTempoClick(sender); };
    TabOrder(ckbxTempo, 42);

    // Position 8 holds only until ApplyStartupSettings puts PlaybackSettings.Beat in its place.
    trkbarBeat = PlaceTrackBar(c, 488, 24, 89, 25, 1, 20, 8, 1, tsManual);
    trkbarBeat->OnChange = [this](TObject* sender) { trkbarBeatChange(sender); };
    TabOrder(trkbarBeat, 43);

    trkbarVolL = PlaceTrackBar(c, 608, 24, 73, 25, 0, 10000, 9000, 100, tsAuto);
    trkbarVolL->OnChange = [this](TObject* sender) { VolumChange(sender); };
    TabOrder(trkbarVolL, 44);

    trkbarVolR = PlaceTrackBar(c, 680, 24, 65, 25, 0, 10000, 9000, 100, tsAuto);
    trkbarVolR->OnChange = [this](TObject* sender) { VolumChange(sender); };
    TabOrder(trkbarVolR, 45);

    btnFlowPlay = PlaceButton(c, 202, 23, 53, 25, "Flow Play");
    btnFlowPlay->OnClick = [this](TObject* sender) { btnFlowPlayClick(sender); };
    TabOrder(btnFlowPlay, 46);
}

// Must run after CreateLabels, CreatePlayControls and CreateSequenceControls: the table copies the
// member pointers as they are now and each one is dereferenced. The object names repeat the member
// names, so a control can be found by name, as FillKeyButtons finds the keys.
void TMain::NamePanelControls()
{
    const std::pair<QWidget*, const char*> names[] = { { Label1, "Label1" }, { Label2, "Label2" }, { Label3, "Label3" },
        { SpeedButton1, "SpeedButton1" }, { Label4, "Label4" }, { Label5, "Label5" }, { Label6, "Label6" },
        { Button1, "Button1" }, { CedFreq, "CedFreq" }, { CedDelay, "CedDelay" }, { Button2, "Button2" },
        { edPlayTime, "edPlayTime" }, { Button3, "Button3" }, { ckbxTempo, "ckbxTempo" }, { trkbarBeat, "trkbarBeat" },
        { trkbarVolL, "trkbarVolL" }, { trkbarVolR, "trkbarVolR" }, { btnFlowPlay, "btnFlowPlay" } };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));
}

// Needs the controls and handlers of CreateSequenceControls. The click stores the setting back as
// 1 or 0, so an AutoTempo of 5 checks the box and becomes 1.
void TMain::ApplyStartupSettings()
{
    // The box is stored unchecked, so a set AutoTempo raises its click once.
    ckbxTempo->SetChecked(PlaybackSettings.AutoTempo != 0);
    // If this raises OnChange, trkbarBeatChange writes the slider's position back into Beat.
    trkbarBeat->SetPosition(PlaybackSettings.Beat);
}

// Takes both values from the fields, not from PlaybackSettings, and unlike btn001MouseDown leaves
// keyOfNextTone alone, as this tone comes from no piano key.
void TMain::Button1Click(TObject* /*Sender*/)
{
    const int frequency = CedFreq->Value();
    const int duration = CedDelay->Value();
    Sound(Platform(), frequency, duration);
}

void TMain::CedDelayChange(TObject* /*Sender*/)
{
    // Follows every keystroke, before the limits apply; NoteLength() bounds it for use.
    PlaybackSettings.NoteDuration = CedDelay->Value();
}

// Only raises a flag; ending a sequence is left to the code that reads it, and this handler never
// lowers it again.
void TMain::Button3Click(TObject* /*Sender*/) { PlaybackSettings.StopRequested = 1; }

void TMain::ckbxTempoClick(TObject* /*Sender*/) { PlaybackSettings.AutoTempo = ckbxTempo->Checked() ? 1 : 0; }

// Beat runs from 1 to 20, the slider's own limits, with low values towards the "Joy" end of the
// caption above it.
void TMain::trkbarBeatChange(TObject* /*Sender*/) { PlaybackSettings.Beat = trkbarBeat->Position(); }

// The volume sliders are for show: no sound depends on them.
void TMain::VolumChange(TObject* /*Sender*/) { }

void TMain::SpeedButton1Click(TObject* /*Sender*/) { ShowMessage(QStringLiteral("Sonbrel\n\nAuthor: Quillane")); }
