#pragma once

// A map for newcomers. The fields keep the names the window was designed with:
//   Button1 = Play, Button2 = Auto Play, Button3 = Stop, btnFlowPlay = Flow Play,
//   SpeedButton1 = "?" (the About box), CedFreq and CedDelay = the Frequency and Delay fields,
//   edPlayTime = Auto Play's seconds, ckbxTempo = the Auto Tempo box (its caption
//   "Auot Tempo" is spelled so on purpose), trkbarBeat = the "Joy  <--->  Sad" slider,
//   trkbarVolL and trkbarVolR = the volume sliders (for show only), Label1..Label6 = the
//   captions from "Frequency (Hz)" to "Vol. R", btn001..btn036 = the keys by key number.
// From a key press to the sound card: btn001MouseDown (Unit1Keys.cpp, shared by all 36 keys)
// -> Sound (engine/Tone.cpp) -> EnginePlatform::Tone, here AppPlatform::Tone, which hands
// the tone to the sound device's thread (AskBeep, platform/Beep.cpp -> AlsaTone::Ask, or
// AskAfter for a sequence's note, sound/AlsaTone.cpp), then to the WAV recording when one
// runs (sound/ToneRecording.cpp) at the same place, and waits for its length while
// answering the desktop (platform/StayResponsive.cpp, AwaitBeep) -> AlsaOutput
// (sound/AlsaOutput.cpp) puts it at its place on the running stream of ALSA's "default" device.
// A MIDI note comes from the MIDI system's thread (JACK's real-time one, or the sequencer
// reader's) to MidiClient::Receive (midi/MidiClient.cpp), which decodes it and queues its key
// (midi/NoteQueue.h); MidiPlay (app/MidiPlay.cpp), woken on the window's thread, presses the
// key as a left mouse press does (PressLikeLeftMouse, Unit1KeyboardPlay.cpp). The other way,
// AppPlatform::Tone hands a key's tone (the key marked by its handler or FocusKey) to keyOut
// once the sound has placed it (BeepHeardAt), and MidiPlay sends it as a note through
// MidiClient::SendNote, scheduled for when it is heard.
// Window tests catch the tones before Beep through AppPlatform::toneSink, which the
// recording still gets.
// main (app/Sonbrel.cpp) owns the AlsaTone and the ToneRecording and ends their threads at
// exit (sound/Shutdown.cpp). Includes run app -> controls -> platform -> sound, app -> midi; engine alone.

#include <QString>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/PlaybackSettings.h"
#include "platform/Button.h"
#include "platform/Form.h"

class QSettings;
class TColorButton;
class TLabel;
class TSpeedButton;
class TCSpinEdit;
class TezEdit;
class TCheckBox;
class TTrackBar;
class WavRecorder;

// The main window: the control panel above, the 36-key keyboard below. Every control is a
// field under its own name; the form owns them all.
class TMain : public TForm {
public:
    TMain();
    ~TMain() override;

    // Control panel.
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    TLabel* Label6 = nullptr;
    TButton* Button1 = nullptr;
    TCSpinEdit* CedFreq = nullptr;
    TCSpinEdit* CedDelay = nullptr;
    TButton* Button2 = nullptr;
    TezEdit* edPlayTime = nullptr;
    TButton* Button3 = nullptr;
    TCheckBox* ckbxTempo = nullptr;
    TTrackBar* trkbarBeat = nullptr;
    TTrackBar* trkbarVolL = nullptr;
    TTrackBar* trkbarVolR = nullptr;
    TButton* btnFlowPlay = nullptr;
    // Shown while what is played goes to a WAV file.
    TLabel* lblRec = nullptr;

    // Handlers.
    void FormCreate(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void Button1Click(TObject* Sender);
    void CedDelayChange(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void ckbxTempoClick(TObject* Sender);
    void trkbarBeatChange(TObject* Sender);
    void VolumChange(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    void btnFlowPlayClick(TObject* Sender);
    void btn001MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void RecordToWavClick(TObject* Sender);
    void StopRecordingClick(TObject* Sender);
    void ShowNoteNamesClick(TObject* Sender);
    void SoundKeysHereClick(TObject* Sender);

    // Each key's note name ("C4" .. "B6") written small near its bottom edge, or not.
    void SetNoteNames(bool show);
    bool NoteNames() const { return noteNames_; }

    // Records every tone played from now on, and the silences between, to a WAV file named by
    // these very bytes; a file that cannot be written gives the error box. Stopping is
    // harmless when not recording; it waits for the disk until `deadline` (a second, without
    // one), then says so in one line and leaves the file to be finished in the background.
    void StartRecording(const std::string& path);
    void StopRecording();
    void StopRecording(std::chrono::steady_clock::time_point deadline);
    bool Recording() const { return recorder_ != nullptr; }

protected:
    // The background's menu: start and stop recording.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Creation order is stacking order: later controls lie above earlier ones.
    void CreateLabels();
    void CreateWhiteKeys();
    void CreatePlayControls();
    void CreateBlackKeys();
    void CreateSequenceControls();
    // Each panel control carries its field's name, as the keys carry theirs.
    void NamePanelControls();

    void ApplyStartupSettings();
    void FillKeyButtons();

    // Remembers a control's place in the tab order; the chain is built once all exist.
    void TabOrder(QWidget* control, int order) { tabOrder_.emplace_back(order, control); }
    void ChainTabOrder();

    std::vector<std::pair<int, QWidget*>> tabOrder_;

    bool noteNames_ = false;

    void CreateRecordMarker();
    void RecordingFailed(const WavRecorder* which);
    std::shared_ptr<WavRecorder> recorder_;
    std::string recordPath_;
};

extern TMain* Main;

// The key buttons btn001 (lowest note) .. btn036 by key number; entry 0 stays empty. Filled
// by the window's creation step; the window owns the buttons, the table only refers to them.
extern std::array<TColorButton*, KeyCount + 1> KeyButtons;

// Everything that lives as long as the program, beyond a window (the engine's state, the key
// table, the platform's tone sink and recording, the application's main form), back to its
// start-up value: for tests, which build many windows in one process.
void ResetProgramState();

// A key's note name, C4 (key 1) to B6 (key 36), with "#" for sharps; empty for no key.
QString NoteName(int key);
// Whether the user chose to see the note names, from the user's settings (off when they are
// missing, unreadable or damaged); and the choice written there.
bool NoteNamesSetting();
void SaveNoteNamesSetting(bool show);
// Whether the tones sound here as well as going out as MIDI (on when the settings are
// missing, unreadable or damaged); and the choice written there.
bool SoundKeysSetting();
void SaveSoundKeysSetting(bool sound);
// The desktop's usual per-user place: sonbrel/sonbrel.conf in the configuration folder.
std::unique_ptr<QSettings> UserSettings();
