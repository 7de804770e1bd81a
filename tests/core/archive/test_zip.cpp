#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>
#include <zlib.h>

#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "core/archive/safe_file.h"
#include "core/archive/zip_archive.h"
#include "core/archive/zip_fields.h"
#include "core/util/errors.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

QByteArray noise(int size, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data)
        c = static_cast<char>(gen() >> 24);
    return data;
}

QByteArray compressible(int size)
{
    QByteArray data;
    while (data.size() < size)
        data += "frame data frame data 0123456789 ";
    return data.left(size);
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

zip_uint64_t compressed_size(const QString& archive, const char* name)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat(z, name, 0, &st);
    zip_discard(z);
    return st.comp_size;
}

std::uint32_t crc_of(const QByteArray& data)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// What other readers make of an archive: Python's zipfile (every entry's CRC, then the names)
// and, where it is installed, Info-ZIP's unzip -t. Empty when both accept it.
QString other_readers_refuse(const QString& file, QStringList* names = nullptr)
{
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys,zipfile\n"
                                                            "z=zipfile.ZipFile(sys.argv[1])\n"
                                                            "bad=z.testzip()\n"
                                                            "assert bad is None, bad\n"
                                                            "print('\\n'.join(z.namelist()))\n"),
                                             file});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return QStringLiteral("zipfile: ") + QString::fromUtf8(python.readAllStandardError());
    if (names)
        *names = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        return {};
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tqq"), file});
    if (!unzip.waitForFinished(120000) || unzip.exitCode() != 0)
        return QStringLiteral("unzip: ") + QString::fromUtf8(unzip.readAllStandardOutput() + unzip.readAllStandardError());
    return {};
}

} // namespace

class ZipTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(_dir.isValid()); }
    void write_and_read_back();
    void incompressible_entries_are_stored_deflate();
    void raw_copy_keeps_stored_bytes();
    void read_refuses_oversized_and_missing();
    void damaged_entry_is_found();
    void damage_of_every_kind_is_found_data();
    void damage_of_every_kind_is_found();
    void copies_in_runs_keep_every_entry();
    void padding_does_not_build_up_over_saves();
    void copied_names_are_flagged_utf8();
    void copies_at_every_alignment_read_back_data();
    void copies_at_every_alignment_read_back();
    void header_fields_refuse_values_they_cannot_hold();
    void zip64_forms_are_read_everywhere();
    void many_entries_take_the_64_bit_directory();
    void not_an_archive();
    void temporary_name_shape();
    void exclusive_creation_never_follows_links();
    void backup_keeps_previous_version();
    void replace_is_atomic_rename();

private:
    QString path(const QString& name) const { return _dir.filePath(name); }
    QTemporaryDir _dir;
};

void ZipTest::write_and_read_back()
{
    const QString file = path(QStringLiteral("a.zip"));
    const QByteArray json = compressible(5000);
    const QByteArray png = noise(20000, 7);
    {
        ZipWriter writer(file, 3);
        writer.add(QStringLiteral("project.json"), json);
        writer.add(QStringLiteral("frames/12/layer_0123456789ab.png"), png);
        writer.add(QStringLiteral("empty"), QByteArray());
        writer.close();
    }
    ZipReader reader(file);
    QCOMPARE(reader.entry_names(), (QStringList{QStringLiteral("project.json"),
                                                QStringLiteral("frames/12/layer_0123456789ab.png"),
                                                QStringLiteral("empty")}));
    QCOMPARE(reader.read(QStringLiteral("project.json"), 1 << 20), json);
    QCOMPARE(reader.read(QStringLiteral("frames/12/layer_0123456789ab.png"), 1 << 20), png);
    QCOMPARE(reader.read(QStringLiteral("empty"), 0), QByteArray());
    QCOMPARE(reader.uncompressed_size(QStringLiteral("project.json")), std::optional<std::uint64_t>(5000));
    QVERIFY(compressed_size(file, "project.json") < 1000); // deflated
    QVERIFY(!reader.first_damaged_entry());
}

