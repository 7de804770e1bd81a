#pragma once

// The content of the "Pose & Shape Library" window: one source at a time (the user's poses, the
// user's shapes or a built-in category) as an icon gallery filled in batches, with a search,
// a name field and save button, and apply, delete and refresh. The panel owns the program's one
// library store, reads it and deletes through it; whatever touches the project goes out as a
// signal to the library commands.

#include <cstdint>
#include <deque>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include <QIcon>
#include <QString>
#include <QWidget>

#include "core/common/background_jobs.h"
#include "core/library/shape_thumbnails.h"
#include "core/library/user_library_store.h"
#include "core/util/bounded_cache.h"
#include "core/util/json.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMessageBox;
class QPushButton;
class QTimer;
class QToolButton;

namespace morvane {

inline constexpr QSize LIBRARY_ICON_SIZE(112, 82);
inline constexpr std::size_t LIBRARY_THUMBNAIL_CACHE = 160;
inline constexpr int LIBRARY_FILTER_DELAY_MS = 120;

// Gallery rows added per turn of the event loop.
int library_batch_size(const QString& kind);

// What a rebuild of the gallery depends on: built-in kinds by the catalogue version, the user's
// by the index file's modification time in nanoseconds and size (0 and 0 when it cannot be
// examined); and the search text as the query.
struct LibrarySignature {
    QString kind;
    std::int64_t version_or_time = 0;
    std::int64_t size = 0;
    QString query;
    bool operator==(const LibrarySignature&) const = default;
};

// The search text trimmed and fully case-folded; names are compared folded the same way.
QString library_query(const QString& search_text);
bool library_name_matches(const Json& item, const QString& query);

class PoseShapeLibraryPanel : public QWidget {
    Q_OBJECT

public:
    // `store_root` and `thumbnail_folder` default to the user's library and the program's cache.
    explicit PoseShapeLibraryPanel(QWidget* parent = nullptr, const QString& store_root = {},
                                   std::optional<QString> thumbnail_folder = std::nullopt);
    ~PoseShapeLibraryPanel() override;

    // Null when the library folder could not be made (the status says why).
    std::unique_ptr<UserLibraryStore> store;
    QComboBox* kind = nullptr;
    QComboBox* target = nullptr;
    QLineEdit* search = nullptr;
    QListWidget* gallery = nullptr;
    QLineEdit* name = nullptr;
    QPushButton* save = nullptr;
    QPushButton* apply_button = nullptr;
    QPushButton* delete_button = nullptr;
    QToolButton* refresh_button = nullptr;
    QToolButton* import_button = nullptr;
    QToolButton* import_images_button = nullptr;
    QToolButton* export_button = nullptr;
    QLabel* status = nullptr;
    QTimer* batch_timer = nullptr;
    QTimer* filter_timer = nullptr;

    // The questions the panel asks; tests answer them. `ask_delete` runs the box (exec by
    // default); whatever button it leaves clicked is the answer.
    std::function<void(QMessageBox& box)> ask_delete;
    // Opens the row menu at a screen position; the chosen entry or null.
    std::function<QAction*(QMenu& menu, const QPoint& global)> run_menu;

    // The current source's kind key ("poses" when none).
    QString current_kind() const;
    LibrarySignature signature() const;
    // Rebuilds the gallery for the source and search; without force only when the signature
    // changed or the gallery is empty.
    void refresh(bool force = false);
    // Adds the next batch of pending rows (run by the batch timer).
    void _add_batch();
    std::size_t pending_count() const { return _pending.size(); }
    // Asks for the current row's deletion; true when the store removed it.
    bool delete_current();
    void apply_current();
    // The row menu at a position of the gallery's viewport.
    void show_row_menu(const QPoint& position);
    // The question box for deleting the item shown as `name`: Delete (destructive) and Cancel,
    // Cancel the default.
    static std::unique_ptr<QMessageBox> delete_question(QWidget* parent, const QString& name);

    QIcon _pose_icon(const QString& target_text);
    // A user shape's picture not kept in the cache folder yet is decoded on a worker: the icon
    // is the bare backdrop until it arrives, and then set on the shape's row.
    QIcon _shape_icon(const Json& item);
    std::size_t thumbnail_count() const { return _thumbnails.size(); }

Q_SIGNALS:
    void save_pose_requested(const QString& name, const QString& target);
    void save_shape_requested(const QString& name);
    void apply_pose_requested(const morvane::Json& item);
    void apply_shape_requested(const morvane::Json& item);
    void import_requested();
    void import_images_requested();
    void export_requested();

private:
    void _build_layout();
    void _source_changed();
    void _update_buttons();
    void _save_clicked();
    void _set_status(const QString& text);
    void _thumbnail_arrived(const QString& key, const QString& id, const QImage& image);

    // Holds the name field and the save button; hidden with them.
    QFrame* _save_box = nullptr;
    std::deque<Json> _pending;
    QString _pending_kind;
    QString _selected_id;
    std::optional<LibrarySignature> _last_signature;
    BoundedCache<QString, QIcon> _thumbnails{LIBRARY_THUMBNAIL_CACHE, static_cast<std::size_t>(-1)};
    std::map<QString, QIcon> _pose_icons;
    ShapeThumbnails _thumbnail_files;
    std::set<QString> _decoding;
    QIcon _loading_icon;
    // A 4096-pixel shape takes about 0.2 s to decode even at a reduced size; two workers fill a
    // new gallery's pictures while the event loop runs. Last, so that it is gone (its jobs
    // waited for) before anything they read.
    BackgroundJobs _thumbnail_jobs{2};
};

} // namespace morvane
