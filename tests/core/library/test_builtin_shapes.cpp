/*
 * Checks the built-in shape catalogue and the drawing behind it with Qt Test. The catalogue tests
 * compare row counts, labels and record form. The drawing tests render a shape by its key, then
 * sample single pixels at computed points or count the pixels of a reference colour in an area.
 * Some call the draw functions directly, others go through render_builtin_shape, which keeps a
 * cache between calls. That cache is shared by the whole run, so the two tests that depend on a
 * fresh drawing clear it first.
 */
#include <QGuiApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QtTest>

#include <set>

#include "core/library/builtin_catalogue.h"
#include "core/library/shape_renderers.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Alpha has to match exactly while red, green and blue may each be off by the tolerance. With an
// opaque reference colour this rejects half-transparent edge pixels, however close their colour
// is.
bool near(QColor a, QColor b, int tolerance = 2)
{
    return a.alpha() == b.alpha() && std::abs(a.red() - b.red()) <= tolerance
           && std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The casts drop the fraction, so a face point such as (107.2, 130.96) samples pixel (107, 130).
QColor at(const QImage& image, double x, double y)
{
    return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
}

// Counts the pixels that near() accepts for the colour. Leaving out the area means the whole
// image; a given area must lie inside the image.
int count_colour(const QImage& image, QColor colour, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    int count = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), colour))
                ++count;
        }
    }
    return count;
}

// Any alpha above zero counts, so soft edge pixels are included and a result of 0 means the area
// is fully transparent. Unlike count_colour, a default QRect gives 0 here, because its bottom is
// -1 and the loop does not run.
int opaque_count(const QImage& image, QRect area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
    }
    return count;
}

// Reference colours for near() and count_colour(). The three-argument QColor is opaque, so they
// match pixels with alpha 255.
const QColor mouth_interior(0x40, 0x1C, 0x27);
const QColor mouth_lips(0xB9, 0x42, 0x5B);
const QColor mouth_outline(0x2A, 0x20, 0x25);
const QColor mouth_tongue(0xE7, 0x7B, 0x91);
const QColor face_ink(0x29, 0x29, 0x29);
const QColor emoji_fill(0xFF, 0xD7, 0x5F);
const QColor expression_fill(0xFF, 0xE1, 0x9B);
const QColor heart(0xE8, 0x4A, 0x62);
const QColor sunglasses(0x24, 0x27, 0x2D);
const QColor comic_ink(0x20, 0x23, 0x29);
const QColor sound_letters(0xFF, 0xDD, 0x4D);

// Face geometry of a canvas of `side` pixels: the circle inset by 28.
struct Face {
    explicit Face(int side) : size(side - 56.0) { }
    double size;
    double cx() const { return 28 + size / 2; }
    double eye_y() const { return 28 + size * 0.39; }
    double left_eye() const { return cx() - size * 0.2; }
    double right_eye() const { return cx() + size * 0.2; }
    // An anchor rather than the middle of the drawn mouth: the tests sample 15 to 25 pixels below
    // it.
    double mouth_y() const { return 28 + size * 0.67; }
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared, so a new test has to be declared here as a slot without arguments.
class BuiltinShapesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void catalogue_rows();
    void kinds_and_labels();
    void item_record_form();
    void every_key_draws_on_its_row_size();
    void mouth_interiors();
    void face_eyes_and_mouths();
    void balloon_tails_and_dashes();
    void sound_words_have_a_dark_rim();
    void unknown_keys();
    void missing_fonts_fall_back_to_installed_ones();
    void star_path_vertices();
    void cache_hands_out_copies_and_evicts_least_recent();
};