// Stored-block deflate at the sizes where blocks split: other readers take it, with the right
// CRC, and first_damaged_entry checks it on several threads as on one.
void ZipTest::incompressible_entries_are_stored_deflate()
{
    const QString file = path(QStringLiteral("stored.zip"));
    const QList<qsizetype> sizes{0, 1, 65535, 65536, 65537, 300000};
    {
        ZipWriter writer(file, 3);
        for (const qsizetype size : sizes) {
            const QByteArray data = noise(static_cast<int>(size), static_cast<int>(size) + 1);
            const auto crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
            writer.add_incompressible(QStringLiteral("e%1").arg(size), data, crc);
        }
        writer.close();
    }
    ZipReader reader(file);
    for (const qsizetype size : sizes) {
        QCOMPARE(reader.read(QStringLiteral("e%1").arg(size), 1 << 20), noise(static_cast<int>(size), static_cast<int>(size) + 1));
        // Stored blocks as large as the writer reads at a time: well under 0.1 % added.
        const auto stored = compressed_size(file, QStringLiteral("e%1").arg(size).toUtf8().constData());
        QVERIFY2(stored <= static_cast<zip_uint64_t>(size + size / 1000 + 16), qPrintable(QString::number(stored)));
    }
    QVERIFY(!reader.first_damaged_entry(1));
    QVERIFY(!reader.first_damaged_entry(4));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys,zipfile\n"
                                                            "z=zipfile.ZipFile(sys.argv[1])\n"
                                                            "assert z.testzip() is None\n"
                                                            "print(sum(i.compress_type==8 for i in z.infolist()))\n"),
                                             file});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray::number(sizes.size()));
}

void ZipTest::raw_copy_keeps_stored_bytes()
{
    const QString first = path(QStringLiteral("first.zip"));
    const QString second = path(QStringLiteral("second.zip"));
    const QByteArray data = compressible(300000) + noise(3000, 3);
    {
        ZipWriter writer(first, 3);
        writer.add(QStringLiteral("frames/1/a.png"), data);
        writer.close();
    }
    {
        ZipReader source(first);
        ZipWriter writer(second, 3);
        writer.add(QStringLiteral("project.json"), QByteArray("{}"));
        writer.copy_raw(source, QStringLiteral("frames/1/a.png"), QStringLiteral("frames/2/a.png"));
        writer.close();
    }
    ZipReader copy(second);
    QCOMPARE(copy.read(QStringLiteral("frames/2/a.png"), 1 << 20), data);
    QCOMPARE(compressed_size(second, "frames/2/a.png"), compressed_size(first, "frames/1/a.png"));
    QVERIFY(!copy.first_damaged_entry());
}

void ZipTest::read_refuses_oversized_and_missing()
{
    const QString file = path(QStringLiteral("b.zip"));
    {
        ZipWriter writer(file, 3);
        writer.add(QStringLiteral("big"), compressible(100000));
        writer.close();
    }
    ZipReader reader(file);
    QVERIFY_THROWS_EXCEPTION(ArchiveError, reader.read(QStringLiteral("big"), 99999));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, reader.read(QStringLiteral("absent"), 1 << 20));
    QVERIFY(!reader.uncompressed_size(QStringLiteral("absent")));
    // An entry that is there but more than the reader takes cannot be read back, as a damaged
    // one; an entry that is not there is no damage.
    QVERIFY_THROWS_EXCEPTION(DamagedEntryError, reader.read(QStringLiteral("big"), 99999));
    try {
        (void)reader.read(QStringLiteral("absent"), 1 << 20);
        QFAIL("an absent entry was read");
    } catch (const DamagedEntryError&) {
        QFAIL("an absent entry counts as damaged");
    } catch (const ArchiveError&) {
    }
}

