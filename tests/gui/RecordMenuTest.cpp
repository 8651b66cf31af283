/*
 * Tests the window's pop-up menu and the WAV recording started from it, by driving real Qt events
 * and then looking at the window, the saved settings and the bytes on disk. A MenuDriver is set up
 * before the event that opens the menu, because the menu is answered while it is open; it notes
 * the entries first and picks second, so its lists show the state before the choice took effect.
 * The RecordMenu fixture adds a scratch directory and right-press helpers to the window fixture.
 * Some tests go through the menu and the save dialog, others call StartRecording directly, and
 * WavSamples reads a finished file back for comparison with the tone that was sounded.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AnswerNext.h"
#include "ModalDriver.h"
#include "WindowTest.h"
#include "app/AppPlatform.h"
#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "controls/ColorButton.h"
#include "measure/Frequency.h"
#include "platform/Application.h"
#include "platform/Label.h"
#include "platform/SpinEdit.h"
#include "sound/SineSource.h"
#include "sound/WavRecorder.h"

namespace {

// Answers the next pop-up menu: notes its entries, then picks one by its text or, given none,
// closes it as Escape does.
class MenuDriver {
public:
    // The handler captures this, so the driver must stay where it was built for as long as an
    // answer may come. Pass Maybe where no menu is expected.
    explicit MenuDriver(QString pick = {}, AnswerNext<QMenu>::Comes comes = AnswerNext<QMenu>::Comes::Surely)
        : pick_(std::move(pick))
        , next_([this](QMenu* menu) { Answer(menu); }, comes)
    {
    }

    bool shown = false;
    QStringList enabled;
    QStringList disabled;
    QStringList checked;

private:
    // Runs while the menu is open. Entries are sorted by state before any key is sent, and
    // separators are skipped because they carry no choice.
    void Answer(QMenu* menu)
    {
        shown = true;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            (a->isEnabled() ? enabled : disabled) << a->text();
            // Checked entries are listed in addition to enabled or disabled, so one entry can be
            // in two lists.
            if (a->isChecked())
                checked << a->text();
            if (a->text() == pick_)
                chosen = a;
        }
        // Return triggers the active action, so the choice has to be made active first. With no
        // match chosen stays null and Escape closes the menu without a choice.
        if (chosen)
            menu->setActiveAction(chosen);
        QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
    }

    // Declared before next_ so that it is built first and destroyed last, since the handler in
    // next_ reads it.
    QString pick_;
    AnswerNext<QMenu> next_;
};

// Compared as whole strings with the menu's texts; the ellipsis is the single character U+2026,
// not three dots.
const QString RecordEntry = QStringLiteral("Record to WAV\u2026");
const QString StopEntry = QStringLiteral("Stop recording");
const QString NamesEntry = QStringLiteral("Show note names");
const QString SoundEntry = QStringLiteral("Sound the keys here");

class RecordMenu : public WindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
        // The process id keeps test processes running at the same time out of each other's files,
        // which matters where a test lists the whole directory.
        dir = std::filesystem::temp_directory_path() / ("sonbrel-menu-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        std::filesystem::remove_all(dir);
    }

    // A right press where the user makes it, in client coordinates.
    void RightPress(QPoint at)
    {
        // The events go to the top-level window, so the point is mapped from the client area to
        // the form, and Qt itself finds the control under it.
        const QPoint inWindow = form->Client()->mapTo(form.get(), at);
        QTest::mousePress(form->windowHandle(), Qt::RightButton, {}, inWindow);
        QTest::mouseRelease(form->windowHandle(), Qt::RightButton, {}, inWindow);
    }

    // The assertions here end this helper, not the calling test, so a caller must check the
    // outcome for itself.
    void Choose(const QString& entry)
    {
        MenuDriver menu(entry);
        RightPress(Background);
        ASSERT_TRUE(menu.shown);
        ASSERT_TRUE(menu.enabled.contains(entry)) << entry.toStdString();
    }

    static std::uintmax_t FileSize(const std::filesystem::path& p) { return std::filesystem::file_size(p); }

    static constexpr QPoint Background { 428, 70 };
    std::filesystem::path dir;
};

} // namespace

TEST_F(RecordMenu, OpensOnTheBackgroundAndItsCaptionsOnly)
{
    struct Case {
        const char* where;
        QPoint at;
        bool menu;
        size_t tones;
    };
    const Case cases[] = {
        { "navy between panel and keys", Background, true, 0 },
        { "navy right of the keyboard", { 853, 150 }, true, 0 },
        { "the Frequency caption", { 20, 12 }, true, 0 },
        { "the free corner of the panel", { 790, 20 }, true, 0 },
        { "key 10", { 255, 180 }, false, 1 },
        { "the Play button", { 110, 35 }, false, 0 },
        { "the Joy slider", { 530, 36 }, false, 0 },
    };
    for (const Case& c : cases) {
        tones.clear();
        // The driver is made afresh for each case, so shown and the lists start empty.
        MenuDriver menu({}, c.menu ? AnswerNext<QMenu>::Comes::Surely : AnswerNext<QMenu>::Comes::Maybe);
        RightPress(c.at);
        // A menu that should not come gets 150 ms to show itself before its absence is believed.
        QTest::qWait(c.menu ? 0 : 150);
        EXPECT_EQ(menu.shown, c.menu) << c.where;
        EXPECT_EQ(tones.size(), c.tones) << c.where;
        if (c.menu) {
            // Whole lists are compared, so an extra, missing or reordered entry fails too.
            EXPECT_EQ(menu.enabled, (QStringList { RecordEntry, NamesEntry, SoundEntry })) << c.where;
            EXPECT_EQ(menu.disabled, QStringList { StopEntry }) << c.where;
        }
    }
}

TEST_F(RecordMenu, TheMenuKeyOpensItFromAKeyOrButtonButAFieldKeepsItsOwn)
{
    struct Case {
        const char* where;
        QWidget* focus;
        bool ours; // else the field's own editing menu
    };
    const Case cases[] = {
        { "key 10", Key(10), true },
        { "the Play button", form->Button1, true },
        { "the Frequency field", form->CedFreq, false },
    };
    for (const Case& c : cases) {
        // The last case's menu may hand the window its activation back a moment late, and a
        // control of an inactive window takes no focus.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get())) << c.where;
        c.focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.focus) << c.where;
        MenuDriver menu;
        // What X11 makes of the Menu key: a keyboard context menu event for the window, which
        // hands it to the focused control.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(428, 70), form->mapToGlobal(QPoint(428, 70)));
        // sendEvent delivers at once and leaves ownership with the caller, so the event can live
        // on the stack.
        QCoreApplication::sendEvent(form->windowHandle(), &key);
        // Ours runs its own loop; a field's pops up and returns.
        for (int i = 0; i < 50 && !menu.shown; ++i)
            QTest::qWait(20);
        // The wait above gives up after 50 rounds of 20 ms, about one second.
        EXPECT_TRUE(menu.shown) << c.where;
        // Both entries are looked for, since a field's own menu also sets shown and would pass on
        // that alone.
        EXPECT_EQ(menu.enabled.contains(RecordEntry), c.ours) << c.where;
        EXPECT_EQ(menu.disabled.contains(StopEntry), c.ours) << c.where;
        EXPECT_TRUE(tones.empty()) << c.where;
    }
}

TEST_F(RecordMenu, RecordsToTheChosenFileWithTheMarkerShownUntilStopped)
{
    const auto path = dir / "take.wav";
    EXPECT_FALSE(form->lblRec->isVisible());
    // The save dialog, answered once it is up.
    AnswerNext<QFileDialog> answer([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        // Typed without the suffix, as a user might.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // This is the object name of the line edit inside Qt's own dialog widget; a native dialog
        // would have no such child.
        ASSERT_TRUE(name);
        // A full path makes the result independent of the folder the dialog opens in.
        name->setText(QString::fromStdString((dir / "take").string()));
        QTest::keyClick(name, Qt::Key_Return);
    });
    Choose(RecordEntry);
    ASSERT_TRUE(form->Recording());
    EXPECT_TRUE(form->lblRec->isVisible());
    EXPECT_EQ(form->lblRec->text(), "REC");
    EXPECT_EQ(form->lblRec->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(form->windowTitle(), "Sonbrel");
    // The marker lies on bare navy, clear of every other control.
    for (QObject* o : form->Client()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w != form->lblRec) {
            EXPECT_FALSE(w->geometry().intersects(form->lblRec->geometry())) << w->objectName().toStdString();
        }
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << "the dialog's suffix was not added";

    // The lists are filled before the pick stops the recording, so the disabled entry below is the
    // state while recording, and the checks on the form are the state after it.
    MenuDriver menu(StopEntry);
    RightPress(Background);
    EXPECT_EQ(menu.disabled, QStringList { RecordEntry });
    EXPECT_FALSE(form->Recording());
    EXPECT_FALSE(form->lblRec->isVisible());
    // No key was played, so the 44-byte header is the least the file must hold.
    EXPECT_GE(FileSize(path), 44u);
    std::ifstream in(path, std::ios::binary);
    char riff[4];
    in.read(riff, 4);
    EXPECT_EQ(std::string(riff, 4), "RIFF");
}

TEST_F(RecordMenu, AFileThatCannotBeWrittenGivesTheErrorBoxAndNoRecording)
{
    // The parent folder is never created, so opening the file fails whatever rights the test runs
    // with.
    const std::string path = (dir / "no-such-folder" / "take.wav").string();
    ModalDriver box([](QMessageBox* b) { ModalDriver::Click(b, "OK"); });
    CallHandler([&] { form->StartRecording(path); });
    ASSERT_TRUE(box.seen().shown);
    EXPECT_EQ(box.seen().text.toStdString(), "Cannot record to \"" + path + "\": No such file or directory.");
    EXPECT_EQ(box.seen().icon, QMessageBox::Critical);
    EXPECT_EQ(box.seen().title, Application->Title());
    EXPECT_FALSE(form->Recording());
    EXPECT_FALSE(form->lblRec->isVisible());
}

namespace {

// The samples of a WAV file as the recorder writes it (44-byte header, 16-bit mono), after
// checking that its header counts every byte that follows it.
std::vector<int16_t> WavSamples(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b { std::istreambuf_iterator<char>(in), {} };
    EXPECT_GE(b.size(), 44u);
    // EXPECT_GE does not leave the function, so this return keeps the header reads below in
    // bounds.
    if (b.size() < 44)
        return {};
    // Bytes 40 to 43 hold the data length, lowest byte first: E8 03 00 00 gives 232 + 3 * 256 =
    // 1000, so the file must be 1044 bytes long and holds 500 samples.
    const uint32_t data
        = uint32_t { b[40] } | uint32_t { b[41] } << 8 | uint32_t { b[42] } << 16 | uint32_t { b[43] } << 24;
    EXPECT_EQ(b.size(), 44u + data);
    std::vector<int16_t> samples;
    // Low byte first again: 38 FF gives 0xFF38, which as int16_t is -200. Testing i + 1 leaves out
    // an odd last byte.
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        samples.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    return samples;
}

} // namespace

TEST_F(RecordMenu, AClickedKeyReachesTheFileWithItsNoteAndLength)
{
    const auto path = dir / "click.wav";
    CallHandler([&] { form->StartRecording(path.string()); });
    ASSERT_TRUE(form->Recording());
    const QRect key = Key(10)->geometry();
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
        form->Client()->mapTo(form.get(), QPoint(key.center().x(), key.bottom() - 5)));
    ASSERT_EQ(tones.size(), 1u);
    form->StopRecording();

    const std::vector<int16_t> samples = WavSamples(path);
    const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
    // The base of the reverse iterator is one past the last non-zero sample. For 0 0 5 7 0, first
    // is index 2 and last is index 4; in pure silence first is the end and last the beginning, so
    // the assertion below fails.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](int16_t v) { return v != 0; }).base();
    ASSERT_LT(first, last) << "nothing but silence in the file";
    // The very samples the sound card gets for that tone, where the silence gives way to it.
    std::vector<int16_t> tone(WavRecorder::ToneFrames(tones[0].duration));
    SineSource source(tones[0].frequency, WavRecorder::Rate, tone.size());
    // Shortened to the samples Fill reports, so no unfilled tail is compared.
    tone.resize(source.Fill(tone.data(), tone.size(), 1));
    // The tone may itself begin with zeros that cannot be told from the silence before it. With
    // tone 0 3 6 in file 0 0 0 3 6, first is 3 and lead is 1, so the tone starts at index 2.
    const auto lead = std::find_if(tone.begin(), tone.end(), [](int16_t v) { return v != 0; }) - tone.begin();
    // These two bounds must hold before first - lead is used as the start of a tone-sized range.
    ASSERT_GE(first - samples.begin(), lead);
    ASSERT_GE(samples.end() - (first - lead), static_cast<long>(tone.size()));
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), first - lead));
    EXPECT_TRUE(
        std::all_of(first - lead + static_cast<long>(tone.size()), samples.end(), [](int16_t v) { return v == 0; }));
    const std::vector<int16_t> heard(first - lead, first - lead + static_cast<long>(tone.size()));
    // Measures the pitch from the file's samples, a check that does not rest on SineSource
    // agreeing with itself.
    EXPECT_NEAR(measure::Frequency(heard, WavRecorder::Rate, 480), tones[0].frequency, 0.5);
}

TEST_F(RecordMenu, AFileNamedOnTheCommandLineIsRecordedUnderExactlyThoseBytes)
{
    struct Case {
        const char* what;
        std::string name;
    };
    // A hex escape takes in as many hex digits as follow it; here each ends at n or a dot.
    const Case cases[] = {
        { "UTF-8", "t\xc3\xb6ne.wav" },
        { "Latin-1, not UTF-8", "t\xf6ne.wav" },
        { "a stray continuation byte", "take\x80.wav" },
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = dir / c.name;
        const CommandLine line = ParseCommandLine({ "--record", path.string() });
        ASSERT_EQ(line.error, "") << c.what;
        CallHandler([&] { form->StartRecording(line.recordPath); });
        EXPECT_TRUE(form->Recording()) << c.what;
        form->StopRecording();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // The listing must hold exactly one name, so a converted name or a second file fails. That
        // is why each case removes its file.
        EXPECT_EQ(names, std::vector<std::string> { c.name }) << c.what;
        std::filesystem::remove(path);
    }
}

TEST_F(RecordMenu, ShowNoteNamesIsCheckedWhileTheNamesShowAndTurnsThemOnAndOff)
{
    // The value is the state after the pick: the names start hidden, the first round shows them,
    // the second hides them again.
    for (const bool on : { true, false }) {
        MenuDriver menu(NamesEntry);
        RightPress(Background);
        ASSERT_TRUE(menu.shown);
        // Noted before the pick, so this is the opposite of the state checked next.
        EXPECT_EQ(menu.checked, on ? QStringList { SoundEntry } : (QStringList { NamesEntry, SoundEntry }));
        EXPECT_EQ(form->NoteNames(), on);
        // Written as chosen, for the next start.
        EXPECT_EQ(NoteNamesSetting(), on);
    }
}

TEST_F(RecordMenu, SoundTheKeysHereIsCheckedWhileTheKeysSoundAndTurnsTheirSoundOffAndOn)
{
    EXPECT_TRUE(Platform().soundKeys);
    // Starts from sound on, so the order is reversed: the first round finds the entry checked and
    // turns it off, the second turns it back on.
    for (const bool on : { false, true }) {
        MenuDriver menu(SoundEntry);
        RightPress(Background);
        ASSERT_TRUE(menu.shown);
        EXPECT_EQ(menu.checked.contains(SoundEntry), !on);
        EXPECT_EQ(Platform().soundKeys, on);
        // Written as chosen, for the next start.
        EXPECT_EQ(SoundKeysSetting(), on);
    }
}
