#include "core/timeline/sound_port.h"

namespace morvane {

void SilentSoundPlayer::set_source(const QString& path)
{
    _source = path;
    _position = 0;
    _asked_to_play = false;
}

void SilentSoundPlayer::play()
{
    if (_source.isEmpty() || _asked_to_play)
        return;
    _asked_to_play = true;
    Q_EMIT error_occurred(QString::fromLatin1(NO_SOUND_TEXT));
}

SoundSinkFactory::Opened SilentSoundSinkFactory::open(const SoundFormat&)
{
    return {nullptr, QString::fromLatin1(NO_SOUND_TEXT)};
}

} // namespace morvane