void BuiltinShapesTest::catalogue_rows()
{
    // The number of rows expected in each category; together they make the 100 checked below.
    const std::vector<std::pair<const char*, std::size_t>> expected = {
        {"builtin_mouth", 12},          {"builtin_expression", 12}, {"builtin_comic", 12},
        {"builtin_comic_symbols", 14},  {"builtin_speech_balloons", 10}, {"builtin_action_fx", 10},
        {"builtin_emotion_fx", 10},     {"builtin_manga_symbols", 8}, {"builtin_emoji", 12},
    };
    std::size_t rows = 0;
    std::set<std::string> keys;
    for (const auto& [kind, count] : expected) {
        const std::vector<Json> items = builtin_items(QString::fromLatin1(kind));
        QCOMPARE(items.size(), count);
        rows += items.size();
        for (const Json& item : items) {
            QCOMPARE(item["category"].get<std::string>(), std::string(kind));
            keys.insert(item["shapeKey"].get<std::string>());
        }
    }
    // 100 rows share 71 distinct shape keys, so 29 rows repeat a key already used by another row.
    QCOMPARE(rows, std::size_t(100));
    QCOMPARE(keys.size(), std::size_t(71));

    // One key in two categories: the same id under two names.
    const Json classic = builtin_items(QStringLiteral("builtin_comic")).at(0);
    const Json balloon = builtin_items(QStringLiteral("builtin_speech_balloons")).at(0);
    // The id follows from the shape key and not from the category, so it cannot tell these two
    // rows apart; name and category can.
    QCOMPARE(classic["id"], balloon["id"]);
    QCOMPARE(classic["id"].get<std::string>(), std::string("builtin_comic_speech"));
    QVERIFY(classic["name"] != balloon["name"]);
    QVERIFY(classic["category"] != balloon["category"]);

    const std::vector<Json> all = all_builtin_items();
    // 48 is four categories of 12 rows, which fits the four kinds of builtin_kinds(). The rows of
    // the comic symbol kinds are not part of this list.
    QCOMPARE(all.size(), std::size_t(48));
    QCOMPARE(all.front()["category"].get<std::string>(), std::string("builtin_mouth"));
    QCOMPARE(all.back()["category"].get<std::string>(), std::string("builtin_emoji"));

    // Records are new each time: changing one changes nothing later.
    std::vector<Json> changed = builtin_items(QStringLiteral("builtin_mouth"));
    changed[0]["name"] = "Changed";
    QCOMPARE(builtin_items(QStringLiteral("builtin_mouth"))[0]["name"].get<std::string>(), std::string("Rest"));
}

void BuiltinShapesTest::kinds_and_labels()
{
    QCOMPARE(builtin_kinds(), QStringList({"builtin_mouth", "builtin_expression", "builtin_comic", "builtin_emoji"}));
    QCOMPARE(all_builtin_kinds().size(), 9);
    // The first four of the nine kinds are followed by the five comic symbol kinds, in the same
    // order as comic_symbol_kinds().
    QCOMPARE(all_builtin_kinds().mid(4), comic_symbol_kinds());

    // The labels have an order of their own: emoji comes last here, whereas all_builtin_kinds()
    // ends with the comic symbol kinds.
    const auto labels = category_labels();
    QCOMPARE(labels.size(), std::size_t(9));
    QCOMPARE(labels.front().second, QStringLiteral("Mouth / Lip Sync"));
    QCOMPARE(labels.back().first, QStringLiteral("builtin_emoji"));
    QCOMPARE(labels.back().second, QStringLiteral("Emoji"));
    QCOMPARE(labels[3].second, QStringLiteral("Comic Symbols Library"));

    // Kinds are matched with their case, and an unknown or empty name is simply not a kind. Asking
    // for the items of such a name gives an empty list.
    QVERIFY(is_builtin_kind(QStringLiteral("builtin_manga_symbols")));
    QVERIFY(!is_builtin_kind(QStringLiteral("Builtin_Mouth")));
    QVERIFY(!is_builtin_kind(QStringLiteral("shapes")));
    QVERIFY(!is_builtin_kind(QString()));
    QVERIFY(builtin_items(QStringLiteral("BUILTIN_MOUTH")).empty());
}

