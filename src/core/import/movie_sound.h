#pragma once

#include <functional>

#include <QString>

namespace morvane {

// The first sound stream of `movie` as a 16-bit PCM WAV file under a new name in `folder`; empty
// text when the movie has none, ffmpeg fails, or keep_waiting stops the wait. The file of a
// failed extraction is removed.
QString extract_movie_sound(const QString& ffmpeg, const QString& movie, const QString& folder,
                            const std::function<bool()>& keep_waiting);

} // namespace morvane
