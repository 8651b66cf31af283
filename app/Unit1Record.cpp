// Recording what is played to a WAV file, and the background's menu (which also turns the note
// names and the sound of the keys on and off), the REC marker, and the error box when the file cannot be written.
#include "app/Unit1.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <cstdio>

#include "app/AppPlatform.h"
#include "controls/ColorButton.h"
#include "platform/Application.h"
#include "platform/Graphics.h"
#include "platform/Label.h"
#include "platform/SysUtils.h"
#include "sound/TimeLimits.h"
#include "sound/ToneRecording.h"
#include "sound/WavRecorder.h"

TMain::~TMain()
{
    StopRecording();
    // The table must not point at buttons this window owned; another window's stay.
    for (TColorButton*& key : KeyButtons)
        if (key && isAncestorOf(key))
            key = nullptr;
}

void TMain::CreateRecordMarker()
{
    // In the free corner between the volume sliders and the "?" button.
    lblRec = new TLabel(Client());
    lblRec->setObjectName(QStringLiteral("lblRec"));
    lblRec->setGeometry(776, 32, 28, 13);
    lblRec->SetCaption(QStringLiteral("REC"));
    lblRec->setFont(LayoutFont(QStringLiteral("MS Sans Serif"), -11, fsBold));
    lblRec->SetFontColor(clRed);
    lblRec->hide();
}

void TMain::contextMenuEvent(QContextMenuEvent* event)
{
    // A right press opens it on the bare background and the captions on it only: keys, buttons
    // and fields keep their own. The Menu key reaches it from any key or button,
    // which have no menu of their own, so the recording is not out of keyboard users' reach.
    QWidget* under = Client()->childAt(Client()->mapFromGlobal(event->globalPos()));
    if (event->reason() != QContextMenuEvent::Keyboard && under && !qobject_cast<QLabel*>(under)) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    QAction* record = menu.addAction(QStringLiteral("Record to WAV\u2026"));
    record->setEnabled(!Recording());
    QAction* stop = menu.addAction(QStringLiteral("Stop recording"));
    stop->setEnabled(Recording());
    menu.addSeparator();
    QAction* names = menu.addAction(QStringLiteral("Show note names"));
    names->setCheckable(true);
    names->setChecked(NoteNames());
    QAction* sound = menu.addAction(QStringLiteral("Sound the keys here"));
    sound->setCheckable(true);
    sound->setChecked(Platform().soundKeys);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == record)
        CallHandler([this] { RecordToWavClick(this); });
    else if (chosen == stop)
        CallHandler([this] { StopRecordingClick(this); });
    else if (chosen == names)
        CallHandler([this] { ShowNoteNamesClick(this); });
    else if (chosen == sound)
        CallHandler([this] { SoundKeysHereClick(this); });
}

void TMain::RecordToWavClick(TObject* /*Sender*/)
{
    // Asks before replacing a file.
    QFileDialog dialog(this, QStringLiteral("Record to WAV"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({ QStringLiteral("WAV audio (*.wav)"), QStringLiteral("All files (*)") });
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setDirectory(QDir::home());
    dialog.selectFile(QStringLiteral("sonbrel.wav"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    StartRecording(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString());
}

void TMain::StopRecordingClick(TObject* /*Sender*/) { StopRecording(); }

void TMain::StartRecording(const std::string& path)
{
    StopRecording();
    ToneRecording* recording = Platform().recording;
    std::string reason = "nothing records tones here";
    std::unique_ptr<RecordFile> file = recording ? OpenRecordFile(path, reason) : nullptr;
    std::shared_ptr<WavRecorder> recorder;
    if (file) {
        // Told on the writer's thread; the recording is ended and the box shown on this one.
        auto weak = std::make_shared<std::weak_ptr<WavRecorder>>();
        recorder = std::make_shared<WavRecorder>(std::move(file), [this, weak] {
            QMetaObject::invokeMethod(
                this, [this, weak] { RecordingFailed(weak->lock().get()); }, Qt::QueuedConnection);
        });
        *weak = recorder;
        reason = recorder->Failure();
    }
    if (!reason.empty())
        throw Exception("Cannot record to \"" + path + "\": " + reason);
    recorder_ = recorder;
    recordPath_ = path;
    recording->Start(recorder_, std::chrono::steady_clock::now());
    lblRec->show();
}

void TMain::StopRecording() { StopRecording(std::chrono::steady_clock::now() + RecordingStopLimit); }

void TMain::StopRecording(std::chrono::steady_clock::time_point deadline)
{
    if (!recorder_)
        return;
    lblRec->hide();
    // Let go first, so a failure report arriving meanwhile finds no recording to end.
    recorder_.reset();
    ToneRecording* recording = Platform().recording;
    if (recording && !recording->Stop(deadline)) {
        std::fprintf(stderr,
            "sonbrel: the disk has not taken the end of the recording to \"%s\" yet; it is finished "
            "in the background\n",
            recordPath_.c_str());
        std::fflush(stderr);
    }
}

void TMain::RecordingFailed(const WavRecorder* which)
{
    // A recording already replaced by another has nothing more to say.
    if (!which || which != recorder_.get())
        return;
    const std::string reason = recorder_->Failure();
    const double seconds = static_cast<double>(recorder_->Frames()) / WavRecorder::Rate;
    StopRecording();
    Application->ShowException(Exception("Recording to \"" + recordPath_ + "\" stopped: " + reason
        + "; the file keeps the first " + QString::number(seconds, 'f', 1).toStdString() + " s"));
}
