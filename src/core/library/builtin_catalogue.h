#pragma once

// The read-only catalogue of built-in shapes: nine kinds, their rows (shape key, display name,
// canvas size) and items shaped like user shape items, drawn on demand and kept in a small
// least-recently-used cache.

#include <utility>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

#include "core/util/json.h"

namespace morvane {

// The version of the drawings; thumbnails keyed by an older one are never shown for a newer one.
inline constexpr int BUILTIN_LIBRARY_VERSION = 2;
// Most drawn shapes kept.
inline constexpr std::size_t BUILTIN_IMAGE_CACHE = 64;

const QStringList& builtin_kinds();      // mouth, expression, comic, emoji
const QStringList& comic_symbol_kinds(); // the five comic symbol kinds
const QStringList& all_builtin_kinds();  // the two lists joined

// Kind key and label, in the order of the library's source choice ("Emoji" last).
std::vector<std::pair<QString, QString>> category_labels();

// True exactly when `kind` is one of the nine kind keys, case included.
bool is_builtin_kind(const QString& kind);

// New item records of that kind in catalogue order; empty for any other text.
std::vector<Json> builtin_items(const QString& kind);
// The items of the four kinds of builtin_kinds(), kind after kind.
std::vector<Json> all_builtin_items();

// The shape drawn in the premultiplied format on a transparent background, from the cache when
// it holds the key; null for a key without a known prefix. The image handed out is the caller's:
// painting into it never changes what later calls return.
QImage render_builtin_shape(const QString& shape_key);
// Empties the cache, so that the next calls draw again.
void clear_builtin_shape_cache();

} // namespace morvane
