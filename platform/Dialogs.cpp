/*
 * Shows modal message boxes and waits for the answer. MessageDlg makes its buttons from a set of
 * flags, notes which result belongs to each, and looks up the clicked one after the box closes;
 * ShowMessage needs no answer and has a fixed OK button. Both send the box through PrepareBox
 * before it runs.
 */
#include "platform/Dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/Application.h"
#include "platform/MessageBox.h"

namespace {

QString CaptionFor(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    return Application ? Application->Title() : QString();
}

QMessageBox::Icon IconFor(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Parentless, so it is centred on the screen; on top, so the stay-on-top main window
// cannot hide it.
void PrepareBox(QMessageBox& box)
{
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

int MessageDlg(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/)
{
    TMessageBox box(IconFor(type), CaptionFor(type), message);
    PrepareBox(box);
    struct Choice {
        TMsgDlgBtn flag;
        const char* text;
        QMessageBox::ButtonRole role;
        int result;
    };
    const Choice choices[] = {
        { mbYes, "&Yes", QMessageBox::YesRole, mrYes },
        { mbNo, "&No", QMessageBox::NoRole, mrNo },
        { mbOK, "OK", QMessageBox::AcceptRole, mrOk },
        { mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel },
    };
    std::vector<std::pair<QAbstractButton*, int>> made;
    QPushButton* escape = nullptr;
    // The order of the table, not of the caller's flags, decides which button comes first and so
    // becomes the default: mbCancel | mbNo makes it No.
    for (const Choice& c : choices) {
        if (!(buttons & c.flag))
            continue;
        QPushButton* b = box.addButton(QString::fromLatin1(c.text), c.role);
        if (made.empty())
            box.setDefaultButton(b);
        // A later No or Cancel replaces an earlier choice, and OK serves only while there is none.
        // Yes, No and Cancel together end on Cancel, OK alone on OK, and Yes alone sets no escape
        // button.
        if (c.flag == mbNo || c.flag == mbCancel || (!escape && c.flag == mbOK))
            escape = b;
        made.emplace_back(b, c.result);
    }
    if (escape)
        box.setEscapeButton(escape);
    box.exec();
    // Closing the box with Escape counts as a click on the escape button, so a box with Yes and No
    // then returns mrNo.
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, result] : made)
        if (button == clicked)
            return result;
    return escape ? mrCancel : mrNone;
}

void ShowMessage(const QString& message)
{
    TMessageBox box(QMessageBox::NoIcon, Application ? Application->Title() : QString(), message);
    PrepareBox(box);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