void ZipTest::damaged_entry_is_found()
{
    const QString file = path(QStringLiteral("c.zip"));
    const QByteArray payload = noise(4000, 11); // incompressible: stored bytes are the payload
    {
        ZipWriter writer(file, 3);
        writer.add(QStringLiteral("good"), compressible(1000));
        writer.add(QStringLiteral("bad"), payload);
        writer.close();
    }
    QByteArray bytes = file_bytes(file);
    const qsizetype at = bytes.indexOf(payload.mid(2000, 64));
    QVERIFY(at > 0);
    bytes[at + 10] = static_cast<char>(bytes[at + 10] ^ 0x5a);
    write_file(file, bytes);
    ZipReader reader(file);
    QCOMPARE(reader.first_damaged_entry(), std::optional<QString>(QStringLiteral("bad")));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, reader.read(QStringLiteral("bad"), 1 << 20));
    QVERIFY_THROWS_EXCEPTION(DamagedEntryError, reader.read(QStringLiteral("bad"), 1 << 20));
    QCOMPARE(reader.read(QStringLiteral("good"), 1 << 20), compressible(1000));
}

enum class Damage { DeflatedData, StoredBlockData, DeclaredSize, DeclaredCrc, CutShort };
Q_DECLARE_METATYPE(Damage)

void ZipTest::damage_of_every_kind_is_found_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("a byte of deflated data") << Damage::DeflatedData;
    QTest::newRow("a byte of stored blocks") << Damage::StoredBlockData;
    QTest::newRow("size declared one larger") << Damage::DeclaredSize;
    QTest::newRow("CRC declared otherwise") << Damage::DeclaredCrc;
    QTest::newRow("compressed size cut short") << Damage::CutShort;
}