void BuiltinShapesTest::item_record_form()
{
    const std::vector<Json> mouths = builtin_items(QStringLiteral("builtin_mouth"));
    const Json& o = mouths.at(4);
    // Comparing the dumped text fixes the order of the members and the number form (0.0) as well
    // as the values. The source position centres the shape on 1920 by 1080: (1920 - 320) / 2 = 800
    // and (1080 - 160) / 2 = 460.
    QCOMPARE(QString::fromStdString(dump_compact_ascii(o)),
             QStringLiteral(R"({"id":"builtin_mouth_o","name":"O","builtin":true,"category":"builtin_mouth",)"
                            R"("shapeKey":"mouth_o","width":320,"height":160,"metadata":{"builtin":true,)"
                            R"("category":"builtin_mouth","shapeKey":"mouth_o","sourceWidth":1920,)"
                            R"("sourceHeight":1080,"sourceX":800,"sourceY":460,"savedWidth":320,)"
                            R"("savedHeight":160},"updated":0.0})"));
    const Json exclamation = builtin_items(QStringLiteral("builtin_comic")).at(11);
    // By the same centring, 830 and 330 belong to a shape of 260 by 420.
    QCOMPARE(exclamation["metadata"]["sourceX"].get<int>(), 830);
    QCOMPARE(exclamation["metadata"]["sourceY"].get<int>(), 330);
}

void BuiltinShapesTest::every_key_draws_on_its_row_size()
{
    // Start from an empty cache so that the images below are drawn now and not left over from an
    // earlier test.
    clear_builtin_shape_cache();
    std::set<std::string> seen;
    for (const QString& kind : all_builtin_kinds()) {
        for (const Json& item : builtin_items(kind)) {
            const std::string key = item["shapeKey"].get<std::string>();
            // A key that occurs in several categories is drawn once and measured against the first
            // row that names it.
            if (!seen.insert(key).second)
                continue;
            const QImage image = render_builtin_shape(QString::fromStdString(key));
            QVERIFY2(!image.isNull(), key.c_str());
            QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(image.width(), item["width"].get<int>());
            QCOMPARE(image.height(), item["height"].get<int>());
            // The key is passed as the message because a bare failure inside the loop would not
            // tell which shape was at fault.
            QVERIFY2(opaque_count(image, image.rect()) > 200, key.c_str());
            // A transparent corner shows that the canvas starts out clear and the shape does not
            // cover it to the edge.
            QVERIFY2(image.pixelColor(0, 0).alpha() == 0, key.c_str());
        }
    }
    QCOMPARE(seen.size(), std::size_t(71));
}

void BuiltinShapesTest::mouth_interiors()
{
    // The closed mouth is a bare line: no lip or interior colour at all, just the outline pen.
    const QImage rest = draw_mouth(QStringLiteral("mouth_rest"));
    QCOMPARE(count_colour(rest, mouth_lips), 0);
    QCOMPARE(count_colour(rest, mouth_interior), 0);
    QVERIFY(near(at(rest, 160, 84), mouth_outline));
    // A curve left unfilled: nothing between it and its chord beyond the pen.
    QCOMPARE(opaque_count(rest, QRect(0, 0, 320, 74)), 0);
    // With the check above this leaves rows 74 to 89 as the place where the line may be drawn.
    QCOMPARE(opaque_count(rest, QRect(0, 90, 320, 70)), 0);

    // Pressed lips differ from the resting mouth: they are filled with lip colour but still show
    // no interior.
    const QImage pressed = draw_mouth(QStringLiteral("mouth_mbp"));
    QCOMPARE(count_colour(pressed, mouth_interior), 0);
    QVERIFY(count_colour(pressed, mouth_lips) > 1000);

    for (const char* key : {"mouth_ai", "mouth_e", "mouth_o", "mouth_uwq", "mouth_fv", "mouth_l", "mouth_th",
                            "mouth_chjsh", "mouth_r", "mouth_smile"}) {
        const QImage open = draw_mouth(QString::fromLatin1(key));
        QVERIFY2(count_colour(open, mouth_interior) > 300, key);
        QVERIFY2(count_colour(open, mouth_lips) > 300, key);
    }
}

