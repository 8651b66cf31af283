// Recording what is played to a WAV file: the background's menu, the REC marker, and the
// error box when the file cannot be written.
#include "app/Unit1.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QMenu>

#include "platform/Application.h"
#include "platform/Graphics.h"
#include "platform/Label.h"
#include "platform/SysUtils.h"
#include "sound/ToneRecording.h"
#include "sound/WavRecorder.h"

TMain::~TMain() { StopRecording(); }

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
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == record)
        CallHandler([this] { RecordToWavClick(this); });
    else if (chosen == stop)
        CallHandler([this] { StopRecordingClick(this); });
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
    StartRecording(dialog.selectedFiles().constFirst());
}

void TMain::StopRecordingClick(TObject* /*Sender*/) { StopRecording(); }

void TMain::StartRecording(const QString& path)
{
    StopRecording();
    std::string reason;
    std::unique_ptr<RecordFile> file = OpenRecordFile(path.toStdString(), reason);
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
        throw Exception("Cannot record to \"" + path.toStdString() + "\": " + reason);
    recorder_ = recorder;
    recordPath_ = path;
    SetToneRecorder(recorder_);
    lblRec->show();
}

void TMain::StopRecording()
{
    if (!recorder_)
        return;
    SetToneRecorder(nullptr);
    lblRec->hide();
    // Moved out first, so a failure report arriving meanwhile finds no recording to end.
    const std::shared_ptr<WavRecorder> recorder = std::move(recorder_);
    recorder->Stop();
}

void TMain::RecordingFailed(const WavRecorder* which)
{
    // A recording already replaced by another has nothing more to say.
    if (!which || which != recorder_.get())
        return;
    const std::string reason = recorder_->Failure();
    const double seconds = static_cast<double>(recorder_->Frames()) / WavRecorder::Rate;
    StopRecording();
    Application->ShowException(Exception("Recording to \"" + recordPath_.toStdString() + "\" stopped: " + reason
        + "; the file keeps the first " + QString::number(seconds, 'f', 1).toStdString() + " s"));
}
