#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>
#include <zlib.h>

#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "core/archive/safe_file.h"
#include "core/archive/zip_archive.h"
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
    QCOMPARE(reader.read(QStringLiteral("good"), 1 << 20), compressible(1000));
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
