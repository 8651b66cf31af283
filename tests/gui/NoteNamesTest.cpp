/*
 * Checks the note names on the piano keys: the name given for a key number, the menu choice that
 * shows them, the settings file that keeps the choice, and the pixels they add to a key's face.
 * The settings tests write the file first and then open a new window, because the window takes up
 * the setting when it is made. The file on disk is shared state, so the tests that put a folder in
 * its place remove it again. The switch for sounding the keys, kept in the same file, is tested
 * the same way with the opposite default.
 */
#include "WindowTest.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <map>

#include "app/AppPlatform.h"
#include "app/Unit1.h"
#include "controls/ColorButton.h"

namespace {

// The name is written in the lowest rows of the key's face.
constexpr int NameBand = 20;

QString SettingsFolder()
{
    // GenericConfigLocation holds no application name, so the program's own folder is appended
    // here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/sonbrel");
}

QString SettingsFile() { return SettingsFolder() + QStringLiteral("/sonbrel.conf"); }

void WriteSettings(const QByteArray& content)
{
    // QFile creates a missing file but not a missing folder; mkpath also succeeds when the folder
    // is already there.
    QDir().mkpath(SettingsFolder());
    QFile file(SettingsFile());
    // A failed ASSERT leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The file is closed, and its content flushed, when
    // the object goes out of scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

class NoteNames : public WindowTest {
protected:
    // Grabs a picture of the 36 keys, by key number from 1. Converting to one pixel format lets
    // pictures taken at different times be compared pixel by pixel.
    std::map<int, QImage> KeyImages() const
    {
        std::map<int, QImage> images;
        for (int key = 1; key <= KeyCount; ++key)
            images[key] = Key(key)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return images;
    }
};

} // namespace

TEST(NoteName, KeysAreNamedByTheTuningTablesNames)
{
    // Key 1 is C4 and a key is one semitone, so key 13, twelve further on, is C5. 0 and 37 lie
    // just outside the keyboard and have an empty name.
    const std::pair<int, const char*> cases[] = {
        { 1, "C4" },
        { 2, "C#4" },
        { 10, "A4" },
        { 12, "B4" },
        { 13, "C5" },
        { 19, "F#5" },
        { 25, "C6" },
        { 35, "A#6" },
        { 36, "B6" },
        { 0, "" },
        { 37, "" },
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(NoteName(key), QString::fromLatin1(name)) << key;
}

TEST_F(NoteNames, OffAtFirstThenOnFromTheMenuAndKeptForTheNextWindow)
{
    EXPECT_FALSE(form->NoteNames());
    // Opening a window must not write the file; it is the first change that may.
    EXPECT_FALSE(QFile::exists(SettingsFile()));
    form->ShowNoteNamesClick(form.get());
    EXPECT_TRUE(form->NoteNames());
    // The first window is replaced, so names showing in the new one come from what was kept, not
    // from the old object.
    ASSERT_NO_FATAL_FAILURE(NewWindow());
    EXPECT_TRUE(form->NoteNames());
    form->ShowNoteNamesClick(form.get());
    ASSERT_NO_FATAL_FAILURE(NewWindow());
    EXPECT_FALSE(form->NoteNames());
}

TEST_F(NoteNames, AnUnreadableOrDamagedSettingsFileMeansOff)
{
    // The bytes include a NUL in the middle, so the case below passes the length as sizeof less
    // the closing NUL; taken as a C string, the content would end after "[General".
    static const char Binary[] = "\xff\xfe[General\0ShowNoteNames=\x01tru\n\n=[";
    struct Case {
        const char* name;
        QByteArray content;
        bool on;
    };
    // Just the exact text "true" under [General] turns the names on; "yes", "1" or a line cut
    // short count as off.
    const Case cases[] = {
        { "as written", "[General]\nShowNoteNames=true\n", true },
        { "off as written", "[General]\nShowNoteNames=false\n", false },
        { "another value", "[General]\nShowNoteNames=yes\n", false },
        { "a number", "[General]\nShowNoteNames=1\n", false },
        { "empty", "", false },
        { "cut short", "[General]\nShowNoteNam", false },
        { "binary", QByteArray(Binary, sizeof Binary - 1), false },
        { "another section", "[Other]\nShowNoteNames=true\n", false },
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(WriteSettings(c.content));
        EXPECT_EQ(NoteNamesSetting(), c.on) << c.name;
        ASSERT_NO_FATAL_FAILURE(NewWindow());
        EXPECT_EQ(form->NoteNames(), c.on) << c.name;
    }
    // A folder where the file should be cannot be read as one.
    QFile::remove(SettingsFile());
    // mkpath on the file's own path makes a folder with the file's name. The file has to be
    // removed first, or it would be in the way.
    ASSERT_TRUE(QDir().mkpath(SettingsFile()));
    EXPECT_FALSE(NoteNamesSetting());
    // Left behind, the folder would stop later tests from opening the file for writing.
    ASSERT_TRUE(QDir(SettingsFile()).removeRecursively());
}

// "Sound the keys here" is the other way round: only the value written for off turns it off.
TEST_F(NoteNames, SoundTheKeysHereIsOffOnlyAsWrittenForOff)
{
    // The literal is split after \x01 because f and a are hex digits and would otherwise be read
    // as part of the escape.
    static const char Binary[] = "\xff\xfe[General\0SoundKeysHere=\x01"
                                 "fals\n\n=[";
    struct Case {
        const char* name;
        QByteArray content;
        bool on;
    };
    // The default is on, so damage, an empty file or "no" leaves the sound on, where the same
    // faults leave the names off.
    const Case cases[] = {
        { "off as written", "[General]\nSoundKeysHere=false\n", false },
        { "on as written", "[General]\nSoundKeysHere=true\n", true },
        { "another value", "[General]\nSoundKeysHere=no\n", true },
        { "empty", "", true },
        { "cut short", "[General]\nSoundKeysHe", true },
        { "binary", QByteArray(Binary, sizeof Binary - 1), true },
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(WriteSettings(c.content));
        EXPECT_EQ(SoundKeysSetting(), c.on) << c.name;
        ASSERT_NO_FATAL_FAILURE(NewWindow());
        EXPECT_EQ(Platform().soundKeys, c.on) << c.name;
    }
    QFile::remove(SettingsFile());
    ASSERT_TRUE(QDir().mkpath(SettingsFile()));
    EXPECT_TRUE(SoundKeysSetting());
    ASSERT_TRUE(QDir(SettingsFile()).removeRecursively());
}

TEST_F(NoteNames, NamesChangeOnlyTheBottomOfEachKeyAndOffDrawsAsWithoutThem)
{
    // Three rounds of pictures, before, with and after the names, so that the last can be held
    // against the first.
    const std::map<int, QImage> before = KeyImages();
    form->SetNoteNames(true);
    const std::map<int, QImage> named = KeyImages();
    form->SetNoteNames(false);
    const std::map<int, QImage> after = KeyImages();
    for (int key = 1; key <= KeyCount; ++key) {
        const QImage& plain = before.at(key);
        const QImage& withName = named.at(key);
        EXPECT_EQ(after.at(key), plain) << "key " << key << " after the names went";
        int changed = 0;
        int grey = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) == withName.pixel(x, y))
                    continue;
                ++changed;
                // Rows count from the top: on a key 100 pixels high, a changed pixel must be in
                // row 80 or below.
                EXPECT_GE(y, plain.height() - NameBand) << "key " << key << " changed at " << x << "," << y;
                // Counts a changed pixel as grey when its smallest component is at least 60 and
                // its largest at most 200, which shuts out black, white and strong colours. The
                // bool adds 0 or 1.
                const QColor c(withName.pixel(x, y));
                // Neither the white nor the black face: readable on both.
                grey += std::min({ c.red(), c.green(), c.blue() }) >= 60
                    && std::max({ c.red(), c.green(), c.blue() }) <= 200;
            }
        // Without these two minimums a key on which nothing was drawn would pass, as the loop
        // above judges changed pixels alone.
        EXPECT_GE(changed, 8) << "key " << key << " shows no name";
        EXPECT_GE(grey, 5) << "key " << key << " has no grey letters";
    }
}