void BuiltinShapesTest::face_eyes_and_mouths()
{
    // The two families have canvases of different size, 320 for emoji and 360 for expressions, so
    // each needs its own geometry.
    const Face emoji(320);
    const Face expression(360);

    const QImage wink = draw_face(QStringLiteral("emoji_wink"), true);
    // Twelve pixels above the eye line tells the two eyes apart: the open one still has ink there,
    // while the winking one shows the face's fill.
    QVERIFY(near(at(wink, emoji.left_eye(), emoji.eye_y() - 12), face_ink));  // open: tall
    QVERIFY(near(at(wink, emoji.right_eye(), emoji.eye_y()), face_ink));      // flat line
    QVERIFY(near(at(wink, emoji.right_eye(), emoji.eye_y() - 12), emoji_fill));
    QVERIFY(near(at(wink, emoji.cx(), emoji.mouth_y() + 20), face_ink)); // dark crescent

    const QImage love = draw_face(QStringLiteral("emoji_love"), true);
    QVERIFY(near(at(love, emoji.left_eye(), emoji.eye_y()), heart));
    QVERIFY(near(at(love, emoji.right_eye(), emoji.eye_y()), heart));
    QVERIFY(near(at(love, emoji.cx(), emoji.mouth_y() + 20), heart)); // smile filled with the eyes' brush

    // Both keys draw closed eyes, but on different canvases and fills, so geometry and fill colour
    // are chosen by the flag.
    for (const auto& [key, is_emoji] : {std::pair{"expression_blink", false}, std::pair{"emoji_sleep", true}}) {
        const QImage closed = draw_face(QString::fromLatin1(key), is_emoji);
        const Face face(is_emoji ? 320 : 360);
        const QColor fill = is_emoji ? emoji_fill : expression_fill;
        QVERIFY2(near(at(closed, face.left_eye(), face.eye_y() - 6), face_ink), key); // the arch's top
        QVERIFY2(near(at(closed, face.left_eye(), face.eye_y() + 4), fill), key);     // open below it
    }

    const QImage neutral = draw_face(QStringLiteral("expression_neutral"), false);
    // The neutral mouth is a flat line, probed at its middle and near its ends. The centre is x
    // 180, so ink is expected at 180 and 140 and plain fill at 124; ten pixels lower there is fill
    // again.
    QVERIFY(near(at(neutral, expression.cx(), expression.mouth_y() + 15), face_ink));
    QVERIFY(near(at(neutral, expression.cx() - 40, expression.mouth_y() + 15), face_ink));
    QVERIFY(near(at(neutral, expression.cx() - 56, expression.mouth_y() + 15), expression_fill));
    QVERIFY(near(at(neutral, expression.cx(), expression.mouth_y() + 25), expression_fill));

    const QImage cool = draw_face(QStringLiteral("emoji_cool"), true);
    QVERIFY(near(at(cool, emoji.left_eye(), emoji.eye_y()), sunglasses));
    QVERIFY(near(at(cool, emoji.right_eye() + 10, emoji.eye_y() + 10), sunglasses));
    // Ink at 15 and fill at 25 below the anchor means a thin mouth line, not a filled crescent
    // like the wink's.
    QVERIFY(near(at(cool, emoji.cx(), emoji.mouth_y() + 15), face_ink));
    QVERIFY(near(at(cool, emoji.cx(), emoji.mouth_y() + 25), emoji_fill));
}

void BuiltinShapesTest::balloon_tails_and_dashes()
{
    // The tail hangs between the body's bottom (228) and the canvas's bottom.
    const QRect left_half(0, 240, 210, 60);
    // The halves split the 420-pixel canvas at x 210 and start at row 240, 12 below the body, so
    // the outline of the body itself is not counted as tail.
    const QRect right_half(210, 240, 210, 60);
    const QImage right = draw_comic(QStringLiteral("comic_speech_right"));
    QVERIFY(opaque_count(right, right_half) > 500);
    QCOMPARE(opaque_count(right, left_half), 0);
    for (const char* key : {"comic_speech", "comic_speech_left"}) {
        const QImage left = draw_comic(QString::fromLatin1(key));
        QVERIFY2(opaque_count(left, left_half) > 500, key);
        QCOMPARE(opaque_count(left, right_half), 0);
    }

    // Along the top edge: gaps in the dashed outline, none in a solid one.
    const QImage whisper = draw_comic(QStringLiteral("comic_whisper_dashed"));
    const QImage square = draw_comic(QStringLiteral("comic_speech_square"));
    // Counts fully transparent pixels, not separate gaps, in columns 100 to 319 of one row. That
    // range keeps away from the sides of the balloon.
    auto gaps = [](const QImage& image, int y) {
        int count = 0;
        for (int x = 100; x < 320; ++x)
            count += image.pixelColor(x, y).alpha() == 0 ? 1 : 0;
        return count;
    };
    QVERIFY(gaps(whisper, 34) > 20); // above the fill, inside the 6-pixel pen
    QCOMPARE(gaps(square, 31), 0);
    // The dashed tail: gaps along its slanted left edge too.
    const QImage tail = whisper.copy(QRect(60, 252, 80, 40));
    QVERIFY(opaque_count(tail, tail.rect()) > 50);
}