// Damage that the directory and local header agree about (so the archive opens) is found by the
// read-back check, on one thread and on several, and the sound entries around it stay sound.
void ZipTest::damage_of_every_kind_is_found()
{
    QFETCH(Damage, damage);
    const QString file = path(QStringLiteral("damaged.zip"));
    const QByteArray text = compressible(300000);
    const QByteArray blocks = noise(200000, 5);
    const bool deflated = damage != Damage::StoredBlockData;
    {
        ZipWriter writer(file, 3);
        writer.add(QStringLiteral("before"), compressible(2000));
        if (deflated)
            writer.add(QStringLiteral("victim"), text);
        else
            writer.add_incompressible(QStringLiteral("victim"), blocks, crc_of(blocks));
        writer.add_incompressible(QStringLiteral("after"), noise(100, 1), crc_of(noise(100, 1)));
        writer.close();
    }
    QByteArray bytes = file_bytes(file);
    const qsizetype local = bytes.indexOf("victim") - 30;
    const qsizetype central = bytes.indexOf("victim", local + 36) - 46;
    QVERIFY(local >= 0 && central > local);
    const auto patch32 = [&](qsizetype at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const auto field32 = [&](qsizetype at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    const qsizetype data = local + 30 + 6 + static_cast<unsigned char>(bytes[local + 28]);
    switch (damage) {
    case Damage::DeflatedData:
    case Damage::StoredBlockData: {
        const qsizetype middle = data + static_cast<qsizetype>(field32(local + 18) / 2);
        bytes[middle] = static_cast<char>(bytes[middle] ^ 0x24);
        break;
    }
    case Damage::DeclaredSize:
        patch32(local + 22, field32(local + 22) + 1);
        patch32(central + 24, field32(central + 24) + 1);
        break;
    case Damage::DeclaredCrc:
        patch32(local + 14, field32(local + 14) ^ 0x100);
        patch32(central + 16, field32(central + 16) ^ 0x100);
        break;
    case Damage::CutShort:
        patch32(local + 18, field32(local + 18) - 1);
        patch32(central + 20, field32(central + 20) - 1);
        break;
    }
    write_file(file, bytes);
    ZipReader reader(file);
    for (const int threads : {1, 3}) {
        QCOMPARE(reader.first_damaged_entry(threads), std::optional<QString>(QStringLiteral("victim")));
    }
    QVERIFY_THROWS_EXCEPTION(ArchiveError, reader.read(QStringLiteral("victim"), 1 << 20));
    QVERIFY_THROWS_EXCEPTION(DamagedEntryError, reader.read(QStringLiteral("victim"), 1 << 20));
    QCOMPARE(reader.read(QStringLiteral("after"), 1 << 20), noise(100, 1));
}

namespace {

struct Written {
    QString name;
    QByteArray data;
};

// Copies `from` into `to`: the named entries in the given order, each as (source name, name in
// the copy); an empty source name stands for new data held in memory.
void copy_archive(const QString& from, const QString& to, const QList<QPair<QString, Written>>& plan,
                  std::uint64_t zip64_from = 0xFFFFFFFFu)
{
    ZipReader source(from);
    ZipWriter writer(to, 3, zip64_from);
    for (const auto& [source_name, entry] : plan) {
        if (source_name.isEmpty())
            writer.add_incompressible(entry.name, entry.data, crc_of(entry.data));
        else
            writer.copy_raw(source, source_name, entry.name);
    }
    writer.close();
}

} // namespace

// Entries copied from where they lie one after another go over in runs, their headers with them;
// entries in a new order, renamed, left out or replaced in the middle break the runs. Every
// entry reads back as it was, over generations of copies of copies, and the files do not grow.
void ZipTest::copies_in_runs_keep_every_entry()
{
    const QString first = path(QStringLiteral("gen0.zip"));
    QList<Written> originals;
    for (int i = 0; i < 7; ++i) // above and below the size from which copies are aligned
        originals.append({QStringLiteral("frames/%1/layer.png").arg(i), noise(i % 3 == 2 ? 300 : 70000 + 9000 * i, 100 + i)});
    {
        ZipWriter writer(first, 3);
        writer.add(QStringLiteral("project.json"), compressible(3000));
        for (const Written& w : originals)
            writer.add_incompressible(w.name, w.data, crc_of(w.data));
        writer.add(QStringLiteral("notes.txt"), compressible(90000)); // deflated for real
        writer.close();
    }
    QString previous = first;
    qint64 second_size = 0;
    for (int generation = 1; generation <= 4; ++generation) {
        const QString next = path(QStringLiteral("gen%1.zip").arg(generation));
        const QByteArray changed = noise(80000, 1000 + generation);
        const auto same = [&](int i) { return qMakePair(originals[i].name, originals[i]); };
        QList<QPair<QString, Written>> plan{{QString(), {QStringLiteral("project.json"), compressible(3000 + generation)}},
                                            same(0), same(1), {QString(), {originals[2].name, changed}}, same(5), same(3),
                                            same(4)};
        // The last drawing under a new name, the notes behind it as they lay behind it before.
        const QString moved = generation == 1 ? originals[6].name : QStringLiteral("frames/moved%1.png").arg(generation - 1);
        plan.append({moved, {QStringLiteral("frames/moved%1.png").arg(generation), originals[6].data}});
        plan.append({QStringLiteral("notes.txt"), {QStringLiteral("notes.txt"), compressible(90000)}});
        copy_archive(previous, next, plan);

        ZipReader copy(next);
        QStringList expected_names;
        for (const auto& [source_name, entry] : plan)
            expected_names.append(entry.name);
        QCOMPARE(copy.entry_names(), expected_names);
        for (const auto& [source_name, entry] : plan)
            QCOMPARE(copy.read(entry.name, 1 << 20), entry.data);
        QVERIFY(!copy.first_damaged_entry(1));
        QVERIFY(!copy.first_damaged_entry(4));
        for (const auto& [source_name, entry] : plan)
            if (!source_name.isEmpty())
                QCOMPARE(compressed_size(next, entry.name.toUtf8().constData()),
                         compressed_size(previous, source_name.toUtf8().constData()));
        QStringList names;
        const QString refused = other_readers_refuse(next, &names);
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        QCOMPARE(names, expected_names);
        if (generation == 2)
            second_size = QFileInfo(next).size();
        if (generation == 4) // alignment pads headers it writes, never those it copies on
            QVERIFY2(QFileInfo(next).size() - second_size < 8 * 4100, qPrintable(QString::number(QFileInfo(next).size() - second_size)));
        previous = next;
    }
}

// As saves go: each generation one drawing is new and goes first, the others are copied on in
// the order they lay. The headers padded for one generation's copies are not carried into the
// next, so the file keeps its size.
void ZipTest::padding_does_not_build_up_over_saves()
{
    QList<Written> order;
    for (int i = 0; i < 12; ++i)
        order.append({QStringLiteral("frames/%1/layer.png").arg(i), noise(90000 + 517 * i, 500 + i)});
    QString previous = path(QStringLiteral("save0.zip"));
    {
        ZipWriter writer(previous, 3);
        for (const Written& w : order)
            writer.add_incompressible(w.name, w.data, crc_of(w.data));
        writer.close();
    }
    QList<qint64> sizes;
    for (int generation = 1; generation <= 8; ++generation) {
        const int edited = (generation * 5) % order.size();
        Written changed = order.takeAt(edited);
        changed.data = noise(changed.data.size(), 900 + generation); // same size: only padding can grow
        QList<QPair<QString, Written>> plan{{QString(), changed}};
        for (const Written& w : order)
            plan.append({w.name, w});
        order.prepend(changed);
        const QString next = path(QStringLiteral("save%1.zip").arg(generation));
        copy_archive(previous, next, plan);
        sizes.append(QFileInfo(next).size());
        previous = next;
    }
    ZipReader reader(previous);
    for (const Written& w : order)
        QCOMPARE(reader.read(w.name, 1 << 20), w.data);
    QVERIFY(!reader.first_damaged_entry(2));
    const QString refused = other_readers_refuse(previous);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    // Two runs start anew each time, each padded by less than a block and a field.
    const auto [smallest, largest] = std::minmax_element(sizes.begin(), sizes.end());
    QVERIFY2(*largest - *smallest <= 2 * (4096 + 4), qPrintable(QString::number(*largest - *smallest)));
}

// An archive from a writer that stores UTF-8 names without saying so (the flag clear): copies
// of its entries say so, also those copied in a run behind another.
void ZipTest::copied_names_are_flagged_utf8()
{
    const QString first = path(QStringLiteral("unflagged.zip"));
    const QStringList names{QStringLiteral("plain.png"), QStringLiteral("é_ü.png"), QStringLiteral("ß.png")};
    {
        ZipWriter writer(first, 3);
        for (const QString& name : names)
            writer.add_incompressible(name, noise(3000, 7), crc_of(noise(3000, 7)));
        writer.close();
    }
    QByteArray bytes = file_bytes(first);
    for (const QString& name : names.mid(1)) {
        const QByteArray utf8 = name.toUtf8();
        for (const auto& [signature, flags_at, name_at] : {std::tuple{"PK\x03\x04", 6, 30}, std::tuple{"PK\x01\x02", 8, 46}}) {
            qsizetype at = -1;
            while ((at = bytes.indexOf(QByteArray(signature, 4), at + 1)) >= 0)
                if (bytes.mid(at + name_at, utf8.size()) == utf8)
                    break;
            QVERIFY(at >= 0);
            bytes[at + flags_at + 1] = static_cast<char>(bytes[at + flags_at + 1] & ~0x08);
        }
    }
    write_file(first, bytes);
    QStringList listed;
    QVERIFY(other_readers_refuse(first, &listed).isEmpty());
    QVERIFY(listed != names); // the flag is clear: other readers take the names for code page 437
    const QString second = path(QStringLiteral("flagged.zip"));
    {
        ZipReader source(first);
        QCOMPARE(source.entry_names(), names);
        ZipWriter writer(second, 3);
        for (const QString& name : names)
            writer.copy_raw(source, name, name);
        writer.close();
    }
    const QString refused = other_readers_refuse(second, &listed);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QCOMPARE(listed, names);
    ZipReader copy(second);
    for (const QString& name : names)
        QCOMPARE(copy.read(name, 1 << 20), noise(3000, 7));
}

void ZipTest::copies_at_every_alignment_read_back_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("short_by"); // how far the copy's place falls short of its aligned one
    for (const int alignment : {4096, 16384, 65536})
        for (const int short_by : {0, 2, 3, 4, 1000})
            QTest::addRow("%d bytes, %d short", alignment, short_by) << alignment << short_by;
    QTest::newRow("the writer's own") << 0 << 2;
}

// Copies are padded to land where they lay within an aligned block, a whole block more where the
// padding would be too small for its field; where the padding would not fit a header's extra
// field (64 KiB pages), the copy goes unaligned. The archive reads back everywhere.
void ZipTest::copies_at_every_alignment_read_back()
{
    QFETCH(int, alignment);
    QFETCH(int, short_by);
    const QString first = path(QStringLiteral("aligned0.zip"));
    QList<Written> entries;
    for (int i = 0; i < 3; ++i)
        entries.append({QStringLiteral("frames/%1/layer.png").arg(i), noise(70000 + 4099 * i, 300 + i)});
    {
        ZipWriter writer(first, 3);
        writer.add(QStringLiteral("project.json"), compressible(777));
        for (const Written& w : entries)
            writer.add_incompressible(w.name, w.data, crc_of(w.data));
        writer.close();
    }
    const QString second = path(QStringLiteral("aligned1.zip"));
    {
        ZipReader source(first);
        const std::uint64_t source_data = source.stored_entry(entries[1].name).data_offset;
        // A stored entry first, sized so that the copy's header ends `short_by` bytes before the
        // place within a block where the copy lay in the source.
        const std::uint64_t block = alignment > 0 ? static_cast<std::uint64_t>(alignment) : 4096;
        const std::uint64_t fixed = 30 + 5 + 5 + 30 + static_cast<std::uint64_t>(entries[1].name.size());
        const auto filler_size = static_cast<int>((source_data - static_cast<std::uint64_t>(short_by) - fixed) % block);
        const QByteArray filler = noise(filler_size, 2);
        ZipWriter writer(second, 3, 0xFFFFFFFFu, static_cast<std::size_t>(alignment));
        writer.add_incompressible(QStringLiteral("first"), filler, crc_of(filler));
        writer.copy_raw(source, entries[1].name, entries[1].name); // a run of its own
        writer.copy_raw(source, entries[0].name, entries[0].name);
        writer.add_incompressible(QStringLiteral("new"), noise(5000, 1), crc_of(noise(5000, 1)));
        writer.copy_raw(source, entries[2].name, entries[2].name);
        writer.close();
    }
    ZipReader reader(second);
    for (const Written& w : entries)
        QCOMPARE(reader.read(w.name, 1 << 20), w.data);
    QVERIFY(!reader.first_damaged_entry(2));
    const QString refused = other_readers_refuse(second);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
}

void ZipTest::header_fields_refuse_values_they_cannot_hold()
{
    QByteArray out;
    zip_fields::put16(out, 0xFFFF);
    zip_fields::put32(out, 0xFFFFFFFFu);
    QCOMPARE(out, QByteArray::fromHex("ffffffffffff"));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, zip_fields::put16(out, 0x10000));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, zip_fields::put16(out, 65535 + 4100));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, zip_fields::put32(out, 0x100000000ull));
    QCOMPARE(out.size(), 6); // nothing of a refused field is written
}

