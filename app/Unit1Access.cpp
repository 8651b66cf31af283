// Names and roles for screen readers.
#include "app/Unit1Access.h"

#include <QAccessibleWidget>
#include <QToolButton>

#include "app/Unit1.h"
#include "controls/ColorButton.h"
#include "controls/ezEdit.h"
#include "platform/CheckBox.h"
#include "platform/Label.h"
#include "platform/SpeedButton.h"
#include "platform/SpinEdit.h"
#include "platform/TrackBar.h"

namespace {

void NameField(TCSpinEdit* field, const QString& name)
{
    field->setAccessibleName(name);
    // Its small step buttons.
    for (QToolButton* step : field->findChildren<QToolButton*>())
        step->setAccessibleName(
            name + (step->arrowType() == Qt::UpArrow ? QStringLiteral(" up") : QStringLiteral(" down")));
}

// The form is a scrolling area on the inside; to a screen reader it is the program's window,
// known by its caption.
QAccessibleInterface* FormAccessible(const QString& /*className*/, QObject* object)
{
    if (auto* form = dynamic_cast<TMain*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

} // namespace

QString KeyAccessibleName(int key)
{
    static const char* const Notes[12]
        = { "C", "C sharp", "D", "D sharp", "E", "F", "F sharp", "G", "G sharp", "A", "A sharp", "B" };
    const int semitone = (key - 1) % 12;
    const QString note = QLatin1String(Notes[semitone]);
    const QString octave = QString::number(4 + (key - 1) / 12);
    // "C4", but "C sharp 4": the digit apart from the word.
    const QString pitch = note.contains(u' ') ? note + u' ' + octave : note + octave;
    return QStringLiteral("%1, %2 Hz").arg(pitch).arg(PlaybackSettings.NoteFrequency.at(static_cast<size_t>(key)));
}

void NameForScreenReaders(TMain& form)
{
    static const bool factoryInstalled = (QAccessible::installFactory(FormAccessible), true);
    (void)factoryInstalled;
    for (TButton* button : form.Client()->findChildren<TButton*>())
        if (auto* key = dynamic_cast<TColorButton*>(button))
            key->setAccessibleName(KeyAccessibleName(key->Tag));
    NameField(form.CedFreq, form.Label1->text());
    NameField(form.CedDelay, form.Label2->text());
    form.edPlayTime->setAccessibleName(QStringLiteral("Play time (%1)").arg(form.Label3->text()));
    form.SpeedButton1->setAccessibleName(QStringLiteral("About"));
    // The caption is misspelt; a screen reader says the word it means.
    form.ckbxTempo->setAccessibleName(QStringLiteral("Auto Tempo"));
    // "<--->" would be read as punctuation; the sliders' values go out with their names.
    const QString joySad = QStringLiteral("Joy / Sad");
    form.Label4->setAccessibleName(joySad);
    form.trkbarBeat->setAccessibleName(joySad);
    form.trkbarVolL->setAccessibleName(form.Label5->text());
    form.trkbarVolR->setAccessibleName(form.Label6->text());
}