void BuiltinShapesTest::sound_words_have_a_dark_rim()
{
    for (const char* key : {"comic_sound_bang", "comic_sound_boom", "comic_sound_wham", "comic_sound_pow"}) {
        const QImage word = draw_comic(QString::fromLatin1(key));
        // Both the fill and the rim have to be present in quantity, and the top ten rows must stay
        // clear so that the letters are not cut off at the edge.
        QVERIFY2(count_colour(word, sound_letters) > 2000, key);
        QVERIFY2(count_colour(word, comic_ink) > 1000, key);
        QVERIFY2(opaque_count(word, QRect(0, 0, word.width(), 10)) == 0, key);
    }
    QVERIFY(draw_comic(QStringLiteral("comic_sound_bang")) != draw_comic(QStringLiteral("comic_sound_boom")));
    // A sound key outside the catalogue says "FX!" on the default canvas.
    QCOMPARE(draw_comic(QStringLiteral("comic_sound_pow")).size(), QSize(420, 320));
    QCOMPARE(draw_comic(QStringLiteral("comic_sound_pow")), draw_comic(QStringLiteral("comic_sound_zap")));
}

void BuiltinShapesTest::unknown_keys()
{
    // The prefix decides what an unknown key gives. With comic_ it is a blank canvas of the
    // default size, which is not the same as a null image.
    const QImage comic = render_builtin_shape(QStringLiteral("comic_nothing_here"));
    QCOMPARE(comic.size(), QSize(420, 320));
    QCOMPARE(opaque_count(comic, comic.rect()), 0);

    // An unknown mouth key still draws an open mouth, with a tongue.
    const QImage mouth = render_builtin_shape(QStringLiteral("mouth_zz"));
    QVERIFY(count_colour(mouth, mouth_tongue) > 300);
    QVERIFY(count_colour(mouth, mouth_interior) > 300);

    // Unknown faces fall back to the neutral face of their own family.
    QCOMPARE(render_builtin_shape(QStringLiteral("expression_zz")),
             render_builtin_shape(QStringLiteral("expression_neutral")));
    QCOMPARE(render_builtin_shape(QStringLiteral("emoji_zz")), draw_face(QStringLiteral("emoji_neutral"), true));

    // Without a known prefix there is nothing to draw with, and the result is a null image.
    QVERIFY(render_builtin_shape(QStringLiteral("sticker_cat")).isNull());
    QVERIFY(render_builtin_shape(QString()).isNull());
}

void BuiltinShapesTest::missing_fonts_fall_back_to_installed_ones()
{
    const QStringList installed = QFontDatabase::families();
    for (const char* family : {"Arial Black", "Arial"}) {
        const QString chosen = installed_family(QString::fromLatin1(family));
        // Whatever this machine holds: an installed family whenever one of the stand-ins is.
        const bool any = installed.contains(QStringLiteral("DejaVu Sans"), Qt::CaseInsensitive)
                         || installed.contains(QStringLiteral("Liberation Sans"), Qt::CaseInsensitive);
        if (any)
            QVERIFY2(installed.contains(chosen, Qt::CaseInsensitive), qPrintable(chosen));
    }
    QCOMPARE(installed_family(QStringLiteral("No Such Face")), QStringLiteral("No Such Face"));
}

