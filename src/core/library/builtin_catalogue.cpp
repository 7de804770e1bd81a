/*
 * Serves a fixed table of shapes as Json items and draws their pictures on request. catalogue()
 * holds the rows, item() turns one into Json with its canvas size, and draw() picks the renderer
 * by the prefix of the shape key. The kind lists group the categories in an order of their own.
 * Drawn pictures go through one cache behind a mutex, while the table and the lists are built on
 * first use and only read afterwards.
 */
#include "core/library/builtin_catalogue.h"

#include <cmath>
#include <mutex>

#include "core/library/shape_renderers.h"
#include "core/util/bounded_cache.h"

namespace morvane {

namespace {

// The key selects the renderer and the canvas and goes into the item's id; the name is only shown.
// The same key may stand in several categories under different names: comic_heart is "Heart" in
// builtin_comic and "Heart Symbol" in builtin_comic_symbols.
struct Row {
    const char* key;
    const char* name;
};

// A new category also needs its kind in builtin_kinds() or comic_symbol_kinds(). Without that,
// builtin_items() finds it but is_builtin_kind() denies it.
struct Category {
    const char* kind;
    const char* label;
    std::vector<Row> rows;
};

// In label order; builtin_kinds() and comic_symbol_kinds() give the kinds' own order.
const std::vector<Category>& catalogue()
{
    // The order of the rows is the order of the items handed out. The texts are read as Latin-1
    // when they become a QString, so other characters would come out wrong.
    static const std::vector<Category> table = {
        {"builtin_mouth", "Mouth / Lip Sync",
         {{"mouth_rest", "Rest"}, {"mouth_mbp", "M B P"}, {"mouth_ai", "A I"}, {"mouth_e", "E"},
          {"mouth_o", "O"}, {"mouth_uwq", "U W Q"}, {"mouth_fv", "F V"}, {"mouth_l", "L"},
          {"mouth_th", "TH"}, {"mouth_chjsh", "CH J SH"}, {"mouth_r", "R"}, {"mouth_smile", "Smile"}}},
        {"builtin_expression", "Expressions",
         {{"expression_neutral", "Neutral"}, {"expression_happy", "Happy"}, {"expression_sad", "Sad"},
          {"expression_angry", "Angry"}, {"expression_surprise", "Surprise"}, {"expression_blink", "Blink"},
          {"expression_wink", "Wink"}, {"expression_laugh", "Laugh"}, {"expression_cry", "Cry"},
          {"expression_confused", "Confused"}, {"expression_sleepy", "Sleepy"}, {"expression_shock", "Shock"}}},
        {"builtin_comic", "Comic Shapes",
         {{"comic_speech", "Speech Bubble"}, {"comic_thought", "Thought Bubble"}, {"comic_burst", "Shout Burst"},
          {"comic_speed", "Speed Lines"}, {"comic_impact", "Impact Star"}, {"comic_heart", "Heart"},
          {"comic_sweat", "Sweat Drop"}, {"comic_tear", "Tear Drop"}, {"comic_sparkle", "Sparkle"},
          {"comic_lightning", "Lightning"}, {"comic_question", "Question"}, {"comic_exclamation", "Exclamation"}}},
        {"builtin_comic_symbols", "Comic Symbols Library",
         {{"comic_speech_round", "Speech Balloon Round"}, {"comic_speech_square", "Speech Balloon Square"},
          {"comic_thought_soft", "Thought Bubble"}, {"comic_shout_burst", "Shout Burst"},
          {"comic_whisper_dashed", "Whisper Balloon"}, {"comic_caption_box", "Caption Box"},
          {"comic_question", "Question Mark"}, {"comic_exclamation", "Exclamation Mark"},
          {"comic_question_exclamation", "Question Exclamation"}, {"comic_heart", "Heart Symbol"},
          {"comic_sweat", "Sweat Drop"}, {"comic_anger", "Anger Mark"}, {"comic_surprise_rays", "Surprise Rays"},
          {"comic_halftone", "Comic Halftone"}}},
        {"builtin_speech_balloons", "Speech Balloons",
         {{"comic_speech", "Speech Balloon Classic"}, {"comic_speech_left", "Speech Balloon Left Tail"},
          {"comic_speech_right", "Speech Balloon Right Tail"}, {"comic_speech_wide", "Speech Balloon Wide"},
          {"comic_speech_vertical", "Speech Balloon Vertical"}, {"comic_thought", "Thought Balloon"},
          {"comic_shout_burst", "Burst Speech Balloon"}, {"comic_whisper_dashed", "Dashed Whisper Balloon"},
          {"comic_caption_box", "Caption Box"}, {"comic_caption_round", "Rounded Caption Box"}}},
        {"builtin_action_fx", "Action FX",
         {{"comic_speed", "Speed Lines"}, {"comic_speed_vertical", "Vertical Speed Lines"},
          {"comic_impact", "Impact Star"}, {"comic_explosion", "Explosion"}, {"comic_lightning", "Lightning"},
          {"comic_sparkle", "Sparkle"}, {"comic_manga_focus", "Manga Focus Lines"},
          {"comic_sound_bang", "BANG Text FX"}, {"comic_sound_boom", "BOOM Text FX"},
          {"comic_sound_wham", "WHAM Text FX"}}},
        {"builtin_emotion_fx", "Emotion FX",
         {{"comic_heart", "Heart"}, {"comic_sweat", "Sweat Drop"}, {"comic_tear", "Tear Drop"},
          {"comic_anger", "Anger Mark"}, {"comic_surprise_rays", "Surprise Marks"},
          {"comic_question", "Question Mark"}, {"comic_exclamation", "Exclamation Mark"},
          {"comic_question_exclamation", "Question / Exclamation"}, {"comic_sleep_z", "Sleep Z"},
          {"comic_blush", "Blush Marks"}}},
        {"builtin_manga_symbols", "Manga Symbols",
         {{"comic_manga_focus", "Focus Lines"}, {"comic_speed", "Horizontal Speed Lines"},
          {"comic_speed_vertical", "Vertical Speed Lines"}, {"comic_halftone", "Halftone Screen"},
          {"comic_anger", "Manga Anger"}, {"comic_sweat", "Manga Sweat"}, {"comic_surprise_rays", "Shock Rays"},
          {"comic_whisper_dashed", "Soft Whisper Bubble"}}},
        {"builtin_emoji", "Emoji",
         {{"emoji_smile", "Smile"}, {"emoji_laugh", "Laugh"}, {"emoji_love", "Love"}, {"emoji_wink", "Wink"},
          {"emoji_cool", "Cool"}, {"emoji_sad", "Sad"}, {"emoji_cry", "Cry"}, {"emoji_angry", "Angry"},
          {"emoji_surprise", "Surprise"}, {"emoji_confused", "Confused"}, {"emoji_sleep", "Sleep"},
          {"emoji_celebrate", "Celebrate"}}},
    };
    return table;
}

// The canvas the renderer draws the key on, which is the row's size.
QSize canvas_size(const QString& key)
{
    // These prefixes have to agree with the ones in draw(), or an item would state a size its
    // picture does not have. A new prefix needs a branch in both.
    if (key.startsWith(QLatin1String("mouth_")))
        return MOUTH_CANVAS;
    if (key.startsWith(QLatin1String("expression_")))
        return EXPRESSION_CANVAS;
    if (key.startsWith(QLatin1String("emoji_")))
        return EMOJI_CANVAS;
    // Every other key is sized as a comic shape, even one that draw() does not know and answers
    // with a null image.
    return comic_canvas_size(key);
}

Json item(const QString& kind, const Row& row)
{
    const QString key = QString::fromLatin1(row.key);
    const QSize size = canvas_size(key);
    Json metadata = Json::object();
    metadata["builtin"] = true;
    metadata["category"] = to_std(kind);
    metadata["shapeKey"] = row.key;
    metadata["sourceWidth"] = 1920;
    metadata["sourceHeight"] = 1080;
    // Centres the canvas on the 1920 x 1080 source: a width of 300 starts at 810, a width of 301
    // at 809, as 809.5 is rounded down. A canvas wider than the source would get a negative start,
    // also rounded down.
    metadata["sourceX"] = static_cast<int>(std::floor((1920 - size.width()) / 2.0));
    metadata["sourceY"] = static_cast<int>(std::floor((1080 - size.height()) / 2.0));
    metadata["savedWidth"] = size.width();
    metadata["savedHeight"] = size.height();

    Json result = Json::object();
    // Built from the key alone, so a shape listed in two categories has the same id in both; only
    // id and category together tell such items apart.
    result["id"] = "builtin_" + std::string(row.key);
    result["name"] = row.name;
    result["builtin"] = true;
    // Category, key and size stand here and in the metadata, so a change to one has to be made to
    // both.
    result["category"] = to_std(kind);
    result["shapeKey"] = row.key;
    result["width"] = size.width();
    result["height"] = size.height();
    result["metadata"] = std::move(metadata);
    result["updated"] = 0.0;
    return result;
}

// Expressions and emoji share draw_face and differ in its last argument. An unknown prefix gives a
// null image, which render_builtin_shape() passes on without keeping it.
QImage draw(const QString& key)
{
    if (key.startsWith(QLatin1String("mouth_")))
        return draw_mouth(key);
    if (key.startsWith(QLatin1String("expression_")))
        return draw_face(key, false);
    if (key.startsWith(QLatin1String("comic_")))
        return draw_comic(key);
    if (key.startsWith(QLatin1String("emoji_")))
        return draw_face(key, true);
    return {};
}

// The mutex guards images and has to be held for lookups as well as for changes, since a pointer
// found by get() points into the cache.
struct ShapeCache {
    std::mutex mutex;
    BoundedCache<QString, QImage> images{BUILTIN_IMAGE_CACHE, static_cast<std::size_t>(-1)};
};

ShapeCache& shape_cache()
{
    // Created by the first call, in a way the language makes thread-safe, so it does not depend on
    // the order in which other statics are set up.
    static ShapeCache cache;
    return cache;
}

QStringList kinds_of(std::initializer_list<const char*> kinds)
{
    QStringList list;
    for (const char* kind : kinds)
        list << QString::fromLatin1(kind);
    return list;
}

} // namespace

const QStringList& builtin_kinds()
{
    static const QStringList kinds = kinds_of({"builtin_mouth", "builtin_expression", "builtin_comic", "builtin_emoji"});
    return kinds;
}

const QStringList& comic_symbol_kinds()
{
    static const QStringList kinds = kinds_of({"builtin_comic_symbols", "builtin_speech_balloons",
                                               "builtin_action_fx", "builtin_emotion_fx", "builtin_manga_symbols"});
    return kinds;
}

const QStringList& all_builtin_kinds()
{
    // Joined from the two lists rather than written out, so a kind added to either is known here
    // and to is_builtin_kind() too.
    static const QStringList kinds = builtin_kinds() + comic_symbol_kinds();
    return kinds;
}

std::vector<std::pair<QString, QString>> category_labels()
{
    // Follows the table and not all_builtin_kinds(): builtin_emoji comes last here but fourth
    // there.
    std::vector<std::pair<QString, QString>> labels;
    for (const Category& category : catalogue())
        labels.emplace_back(QString::fromLatin1(category.kind), QString::fromLatin1(category.label));
    return labels;
}

bool is_builtin_kind(const QString& kind)
{
    // Case counts, so "Builtin_Mouth" is not a built-in kind.
    return all_builtin_kinds().contains(kind, Qt::CaseSensitive);
}

std::vector<Json> builtin_items(const QString& kind)
{
    // Stays empty for an unknown kind, which is not treated as an error.
    std::vector<Json> items;
    for (const Category& category : catalogue()) {
        if (kind != QLatin1String(category.kind))
            continue;
        for (const Row& row : category.rows)
            items.push_back(item(kind, row));
    }
    return items;
}

std::vector<Json> all_builtin_items()
{
    std::vector<Json> items;
    // Takes in the four kinds of builtin_kinds() alone, 12 rows each and so 48 items. The comic
    // symbol kinds are left out and have to be asked for one by one through builtin_items().
    for (const QString& kind : builtin_kinds()) {
        std::vector<Json> part = builtin_items(kind);
        // The items are moved out of part, which is dropped right after.
        items.insert(items.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return items;
}

QImage render_builtin_shape(const QString& shape_key)
{
    ShapeCache& cache = shape_cache();
    {
        // The lock covers the lookup and the copy of the found image, then ends with this block,
        // so a slow drawing does not hold up other threads. Two threads that miss the same key may
        // therefore both draw it, and both insert their result.
        const std::lock_guard lock(cache.mutex);
        if (const QImage* cached = cache.images.get(shape_key))
            return *cached; // shared until the caller writes, which then detaches its own copy
    }
    QImage image = draw(shape_key);
    // A null image is not kept, so unknown keys take no place in the cache and are tried again on
    // each call.
    if (!image.isNull()) {
        const std::lock_guard lock(cache.mutex);
        cache.images.insert(shape_key, image, 1);
    }
    return image;
}

void clear_builtin_shape_cache()
{
    ShapeCache& cache = shape_cache();
    const std::lock_guard lock(cache.mutex);
    // Images already handed out stay valid, because each QImage holds its own reference to the
    // shared pixels.
    cache.images.clear();
}

} // namespace morvane
