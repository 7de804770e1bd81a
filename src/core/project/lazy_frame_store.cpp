/*
 * Holds encoded drawings as bytes in memory or as names of archive entries that are read only when
 * asked for. Lookups try memory first, and walks over the whole store skip entries that memory
 * shadows, so a key present in both maps counts once. Archive reads go through one shared source,
 * which opens its reader at the first need and keeps it. Storing bytes moves a key to memory;
 * rebinding turns the store back into entries alone.
 */
#include "core/project/lazy_frame_store.h"

#include <QFileInfo>

namespace morvane {

namespace {

QString describe(const FrameKey& key)
{
    return QStringLiteral("No stored drawing for frame %1 of layer %2").arg(key.frame).arg(key.layer_id);
}

} // namespace

FrameArchiveSource::FrameArchiveSource(QString path, FrameArchiveOpener opener)
    : _path(std::move(path)), _opener(std::move(opener))
{
}

FrameArchiveSource::FrameArchiveSource(QString path, std::shared_ptr<FrameArchiveReader> opened)
    : _path(std::move(path)), _reader(std::move(opened))
{
}

std::shared_ptr<FrameArchiveReader> FrameArchiveSource::open() const
{
    // The lock spans both the check and the opening, so threads that ask at the same moment share
    // one reader. A failed opening leaves the reader null, and the next call tries again.
    const std::lock_guard lock(_mutex);
    if (_reader)
        return _reader;
    if (!_opener)
        throw ArchiveError(QStringLiteral("No project archive reader is available"));
    _reader = _opener(_path);
    if (!_reader)
        throw ArchiveError(QStringLiteral("Archive-backed frame source is unavailable: ") + _path);
    return _reader;
}

// The path is read from the member because the parameter has already been moved from; this needs
// _source to be declared before _archive_path.
LazyFrameStore::LazyFrameStore(FrameArchiveSourcePtr source, InsertionOrderedMap<FrameKey, QString> archive_entries,
                               InsertionOrderedMap<FrameKey, QByteArray> memory)
    : _source(std::move(source)), _archive_path(_source ? _source->path() : QString()),
      _archive_entries(std::move(archive_entries)), _memory(std::move(memory))
{
}

std::shared_ptr<FrameArchiveReader> LazyFrameStore::open_archive() const
{
    if (!_source)
        throw ArchiveError(QStringLiteral("No project archive reader is available"));
    return _source->open();
}

QByteArray LazyFrameStore::at(const FrameKey& key) const
{
    if (const QByteArray* bytes = _memory.find(key))
        return *bytes;
    const QString* entry = _archive_entries.find(key);
    // An entry without an archive path counts as a missing key.
    if (!entry || _archive_path.isEmpty())
        throw MissingFrameKeyError(describe(key));
    return open_archive()->read_entry(*entry);
}

// The fallback stands in only for a missing key; a failure to open the archive still throws.
QByteArray LazyFrameStore::get(const FrameKey& key, const QByteArray& fallback) const
{
    if (const QByteArray* bytes = _memory.find(key))
        return *bytes;
    const QString* entry = _archive_entries.find(key);
    if (!entry || _archive_path.isEmpty())
        return fallback;
    return open_archive()->read_entry(*entry);
}

bool LazyFrameStore::has_nonempty_bytes(const FrameKey& key) const
{
    if (const QByteArray* bytes = _memory.find(key))
        return !bytes->isEmpty();
    // An archived drawing counts as non-empty by its entry alone, without a read, while empty
    // bytes in memory do not.
    return _archive_entries.contains(key) && !_archive_path.isEmpty();
}

void LazyFrameStore::set(const FrameKey& key, QByteArray bytes)
{
    _memory.set(key, std::move(bytes));
    _archive_entries.erase(key);
}

void LazyFrameStore::remove(const FrameKey& key)
{
    if (!remove_if_present(key))
        throw MissingFrameKeyError(describe(key));
}

bool LazyFrameStore::remove_if_present(const FrameKey& key)
{
    // Both maps are erased before the results are combined: a short-circuiting || over the calls
    // would leave a shadowed archive entry behind, and the removed drawing would reappear.
    const bool in_memory = _memory.erase(key);
    const bool in_archive = _archive_entries.erase(key);
    return in_memory || in_archive;
}

QByteArray LazyFrameStore::pop(const FrameKey& key, const QByteArray& fallback)
{
    // Read before removing, so that a failed read leaves the store as it was; an entry that
    // cannot be read for want of an archive path is a missing key and stays too.
    if (!_memory.contains(key) && (!_archive_entries.contains(key) || _archive_path.isEmpty()))
        return fallback;
    QByteArray value = at(key);
    remove_if_present(key);
    return value;
}

std::vector<FrameKey> LazyFrameStore::keys() const
{
    // Memory keys come first, then unshadowed entries: two in memory and three archived with one
    // shared give four keys, the number size() counts.
    std::vector<FrameKey> result = _memory.keys();
    for (const auto& [key, name] : _archive_entries) {
        if (!_memory.contains(key))
            result.push_back(key);
    }
    return result;
}

std::size_t LazyFrameStore::size() const
{
    std::size_t count = _memory.size();
    for (const auto& [key, name] : _archive_entries) {
        if (!_memory.contains(key))
            ++count;
    }
    return count;
}

void LazyFrameStore::visit_items(const std::function<void(const FrameKey&, const QByteArray&)>& visit) const
{
    std::vector<std::pair<FrameKey, QString>> remaining;
    for (const auto& [key, name] : _archive_entries) {
        if (!_memory.contains(key))
            remaining.emplace_back(key, name);
    }
    // Checked before the first visit, so that a missing archive file fails before the visitor has
    // seen anything. An entry that fails to read later can still throw after some visits.
    if (!remaining.empty()) {
        if (_archive_path.isEmpty())
            throw MissingFrameDataError(QStringLiteral("Archive-backed frame data has no source project path"));
        if (!QFileInfo(_archive_path).isFile())
            throw MissingFrameDataError(QStringLiteral("Archive-backed frame source is unavailable: ") + _archive_path);
    }
    for (const auto& [key, bytes] : _memory)
        visit(key, bytes);
    // A store held wholly in memory is walked without needing a source.
    if (remaining.empty())
        return;
    const std::shared_ptr<FrameArchiveReader> reader = open_archive();
    for (const auto& [key, name] : remaining)
        visit(key, reader->read_entry(name));
}

std::vector<std::pair<FrameKey, QByteArray>> LazyFrameStore::items() const
{
    std::vector<std::pair<FrameKey, QByteArray>> result;
    visit_items([&](const FrameKey& key, const QByteArray& bytes) { result.emplace_back(key, bytes); });
    return result;
}

std::vector<QByteArray> LazyFrameStore::values() const
{
    std::vector<QByteArray> result;
    visit_items([&](const FrameKey&, const QByteArray& bytes) { result.push_back(bytes); });
    return result;
}

void LazyFrameStore::register_archive_entry(const FrameKey& key, const QString& name)
{
    // Bytes in memory win over a late registration, which is then ignored.
    if (!_memory.contains(key))
        _archive_entries.set(key, name);
}

FrameStoreSnapshot LazyFrameStore::snapshot() const
{
    return FrameStoreSnapshot{_archive_path, _source, _archive_entries, _memory};
}

LazyFrameStore LazyFrameStore::from_snapshot(const FrameStoreSnapshot& snapshot)
{
    // The constructor takes the path from the source again, not from the snapshot's own path.
    return LazyFrameStore(snapshot.archive_source, snapshot.archive_entries, snapshot.memory);
}

void LazyFrameStore::rebind_archive(FrameArchiveSourcePtr source, InsertionOrderedMap<FrameKey, QString> entries)
{
    _source = std::move(source);
    _archive_path = _source ? _source->path() : QString();
    _archive_entries = std::move(entries);
    // Every byte array in memory is dropped, so the new entries must name each drawing that is to
    // survive.
    _memory.clear();
}

} // namespace morvane