void BuiltinShapesTest::star_path_vertices()
{
    // Centre, outer radius, inner radius and number of points. The first vertex points straight
    // up: (100, 50 - 40) = (100, 10).
    const QPainterPath star = star_path(QPointF(100, 50), 40, 10, 5);
    QCOMPARE(star.elementCount(), 11); // ten vertices, closed back to the first
    QCOMPARE(QPointF(star.elementAt(0)), QPointF(100, 10));
    const QPointF second = star.elementAt(1);
    // Vertices alternate between the radii in steps of pi / 5, or 36 degrees. The second is at -54
    // degrees on the inner radius, about (105.88, 41.91).
    QVERIFY(std::abs(second.x() - (100 + 10 * std::cos(-M_PI / 2 + M_PI / 5))) < 1e-9);
    QVERIFY(std::abs(second.y() - (50 + 10 * std::sin(-M_PI / 2 + M_PI / 5))) < 1e-9);
    QCOMPARE(QPointF(star.elementAt(10)), QPointF(100, 10));
    // The last argument is the start angle; 0 puts the first vertex to the right of the centre
    // instead of above it.
    const QPointF turned = star_path(QPointF(0, 0), 10, 5, 4, 0).elementAt(0);
    QCOMPARE(turned, QPointF(10, 0));
}

void BuiltinShapesTest::cache_hands_out_copies_and_evicts_least_recent()
{
    clear_builtin_shape_cache();
    QImage first = render_builtin_shape(QStringLiteral("comic_heart"));
    // Drawn by a direct call, this is the reference that the cached image is compared with after
    // the copies have been painted over.
    const QImage pristine = draw_comic(QStringLiteral("comic_heart"));
    first.fill(Qt::red);
    QCOMPARE(render_builtin_shape(QStringLiteral("comic_heart")), pristine);
    // The same check again for a hit: this copy comes from the cache, and painting on it through
    // QPainter must not reach the cached pixels either.
    QImage second = render_builtin_shape(QStringLiteral("comic_heart"));
    {
        QPainter painter(&second);
        painter.fillRect(0, 0, 50, 50, Qt::blue);
    }
    QCOMPARE(render_builtin_shape(QStringLiteral("comic_heart")), pristine);

    // A hit hands out the cached pixels (the same data until written); a miss draws anew.
    clear_builtin_shape_cache();
    std::vector<QString> keys;
    for (const Json& item : all_builtin_items())
        keys.push_back(QString::fromStdString(item["shapeKey"].get<std::string>()));
    for (const QString& kind : comic_symbol_kinds()) {
        for (const Json& item : builtin_items(kind)) {
            const QString key = QString::fromStdString(item["shapeKey"].get<std::string>());
            // The keys must be distinct, since a repeated one would be a hit and push nothing out,
            // which would shift the count below.
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
    }
    // Guards the index keys[64] used below.
    QVERIFY(keys.size() >= 65);
    std::vector<qint64> drawn;
    // QImage copies share one cacheKey until one of them is written to, and a newly drawn image
    // gets another. Equal keys therefore mean a hit, different keys a new drawing.
    for (int i = 0; i < 65; ++i)
        drawn.push_back(render_builtin_shape(keys[i]).cacheKey());
    // 65 keys into a cache of 64 leaves keys[1] to keys[64]. The hits are checked before keys[0],
    // because drawing that one again puts it back and pushes out another entry.
    QCOMPARE(render_builtin_shape(keys[64]).cacheKey(), drawn[64]);
    QCOMPARE(render_builtin_shape(keys[1]).cacheKey(), drawn[1]);
    QVERIFY(render_builtin_shape(keys[0]).cacheKey() != drawn[0]); // the 65th key pushed it out

    // A key without a known prefix is not cached and does not push anything out.
    const qint64 still = render_builtin_shape(keys[2]).cacheKey();
    QVERIFY(render_builtin_shape(QStringLiteral("nothing")).isNull());
    QCOMPARE(render_builtin_shape(keys[2]).cacheKey(), still);
}

// The test class is declared in a .cpp file, so the moc output has to be included at the end of it
// for the Q_OBJECT members to be defined.
MORVANE_TEST_MAIN(BuiltinShapesTest)
#include "test_builtin_shapes.moc"
