/*
 * Checks the data side of a drawing project: a key set that counts its changes, a frame store that
 * holds image bytes in memory or fetches them from an archive on demand, and layer, group and text
 * records read from JSON and written back. The tests share no state; stores read from in-memory
 * fake archives whose open counter tells when a read happened. Qt Test calls a slot ending in
 * _data first, then runs the slot of the same name once per table row. Bad record input has three
 * outcomes: a default, a clamped value or an exception.
 */
#include <QGuiApplication>
#include <QTemporaryFile>
#include <QtTest>

#include <limits>
#include <stdexcept>

#include "core/project/keyframe_set.h"
#include "core/project/lazy_frame_store.h"
#include "core/project/records.h"
#include "core/util/errors.h"
#include "fake_archive.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

FrameKey key(int frame, const char* id)
{
    return FrameKey{frame, QString::fromLatin1(id)};
}

// The parse result is dereferenced without a check, so the text passed in must be well-formed
// JSON.
Json json(const char* text)
{
    return *parse_json(std::string_view(text));
}

} // namespace

class RecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The revision counts calls that changed the set, not the elements they touched: a call
    // without effect leaves it alone, and a bulk call adds one however many elements it moves.
    void keyframe_set_revisions()
    {
        KeyframeSet set{1, 2};
        QCOMPARE(set.revision(), 0u);
        set.add(2);
        QCOMPARE(set.revision(), 0u);
        set.add(3);
        QCOMPARE(set.revision(), 1u);
        set.discard(9);
        QCOMPARE(set.revision(), 1u);
        // Three new elements raise the revision by one, from 1 to 2; repeating two of them below
        // changes nothing.
        set.update({4, 5, 6});
        QCOMPARE(set.revision(), 2u);
        set.update({4, 5});
        QCOMPARE(set.revision(), 2u);
        // 1 is present and goes, 100 is absent and is ignored, which leaves 2 to 6 and counts as
        // one change.
        set.difference_update({1, 100});
        QCOMPARE(set.revision(), 3u);
        set.intersection_update({2, 3, 4, 5, 6, 7});
        QCOMPARE(set.revision(), 3u);
        // 2 is present and leaves, 8 is absent and enters, so two elements change in one revision
        // step.
        set.symmetric_difference_update(std::vector<int>{2, 8});
        QCOMPARE(set.sorted(), (std::vector<int>{3, 4, 5, 6, 8}));
        QCOMPARE(set.revision(), 4u);
        QCOMPARE(set.pop(), 3);
        QCOMPARE(set.revision(), 5u);
        // Unlike discard(), remove() throws for an absent element, and the failed call must not
        // count as a change.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, set.remove(42));
        QCOMPARE(set.revision(), 5u);
        // The second call finds an empty set, so the two together move the revision from 5 to 6.
        set.clear();
        set.clear();
        QCOMPARE(set.revision(), 6u);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, set.pop());
    }

    // Equality compares the members, while the identity tells one set object's contents from
    // another's even when they are equal.
    void keyframe_set_identity()
    {
        KeyframeSet a{1};
        KeyframeSet b = a;
        QVERIFY(a.identity() != b.identity());
        QVERIFY(a == b);
        const auto before = b.identity();
        // The revision is 0 before and after this assignment, so the new identity is the one sign
        // that the contents were replaced.
        b = KeyframeSet{1};
        QVERIFY(b.identity() != before);
        QCOMPARE(b.revision(), 0u);
    }

    // A key lives either in memory or among the archive entries, not in both. Memory has priority:
    // registering an entry for a key held in memory is dropped, and setting a value removes the
    // entry.
    void store_memory_wins_and_writes_drop_entries()
    {
        test::FakeArchives fake;
        fake.archives["/p.morvane2d"] = {{"frames/1/a.png", "archived"}, {"frames/2/a.png", "two"}};
        LazyFrameStore store(fake.source(QStringLiteral("/p.morvane2d")));
        store.set(key(1, "a"), "memory");
        store.register_archive_entry(key(1, "a"), QStringLiteral("frames/1/a.png"));
        QVERIFY(!store.archive_entries().contains(key(1, "a")));
        QCOMPARE(store.at(key(1, "a")), QByteArray("memory"));
        // The value came from memory, so the archive has not been touched yet.
        QCOMPARE(fake.opens, 0);

        store.register_archive_entry(key(2, "a"), QStringLiteral("frames/2/a.png"));
        QCOMPARE(store.at(key(2, "a")), QByteArray("two"));
        QCOMPARE(store.at(key(2, "a")), QByteArray("two"));
        QCOMPARE(fake.opens, 1); // opened once and kept
        // Reading through the archive does not move the bytes into memory; the entry stays and a
        // later read goes to the archive again.
        QVERIFY(store.memory().find(key(2, "a")) == nullptr);

        store.set(key(2, "a"), "new");
        QVERIFY(!store.archive_entries().contains(key(2, "a")));
        QCOMPARE(store.get(key(2, "a")), QByteArray("new"));
    }

    // Separates two kinds of failure: a key the store cannot supply, which a fallback value
    // covers, and a registered entry whose read fails, which must surface as an ArchiveError.
    void store_missing_keys_and_failed_reads()
    {
        test::FakeArchives fake;
        // The archive exists but is empty, so opening it works and looking up an entry fails.
        fake.archives["/p"] = {};
        LazyFrameStore store(fake.source(QStringLiteral("/p")));
        QVERIFY_THROWS_EXCEPTION(MissingFrameKeyError, store.at(key(0, "x")));
        QCOMPARE(store.get(key(0, "x"), "fallback"), QByteArray("fallback"));
        QVERIFY_THROWS_EXCEPTION(MissingFrameKeyError, store.remove(key(0, "x")));

        // A registered entry that the archive lacks: the error reaches get() and pop().
        store.register_archive_entry(key(3, "x"), QStringLiteral("frames/3/x.png"));
        QVERIFY_THROWS_EXCEPTION(ArchiveError, store.get(key(3, "x")));
        QVERIFY_THROWS_EXCEPTION(ArchiveError, store.pop(key(3, "x")));
        QVERIFY(store.contains(key(3, "x")));
        // Removal by key needs no bytes, so it succeeds for an entry that cannot be read.
        QVERIFY(store.remove_if_present(key(3, "x")));
        QVERIFY(!store.contains(key(3, "x")));
        // The failed get() and the failed pop() used the same opened archive.
        QCOMPARE(fake.opens, 1);

        // Registered while the store has no archive: a missing key.
        LazyFrameStore detached;
        detached.register_archive_entry(key(1, "y"), QStringLiteral("frames/1/y.png"));
        // With no archive to ask, the entry counts as a missing key rather than a read error,
        // which is why the fallback applies in the next check.
        QVERIFY_THROWS_EXCEPTION(MissingFrameKeyError, detached.at(key(1, "y")));
        QCOMPARE(detached.get(key(1, "y"), "d"), QByteArray("d"));
        // A pop whose read fails leaves the store as it was, a missing key included.
        QCOMPARE(detached.pop(key(1, "y"), "d"), QByteArray("d"));
        QVERIFY(detached.contains(key(1, "y")));
    }

    // Keys come out with the memory values first, in the order they were set, and then the archive
    // entries in the order they were registered.
    void store_iteration_order()
    {
        test::FakeArchives fake;
        LazyFrameStore store(fake.source(QStringLiteral("/p")));
        store.set(key(0, "B"), "b");
        store.set(key(0, "A"), "a");
        store.register_archive_entry(key(0, "A"), QStringLiteral("frames/0/A.png"));
        store.register_archive_entry(key(0, "C"), QStringLiteral("frames/0/C.png"));
        // An archive entry registered before the key moved to memory.
        LazyFrameStore other(fake.source(QStringLiteral("/p")));
        other.register_archive_entry(key(0, "A"), QStringLiteral("frames/0/A.png"));
        other.register_archive_entry(key(0, "C"), QStringLiteral("frames/0/C.png"));
        other.set(key(0, "B"), "b");
        // Comparing layer ids is enough here because the keys in this test share frame 0.
        const auto ids = [](const std::vector<FrameKey>& keys) {
            QStringList out;
            for (const FrameKey& k : keys)
                out << k.layer_id;
            return out;
        };
        QCOMPARE(ids(store.keys()), (QStringList{"B", "A", "C"}));
        // A was set and then registered as well, but it counts once.
        QCOMPARE(store.size(), std::size_t(3));
        QCOMPARE(ids(other.keys()), (QStringList{"B", "A", "C"}));
        // Replacing a memory value keeps its place.
        store.set(key(0, "B"), "b2");
        QCOMPARE(ids(store.keys()), (QStringList{"B", "A", "C"}));
    }

    // items() and values() need the archive as soon as one key is backed by it; a store held fully
    // in memory works even when its path does not exist.
    void store_items_need_a_readable_archive()
    {
        test::FakeArchives fake;
        LazyFrameStore all_in_memory(fake.source(QStringLiteral("/missing/file.morvane2d")));
        all_in_memory.set(key(1, "a"), "one");
        QCOMPARE(all_in_memory.items().size(), std::size_t(1));

        LazyFrameStore backed(fake.source(QStringLiteral("/missing/file.morvane2d")));
        backed.set(key(1, "a"), "one");
        backed.register_archive_entry(key(2, "a"), QStringLiteral("frames/2/a.png"));
        // The exception is caught by hand because its message is checked too; QFAIL covers the
        // case where nothing is thrown.
        try {
            backed.items();
            QFAIL("items() read a missing archive");
        } catch (const MissingFrameDataError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Archive-backed frame source is unavailable: /missing/file.morvane2d"));
        }
        // Entries handed to the constructor without a source give the other message, since there
        // is no path to name.
        LazyFrameStore no_path(nullptr, [] {
            InsertionOrderedMap<FrameKey, QString> entries;
            entries.set(FrameKey{2, "a"}, QStringLiteral("frames/2/a.png"));
            return entries;
        }());
        try {
            no_path.items();
            QFAIL("items() without an archive path");
        } catch (const MissingFrameDataError& error) {
            QCOMPARE(error.message(), QStringLiteral("Archive-backed frame data has no source project path"));
        }

        // With an existing file the archive is opened once for all remaining entries.
        QTemporaryFile file;
        // QTemporaryFile has no file name until it is opened, so this must come before fileName()
        // is used. The file on disk makes the path exist, while the contents come from the fake.
        QVERIFY(file.open());
        fake.archives[file.fileName()] = {{"frames/2/a.png", "two"}, {"frames/3/a.png", "three"}};
        LazyFrameStore real(fake.source(file.fileName()));
        real.set(key(1, "a"), "one");
        real.register_archive_entry(key(2, "a"), QStringLiteral("frames/2/a.png"));
        real.register_archive_entry(key(3, "a"), QStringLiteral("frames/3/a.png"));
        const auto values = real.values();
        QCOMPARE(values, (std::vector<QByteArray>{"one", "two", "three"}));
        QCOMPARE(fake.opens, 1);
    }

    // A snapshot carries the memory values, the archive entries and the archive path, so a store
    // rebuilt from it has the same size and gives an equal snapshot.
    void store_snapshots_share_buffers()
    {
        test::FakeArchives fake;
        LazyFrameStore store(fake.source(QStringLiteral("/p")));
        QByteArray big(1 << 20, 'x');
        store.set(key(1, "a"), big);
        store.register_archive_entry(key(2, "a"), QStringLiteral("frames/2/a.png"));
        const FrameStoreSnapshot snap = store.snapshot();
        QCOMPARE(snap.memory.find(key(1, "a"))->constData(), big.constData());
        QVERIFY(snap == store.snapshot());

        const LazyFrameStore rebuilt = LazyFrameStore::from_snapshot(snap);
        QCOMPARE(rebuilt.archive_path(), QStringLiteral("/p"));
        QCOMPARE(rebuilt.size(), std::size_t(2));
        QVERIFY(rebuilt.snapshot() == snap);

        // The snapshot must keep the old bytes when the store changes: it differs now and matches
        // again once equal content is set below.
        store.set(key(1, "a"), "changed");
        QVERIFY(!(snap == store.snapshot()));
        // Equal content in different buffers still compares equal.
        store.set(key(1, "a"), QByteArray(1 << 20, 'x'));
        QVERIFY(snap == store.snapshot());

        InsertionOrderedMap<FrameKey, QString> entries;
        entries.set(key(5, "a"), QStringLiteral("frames/5/a.png"));
        entries.set(key(6, "a"), QStringLiteral("frames/6/a.png"));
        // Rebinding replaces everything: the value in memory and the old entry are gone, and the
        // size of 2 comes from frames 5 and 6 alone.
        store.rebind_archive(fake.source(QStringLiteral("/q")), entries);
        QVERIFY(store.memory().empty());
        QCOMPARE(store.size(), std::size_t(2));
        QCOMPARE(store.archive_path(), QStringLiteral("/q"));
    }

    // Expected values are the exact compact JSON written back, so the rows also pin the order of
    // the keys and the way numbers are printed.
    void text_data_reading_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray defaults = R"({"text":"Text","x":160.0,"y":160.0,"boxWidth":720.0,"boxHeight":240.0,)"
                                    R"("fontFamily":"Arial","fontSize":72.0,"letterSpacing":0.0,"lineSpacing":1.0,)"
                                    R"("opacity":1.0,"alignment":"Left","rotation":0.0,"scaleX":1.0,"scaleY":1.0,)"
                                    "\"color\":\"#202020\"}";
        QTest::newRow("not an object") << QByteArray("[1]") << defaults;
        QTest::newRow("empty object") << QByteArray("{}") << defaults;
        // Values are first converted and then limited: the text "5000" becomes 5000 and is cut to
        // 2000, boxWidth 3 rises to 24, lineSpacing 0.1 to 0.25, and scaleX 500 falls to 100. The
        // number 12 becomes text, while an empty font name and an unknown colour give their
        // defaults.
        QTest::newRow("clamped and sanitised")
            << QByteArray(R"({"alignment":"center","boxWidth":3,"lineSpacing":0.1,"scaleX":500,"color":"nope",)"
                          R"("fontFamily":"","fontSize":"5000","x":1e9,"y":"-12.5","opacity":-1,"text":12})")
            << QByteArray(R"({"text":"12","x":100000.0,"y":-12.5,"boxWidth":24.0,"boxHeight":240.0,)"
                          R"("fontFamily":"Arial","fontSize":2000.0,"letterSpacing":0.0,"lineSpacing":0.25,)"
                          R"("opacity":0.0,"alignment":"Center","rotation":0.0,"scaleX":100.0,"scaleY":1.0,)"
                          "\"color\":\"#202020\"}");
        // The spelling "centre" is not recognised and falls back to Left. A colour is stored in
        // upper case, true counts as 1.0, and the unknown key alignment2 is absent from the
        // output.
        QTest::newRow("british spelling and colours")
            << QByteArray("{\"alignment\":\"centre\",\"color\":\"#abcdef\",\"letterSpacing\":true,\"alignment2\":1}")
            << QByteArray(R"({"text":"Text","x":160.0,"y":160.0,"boxWidth":720.0,"boxHeight":240.0,)"
                          R"("fontFamily":"Arial","fontSize":72.0,"letterSpacing":1.0,"lineSpacing":1.0,)"
                          R"("opacity":1.0,"alignment":"Left","rotation":0.0,"scaleX":1.0,"scaleY":1.0,)"
                          "\"color\":\"#ABCDEF\"}");
        // Alignment is matched without regard to case. The replacement edits a copy because it
        // works in place.
        QTest::newRow("upper-case right") << QByteArray(R"({"alignment":"RIGHT"})")
                                          << QByteArray(defaults).replace("\"Left\"", "\"Right\"");
        // Numeric text whose value is not finite is no usable number: the defaults apply.
        QTest::newRow("non-finite numeric text")
            << QByteArray(R"({"fontSize":"inf","opacity":" NaN ","scaleX":"1e999","boxWidth":"-Infinity",)"
                          R"("x":"+inf","letterSpacing":"-1e400"})")
            << defaults;
        // Text data is read back by undo and redo too: a value that holds no number defaults
        // instead of refusing the layer, and the neighbouring fields still clamp.
        QTest::newRow("values that hold no number")
            << QByteArray(R"({"fontSize":{},"opacity":"abc","scaleX":[2],"scaleY":0.001,"x":null,"rotation":"9x"})")
            << QByteArray(defaults).replace("\"scaleY\":1.0", "\"scaleY\":0.02");
    }
    void text_data_reading()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const TextData read = TextData::from_json(*parse_json(input));
        QCOMPARE(QByteArray::fromStdString(dump_compact_ascii(read.to_json())), expected);
        // Reading the written form must give the same data again, so conversion and clamping may
        // not drift over repeated saves.
        QCOMPARE(TextData::from_json(read.to_json()), read);
    }

    void numeric_fields_that_hold_no_number_fail_data()
    {
        QTest::addColumn<QByteArray>("layer");
        QTest::newRow("opacity text") << QByteArray(R"({"opacity":"abc"})");
        QTest::newRow("strength list") << QByteArray(R"({"filterStrength":[1]})");
        QTest::newRow("not an object") << QByteArray(R"("layer")");
    }
    // Layer fields are stricter than text data: a value that cannot be turned into a number
    // refuses the whole layer, as does JSON that is not an object.
    void numeric_fields_that_hold_no_number_fail()
    {
        QFETCH(QByteArray, layer);
        QVERIFY_THROWS_EXCEPTION(ConversionError, Layer::from_json(*parse_json(layer)));
    }

    void layer_reading()
    {
        // A broken value inside textData takes its own default and does not refuse the layer that
        // holds it.
        const Layer unreadable_text = Layer::from_json(json(R"({"layerType":"text","textData":{"fontSize":{}}})"));
        QCOMPARE(unreadable_text.text_data.font_size, TextData{}.font_size);

        // The layer type ignores case. Fields that are absent take the defaults checked below, and
        // a fresh id with the layer_ prefix is made.
        const Layer text = Layer::from_json(json(R"({"layerType":"TEXT"})"));
        QVERIFY(text.is_text());
        QCOMPARE(text.name, QStringLiteral("Drawing"));
        QVERIFY(text.id.startsWith(QStringLiteral("layer_")));
        QCOMPARE(text.blend_mode, QStringLiteral("Normal"));
        QCOMPARE(text.filter_name, QStringLiteral("None"));
        QCOMPARE(text.filter_strength, 0.5);
        QCOMPARE(text.filter_color, QStringLiteral("#F3B43F"));

        const Layer odd = Layer::from_json(json(
            R"({"id":"../../evil","name":"","blendMode":"Darken","opacity":1.7,"filterName":"Glow","visible":0,)"
            R"("locked":"yes","groupId":"g 1","filterColor":"red","colorAdjustments":{"gamma":"x","invert":true},)"
            R"("alphaLocked":[],"reference":{"a":1}})"));
        // An id with path characters is replaced by a newly made valid one, whereas the bad
        // groupId further down becomes empty, so the layer belongs to no group.
        QVERIFY(odd.id.startsWith(QStringLiteral("layer_")));
        QVERIFY(is_valid_record_id(odd.id));
        QCOMPARE(odd.name, QStringLiteral("Drawing"));
        QCOMPARE(odd.blend_mode, QStringLiteral("Normal"));
        QCOMPARE(odd.opacity, 1.0);
        QCOMPARE(odd.filter_name, QStringLiteral("Glow"));
        // Flags accept values of other types: 0 and an empty list are false, a non-empty text and
        // a non-empty object are true.
        QVERIFY(!odd.visible);
        QVERIFY(odd.locked);
        QVERIFY(!odd.alpha_locked);
        QVERIFY(odd.reference);
        QCOMPARE(odd.group_id, QString());
        QCOMPARE(odd.filter_color, QStringLiteral("#FF0000"));
        QCOMPARE(odd.color_adjustments, ColorAdjustments{}); // an unreadable value gives the identity

        // A number too large for a double is no finite number: the default applies.
        Json huge_json = Json::object();
        // JSON text has no notation for infinity or NaN, so the values are put into the object
        // directly.
        huge_json["filterStrength"] = std::numeric_limits<double>::infinity();
        huge_json["opacity"] = std::numeric_limits<double>::quiet_NaN();
        const Layer huge = Layer::from_json(huge_json);
        QCOMPARE(huge.opacity, 1.0);
        QCOMPARE(huge.filter_strength, 0.5);
    }

    void record_round_trips()
    {
        Layer layer = Layer::from_json(json(
            R"({"id":"layer_abc123","name":"Ink","visible":false,"opacity":0.25,"locked":true,"reference":true,)"
            R"("alphaLocked":true,"groupId":"group_1","layerType":"text","blendMode":"Overlay","filterName":"Noise",)"
            "\"filterStrength\":0.75,\"filterColor\":\"#102030\",\"textData\":{\"text\":\"Hi\",\"alignment\":\"Right\"},"
            R"("colorAdjustments":{"contrast":0.5}})"));
        layer.touch();
        Layer back = Layer::from_json(layer.to_json());
        // The revision is not part of the JSON, so a layer read back starts at 0. It is copied
        // over by hand before the records are compared as a whole.
        QCOMPARE(back.revision, 0);
        back.revision = layer.revision;
        QCOMPARE(back, layer);
        // The first 60 characters are enough to pin the order of the leading keys.
        QCOMPARE(QString::fromStdString(dump_compact_ascii(layer.to_json())).left(60),
                 QStringLiteral(R"({"id":"layer_abc123","name":"Ink","visible":false,"opacity":0.25,)").left(60));

        // A list is accepted for a group and gives the defaults with a new id, where a layer that
        // is not an object throws.
        const LayerGroup from_list = LayerGroup::from_json(json("[1,2]"));
        QCOMPARE(from_list.name, QStringLiteral("Group"));
        QVERIFY(from_list.id.startsWith(QStringLiteral("group_")));
        LayerGroup group = LayerGroup::from_json(json(R"({"id":"group_x","name":"G","opacity":"0.5","collapsed":1})"));
        // Numeric text is written back as a number, 1 as true, and the absent flags with their
        // defaults: visible is true and locked is false.
        QCOMPARE(QByteArray::fromStdString(dump_compact_ascii(group.to_json())),
                 QByteArray(R"({"id":"group_x","name":"G","visible":true,"opacity":0.5,"locked":false,"collapsed":true})"));
        group.touch();
        LayerGroup group_back = LayerGroup::from_json(group.to_json());
        QCOMPARE(group_back.revision, 0);
        group_back.revision = group.revision;
        QCOMPARE(group_back, group);
    }

    // A valid id has 1 to 64 characters, which in these rows are ASCII letters, digits, dashes and
    // underscores.
    void record_ids_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("made by new_id") << QStringLiteral("layer_0123456789ab") << true;
        QTest::newRow("dashes") << QStringLiteral("a-b_C9") << true;
        QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << true;
        QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("path") << QStringLiteral("a/b") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("blank") << QStringLiteral("a b") << false;
        QTest::newRow("non-ascii") << QStringLiteral("é") << false;
        // A regular expression ending in a plain dollar sign can also match before a final
        // newline, so this row guards against such a check.
        QTest::newRow("newline at end") << QStringLiteral("abc\n") << false;
    }
    void record_ids()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(is_valid_record_id(id), valid);
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included after it; without that the meta-object would be missing at link time.
MORVANE_TEST_MAIN(RecordsTest)
#include "test_records.moc"
