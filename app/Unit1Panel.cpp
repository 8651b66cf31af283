// The control panel: Frequency, Delay and Play, the Auto Play group, Flow Play, Stop, the
// volume sliders and About.
#include "app/Unit1.h"

void TMain::CreateLabels() {}
void TMain::CreatePlayControls() {}
void TMain::CreateSequenceControls() {}
void TMain::ApplyStartupSettings() {}
