// The control panel: Frequency, Delay and Play, the Auto Play group, Flow Play, Stop, the
// volume sliders and About.
#include "app/Unit1.h"

void TMain::CreateLabels() {}
void TMain::CreatePlayControls() {}
void TMain::CreateSequenceControls() {}
void TMain::ApplyStartupSettings() {}
void TMain::Button1Click(TObject* /*Sender*/) {}
void TMain::CedDelayChange(TObject* /*Sender*/) {}
void TMain::Button3Click(TObject* /*Sender*/) {}
void TMain::ckbxTempoClick(TObject* /*Sender*/) {}
void TMain::trkbarBeatChange(TObject* /*Sender*/) {}
void TMain::VolumChange(TObject* /*Sender*/) {}
void TMain::SpeedButton1Click(TObject* /*Sender*/) {}
