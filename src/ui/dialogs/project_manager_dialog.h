#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QImage>
#include <QString>
#include <QStringList>

#include "core/common/background_jobs.h"
#include "core/util/bounded_cache.h"
#include "ui/dialogs/gallery_cards.h"
#include "ui/dialogs/gallery_platform.h"

class QEvent;
class QLabel;
class QListWidgetItem;
class QLineEdit;
class QListWidget;
class QPoint;
class QPushButton;
class QSettings;

namespace morvane {

// "Morvane 2D Project Gallery": the recent projects and every project under the added folders as
// cards with thumbnails. It opens nothing itself: it asks through its signals, then closes.
class ProjectManagerDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProjectManagerDialog(QSettings& settings, QWidget* parent = nullptr);
    // Cache writes not yet started are dropped; a running one is waited for.
    ~ProjectManagerDialog() override;

    // Rebuilds the cards from the settings and the file system; thumbnails follow one per turn
    // of the event loop.
    void refresh();

    void _open_selected();
    void _request_new();
    void _add_folder();
    void _remove_missing();
    void _reveal_selected();
    void _remove_selected_from_recents();
    void _show_context_menu(const QPoint& position);

    QStringList _candidate_paths() const;
    // Read once per path, modification time and size for the dialog's life.
    GalleryMetadata _metadata(const QString& path);
    QString _cache_path(const QString& path) const;
    QImage _thumbnail(const QString& path);
    static QImage _placeholder(const GalleryMetadata& metadata) { return placeholder_picture(metadata); }
    static QImage _card_icon(const QImage& image) { return card_picture(image); }
    void _load_next_thumbnail();

    QSettings& settings;
    QString _cache_dir;
    std::uint64_t _thumbnail_generation = 0;
    struct QueuedThumbnail {
        std::uint64_t generation = 0;
        QString path;
        GalleryMetadata metadata;
    };
    std::deque<QueuedThumbnail> _thumbnail_queue;
    // Encodes cache files off the GUI thread, one at a time, so that a card shows its picture
    // without waiting for the encoder; when the dialog goes, queued pictures are dropped and a
    // write under way is waited for.
    BackgroundJobs _cache_writer{1};
    // The card pictures held, by path: bounded in bytes and count, the cards near the view kept
    // most recently used. A card whose picture is dropped shows its placeholder again and gets
    // its picture back (from the thumbnail cache) when it comes near the view.
    static constexpr std::size_t CARD_PICTURE_COUNT = 512;
    static constexpr std::size_t CARD_PICTURE_BYTES = 48ull * 1024 * 1024;
    BoundedCache<QString, QPixmap> _card_pictures{CARD_PICTURE_COUNT, CARD_PICTURE_BYTES};

    QLineEdit* search = nullptr;
    QListWidget* gallery = nullptr;
    QLabel* summary = nullptr;
    QPushButton* add_folder_button = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* remove_missing_button = nullptr;
    QPushButton* open_folder_button = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* close_button = nullptr;

Q_SIGNALS:
    void open_requested(const QString& path);
    void new_requested();

protected:
    // The folder dialog of "Add Project Folder"; empty when cancelled.
    virtual QString _choose_folder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString _selected_path() const;
    void _schedule_thumbnail(int delay_ms);
    QIcon _placeholder_icon(const GalleryMetadata& metadata);
    // The cards in the view or within one view's height of it.
    QStringList _near_paths() const;
    // Marks the cards near the view as most recently used and queues again those whose picture
    // was dropped; coalesced to one pass per turn of the event loop.
    void _schedule_near_pass();
    void _keep_near_pictures();

    struct CachedMetadata {
        gallery_platform::FileState state;
        GalleryMetadata metadata;
    };
    QHash<QString, CachedMetadata> _metadata_cache;
    QHash<QString, QIcon> _placeholder_icons;
    QHash<QString, QListWidgetItem*> _cards_by_path;
    std::optional<QStringList> _near; // of the last near pass; none until the next one
    bool _near_pass_queued = false;
};

} // namespace morvane
