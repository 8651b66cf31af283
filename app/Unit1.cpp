/*
 * Builds the main window and resets the state that outlives it. The constructor creates the
 * controls in groups, then chains their tab order, names them for screen readers and installs the
 * computer-keyboard player, steps that rely on the controls being there. The key table is filled
 * later, by the creation handler, so key lookups before that find null.
 */
#include "app/Unit1.h"

#include <algorithm>

#include "app/AppIcon.h"
#include "app/AppPlatform.h"
#include "app/Unit1Access.h"
#include "app/Unit1KeyboardPlay.h"
#include "controls/ColorButton.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Graphics.h"

TMain* Main = nullptr;
std::array<TColorButton*, KeyCount + 1> KeyButtons {};

void ResetProgramState()
{
    ResetEngineState();
    KeyButtons.fill(nullptr);
    Platform().toneSink = nullptr;
    Platform().recording = nullptr;
    Platform().keyOfNextTone = 0;
    Platform().playingMidiInput = false;
    Platform().soundKeys = true;
    // There may be no application object yet, or none any more.
    if (Application)
        Application->MainForm = nullptr;
}

TMain::TMain()
{
    setObjectName(QStringLiteral("Main"));
    SetCaption(QStringLiteral("Sonbrel"));
    SetColor(Qt::darkBlue);
    SetStayOnTop(true);
    setWindowIcon(AppIcon());
    setFont(LayoutFont(QStringLiteral("MS Sans Serif"), -11));
    // The layout reaches x = 849 and y = 209; the margins match those on the left and top.
    SetClientSize(857, 216);

    CreateLabels();
    CreateWhiteKeys();
    CreatePlayControls();
    CreateBlackKeys();
    CreateSequenceControls();
    NamePanelControls();
    CreateRecordMarker();
    ChainTabOrder();
    NameForScreenReaders(*this);
    InstallKeyboardPlay(*this);
    SetNoteNames(NoteNamesSetting());
    // Read anew for each window, replacing the true that ResetProgramState sets.
    Platform().soundKeys = SoundKeysSetting();

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
}

void TMain::ChainTabOrder()
{
    // Stable, so controls given the same order number keep the order they were registered in.
    std::stable_sort(
        tabOrder_.begin(), tabOrder_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Links neighbours: orders 3, 1, 2 become 1 to 2, then 2 to 3. With fewer than two controls
    // there is nothing to link.
    for (size_t i = 1; i < tabOrder_.size(); ++i)
        QWidget::setTabOrder(tabOrder_[i - 1].second, tabOrder_[i].second);
}

void TMain::FormCreate(TObject* /*Sender*/)
{
    ApplyStartupSettings();
    FillKeyButtons();
}

void TMain::FormCloseQuery(TObject* /*Sender*/, bool& CanClose)
{
    // Whatever the answer, a running sequence ends after its current note and rest.
    PlaybackSettings.StopRequested = 1;
    CanClose = MessageDlg(QStringLiteral("Are you sure to exit Sonbrel?"), mtConfirmation, mbYes | mbNo, 0) == mrYes;
}