// Sizes and offsets in their 64-bit forms (written from a lowered limit, so the archive stays
// small): every reader takes them, and entries copied on from such an archive into one of the
// ordinary form, with their 64-bit local headers, read as well.
void ZipTest::zip64_forms_are_read_everywhere()
{
    const QString plain = path(QStringLiteral("plain.zip"));
    const QByteArray big = noise(150000, 9);
    {
        ZipWriter writer(plain, 3);
        writer.add_incompressible(QStringLiteral("big"), big, crc_of(big));
        writer.add_incompressible(QStringLiteral("next"), noise(90000, 10), crc_of(noise(90000, 10)));
        writer.close();
    }
    const QString wide = path(QStringLiteral("wide.zip"));
    const QList<Written> entries{{QStringLiteral("tiny"), QByteArray("x")}, // only its offset is wide
                                 {QStringLiteral("text"), compressible(50000)}, // deflates below the limit
                                 {QStringLiteral("noise"), noise(3000, 11)},
                                 {QStringLiteral("big"), big},
                                 {QStringLiteral("next"), noise(90000, 10)}};
    {
        ZipReader source(plain);
        ZipWriter writer(wide, 3, 1000);
        writer.add(QStringLiteral("empty"), QByteArray());
        writer.add(entries[0].name, entries[0].data);
        writer.add(entries[1].name, entries[1].data);
        writer.add_incompressible(entries[2].name, entries[2].data, crc_of(entries[2].data));
        writer.copy_raw(source, QStringLiteral("big"), QStringLiteral("big"));
        writer.copy_raw(source, QStringLiteral("next"), QStringLiteral("next"));
        writer.close();
    }
    const QString back = path(QStringLiteral("back.zip"));
    copy_archive(wide, back, {{QStringLiteral("empty"), {QStringLiteral("empty"), {}}}, {QStringLiteral("tiny"), entries[0]},
                              {QStringLiteral("text"), entries[1]}, {QStringLiteral("noise"), entries[2]},
                              {QStringLiteral("big"), entries[3]}, {QStringLiteral("next"), entries[4]}});
    for (const QString& file : {wide, back}) {
        ZipReader reader(file);
        QCOMPARE(reader.entry_names().size(), 6);
        QCOMPARE(reader.read(QStringLiteral("empty"), 0), QByteArray());
        for (const Written& w : entries)
            QCOMPARE(reader.read(w.name, 1 << 20), w.data);
        QVERIFY(!reader.first_damaged_entry(2));
        const QString refused = other_readers_refuse(file);
        QVERIFY2(refused.isEmpty(), qPrintable(file + QStringLiteral(": ") + refused));
    }
    QVERIFY(file_bytes(wide).contains(QByteArray::fromHex("504b0606"))); // the 64-bit end record
    QVERIFY(!file_bytes(back).contains(QByteArray::fromHex("504b0606")));
}

