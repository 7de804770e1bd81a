#pragma once

#include <cstdint>
#include <deque>

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "ui/dialogs/gallery_cards.h"
#include "ui/dialogs/gallery_platform.h"

class QLabel;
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
    // without waiting for the encoder.
    QThreadPool _cache_writer;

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

private:
    QString _selected_path() const;
    void _schedule_thumbnail(int delay_ms);

    struct CachedMetadata {
        gallery_platform::FileState state;
        GalleryMetadata metadata;
    };
    QHash<QString, CachedMetadata> _metadata_cache;
    QHash<QString, QIcon> _placeholder_icons;
};

} // namespace morvane
