// The two sequences' buttons: Auto Play and Flow Play.
#include "app/Unit1.h"

void TMain::Button2Click(TObject* /*Sender*/) {}
void TMain::btnFlowPlayClick(TObject* /*Sender*/) {}