// From 65535 entries on, the count only fits the 64-bit end of the directory.
void ZipTest::many_entries_take_the_64_bit_directory()
{
    const QString file = path(QStringLiteral("many.zip"));
    constexpr int COUNT = 70000;
    {
        ZipWriter writer(file, 3);
        for (int i = 0; i < COUNT; ++i) {
            const QByteArray data = QByteArray::number(i);
            writer.add_incompressible(QStringLiteral("e%1").arg(i), data, crc_of(data));
        }
        writer.close();
    }
    ZipReader reader(file);
    QCOMPARE(reader.entry_names().size(), COUNT);
    QCOMPARE(reader.read(QStringLiteral("e69999"), 100), QByteArray("69999"));
    QVERIFY(!reader.first_damaged_entry(4));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys,zipfile\n"
                                                            "z=zipfile.ZipFile(sys.argv[1])\n"
                                                            "print(len(z.namelist()), z.read('e65535').decode())\n"),
                                             file});
    QVERIFY(python.waitForFinished(120000));
    QCOMPARE(python.exitCode(), 0);
    QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("70000 65535"));
}

void ZipTest::not_an_archive()
{
    const QString file = path(QStringLiteral("junk.zip"));
    write_file(file, QByteArray("this is not a zip archive at all"));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, ZipReader{file});
    QVERIFY_THROWS_EXCEPTION(ArchiveError, ZipReader{path(QStringLiteral("absent.zip"))});
    const QByteArray good = [this] {
        const QString f = path(QStringLiteral("t.zip"));
        ZipWriter writer(f, 3);
        writer.add(QStringLiteral("x"), compressible(50000));
        writer.close();
        return file_bytes(f);
    }();
    write_file(file, good.left(good.size() - 30)); // directory cut off
    QVERIFY_THROWS_EXCEPTION(ArchiveError, ZipReader{file});
    // Neither a folder nor a FIFO without a writer (whose open would wait forever) is read.
    QVERIFY_THROWS_EXCEPTION(ArchiveError, ZipReader{_dir.path()});
    const QString fifo = path(QStringLiteral("pipe.zip"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY_THROWS_EXCEPTION(ArchiveError, ZipReader{fifo});
}

void ZipTest::temporary_name_shape()
{
    const QString target = path(QStringLiteral("Scene 1.morvane2d"));
    const QString temp = temporary_save_path(target);
    static const QRegularExpression shape(QStringLiteral("^\\.Scene 1\\.morvane2d\\.[0-9]+\\.[0-9a-f]{32}\\.tmp$"));
    QVERIFY2(shape.match(QFileInfo(temp).fileName()).hasMatch(), qPrintable(temp));
    QCOMPARE(QFileInfo(temp).absolutePath(), QFileInfo(target).absolutePath());
    QVERIFY(temporary_save_path(target) != temp);
}

void ZipTest::exclusive_creation_never_follows_links()
{
    const QString victim = path(QStringLiteral("victim.txt"));
    write_file(victim, QByteArray("precious"));
    const QString planted = path(QStringLiteral("planted.tmp"));
    QVERIFY(QFile::link(victim, planted));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, create_exclusive(planted));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, create_exclusive(victim));
    QCOMPARE(file_bytes(victim), QByteArray("precious"));
    const QString fresh = path(QStringLiteral("fresh.tmp"));
    create_exclusive(fresh);
    QVERIFY(QFileInfo::exists(fresh));
    // Flushing refuses to follow a link too.
    QVERIFY_THROWS_EXCEPTION(ArchiveError, sync_file(planted));
    sync_file(fresh);
    // The writer neither follows a link nor writes into a file with a second name.
    const QString hard = path(QStringLiteral("hard.tmp"));
    QVERIFY(::link(QFile::encodeName(victim).constData(), QFile::encodeName(hard).constData()) == 0);
    for (const QString& target : {planted, hard}) {
        ZipWriter writer(target, 3);
        writer.add(QStringLiteral("project.json"), QByteArray("{}"));
        QVERIFY_THROWS_EXCEPTION(ArchiveError, writer.close());
    }
    QCOMPARE(file_bytes(victim), QByteArray("precious"));
}

