// The two sequences' buttons: Auto Play and Flow Play.
#include "app/AppPlatform.h"
#include "app/Unit1.h"
#include "controls/ezEdit.h"
#include "engine/AutoPlay.h"
#include "engine/FlowPlay.h"
#include "platform/SysUtils.h"

void TMain::Button2Click(TObject* /*Sender*/)
{
    // A play time that is no integer escapes from here to the error box, before any note.
    AutoPlay(Platform(), [this] { return StrToInt(edPlayTime->Text()); });
}

void TMain::btnFlowPlayClick(TObject* /*Sender*/) { FlowPlay(Platform()); }
