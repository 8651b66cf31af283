// "Sound the keys here": off, the tones only go out as MIDI, for a synthesizer played through
// the program; the choice kept between runs.
#include "app/Unit1.h"

#include <QSettings>

#include "app/AppPlatform.h"

namespace {

constexpr const char* SoundKeysKey = "SoundKeysHere";

} // namespace

bool SoundKeysSetting()
{
    const auto settings = UserSettings();
    // A file that is not there, cannot be read or is damaged means on; so does any value but
    // the one written below for off.
    return settings->status() != QSettings::NoError
        || settings->value(QLatin1String(SoundKeysKey)).toString() != QLatin1String("false");
}

void SaveSoundKeysSetting(bool sound)
{
    UserSettings()->setValue(QLatin1String(SoundKeysKey), sound ? QStringLiteral("true") : QStringLiteral("false"));
}

void TMain::SoundKeysHereClick(TObject* /*Sender*/)
{
    Platform().soundKeys = !Platform().soundKeys;
    SaveSoundKeysSetting(Platform().soundKeys);
}