void ZipTest::backup_keeps_previous_version()
{
    const QString target = path(QStringLiteral("scene.morvane2d"));
    const QString backup = target + QStringLiteral(".bak");
    write_file(target, QByteArray("version 1"));
    keep_backup(target, backup);
    QCOMPARE(file_bytes(backup), QByteArray("version 1"));
    QCOMPARE(file_bytes(target), QByteArray("version 1")); // the target stays in place
    const QString next = path(QStringLiteral("next.tmp"));
    write_file(next, QByteArray("version 2"));
    replace_file(next, target);
    QCOMPARE(file_bytes(backup), QByteArray("version 1"));
    // A second backup replaces the first, also when a link was planted under its name.
    const QString elsewhere = path(QStringLiteral("elsewhere.txt"));
    write_file(elsewhere, QByteArray("not yours"));
    QFile::remove(backup);
    QVERIFY(QFile::link(elsewhere, backup));
    keep_backup(target, backup);
    QCOMPARE(file_bytes(backup), QByteArray("version 2"));
    QCOMPARE(file_bytes(elsewhere), QByteArray("not yours"));
    QVERIFY(!QFileInfo(backup).isSymLink());
}

void ZipTest::replace_is_atomic_rename()
{
    const QString target = path(QStringLiteral("r.bin"));
    write_file(target, QByteArray("old"));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, replace_file(path(QStringLiteral("missing.tmp")), target));
    QCOMPARE(file_bytes(target), QByteArray("old"));
    remove_quietly(path(QStringLiteral("missing.tmp")));
}

MORVANE_TEST_MAIN(ZipTest)
#include "test_zip.moc"
