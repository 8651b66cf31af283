#pragma once

#include <QString>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button sets are or-ed flags.
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;

// Modal results.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// The standard message box: caption from the type ("Confirm" for a confirmation), the
// first button the default, No or Cancel on Escape and on the box's close box, centred on
// the screen, every other window of the program disabled while it is up.
int MessageDlg(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

// The plain box: no icon, one OK button that Enter and Escape press, the application
// title as caption.
void ShowMessage(const QString& message);
