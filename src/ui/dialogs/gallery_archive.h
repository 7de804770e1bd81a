#pragma once

// The gallery's one reader of project archives. Every call into the archive area goes through
// here, under that area's caps: an entry declaring more than its cap is never read.

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

namespace morvane {

class ZipReader;

// Archive entry of the stored thumbnail.
inline constexpr const char* THUMBNAIL_ENTRY = "thumbnail.png";

class GalleryArchive {
public:
    // The archive at `path`, or none when it is no readable zip archive. Never throws.
    static std::unique_ptr<GalleryArchive> open(const QString& path) noexcept;
    ~GalleryArchive();
    GalleryArchive(const GalleryArchive&) = delete;
    GalleryArchive& operator=(const GalleryArchive&) = delete;

    bool has_thumbnail() const noexcept;
    // "project.json", "thumbnail.png" and the drawing of one key: none when the entry is missing,
    // declares more than its cap, or fails its check. Never throw.
    std::optional<QByteArray> description() const noexcept;
    std::optional<QByteArray> thumbnail() const noexcept;
    std::optional<QByteArray> drawing(int frame, const QString& layer_id) const noexcept;

private:
    explicit GalleryArchive(std::unique_ptr<ZipReader> reader);
    std::optional<QByteArray> entry(const QString& name, quint64 cap) const noexcept;

    std::unique_ptr<ZipReader> _reader;
};

} // namespace morvane
