/*
 * Reads single entries of a project archive and turns failures into absent values. open() builds
 * the object only around a reader that could be created, so the methods use _reader unchecked. The
 * three content methods choose a name and a cap and share entry().
 */
#include "ui/dialogs/gallery_archive.h"

#include <exception>

#include "core/archive/project_archive.h"
#include "core/archive/zip_archive.h"

namespace morvane {

namespace {
const QString DESCRIPTION_ENTRY = QStringLiteral("project.json");
const QString THUMBNAIL_ENTRY_NAME = QString::fromLatin1(THUMBNAIL_ENTRY);
} // namespace

std::unique_ptr<GalleryArchive> GalleryArchive::open(const QString& path) noexcept
{
    try {
        // The constructor is private, so std::make_unique could not call it.
        return std::unique_ptr<GalleryArchive>(new GalleryArchive(std::make_unique<ZipReader>(path)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

GalleryArchive::GalleryArchive(std::unique_ptr<ZipReader> reader) : _reader(std::move(reader)) { }

// Defined here because deleting the ZipReader needs its full type, which the header only declares.
GalleryArchive::~GalleryArchive() = default;

bool GalleryArchive::has_thumbnail() const noexcept
{
    try {
        return _reader->contains(THUMBNAIL_ENTRY_NAME);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QByteArray> GalleryArchive::entry(const QString& name, quint64 cap) const noexcept
{
    try {
        // read() refuses a declared size above the cap before reading, and data beyond it.
        return _reader->read(name, cap);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> GalleryArchive::description() const noexcept
{
    return entry(DESCRIPTION_ENTRY, MAX_PROJECT_JSON_BYTES);
}

std::optional<QByteArray> GalleryArchive::thumbnail() const noexcept
{
    return entry(THUMBNAIL_ENTRY_NAME, MAX_FRAME_ENTRY_BYTES);
}

std::optional<QByteArray> GalleryArchive::drawing(int frame, const QString& layer_id) const noexcept
{
    // frame_entry_name() runs before entry() is entered, so its exceptions need this handler; one
    // that escaped a noexcept method would end the program.
    try {
        return entry(frame_entry_name(frame, layer_id), MAX_FRAME_ENTRY_BYTES);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace morvane
