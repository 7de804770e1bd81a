#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The brush, fill-brush and guide options remembered from one run to the next, as the keys
// "creative/<name>" of the settings store: their types and defaults, and how a stored value is
// read. The option handlers (tool_handling.h) write them; the restore reads them once at start.

#include <span>

#include <QSettings>
#include <QString>
#include <QVariant>

namespace morvane {

enum class CreativeType { boolean, integer, real, text };

struct CreativeKey {
    const char* name;
    CreativeType type;
    // Taken when the key is missing, cannot be read as its type, or is empty text.
    QVariant fallback;
};

// The 38 keys.
std::span<const CreativeKey> creative_keys();

// The stored value of `name` as its type: a missing key, an empty text and a number that does
// not read (or is not finite) give the default; booleans go through QVariant's conversion.
QVariant read_creative(const QSettings& settings, const char* name);

} // namespace morvane
