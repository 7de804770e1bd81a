/*
 * Fills an icon gallery from one library source at a time and passes the user's choices on. A
 * refresh reads the chosen kind's items, queues those whose names match the search, and lets a
 * single-shot timer turn the queue into rows batch by batch. Pose icons are drawn once per target
 * text; shape icons come from a bounded cache, a built-in render, the thumbnail folder or a worker
 * whose result is matched back to its rows later. Rows carry their whole item, so applying emits
 * it as a signal, while deletion goes through the store and rebuilds the gallery. The widgets must
 * exist before the first refresh.
 */
#include "ui/library/pose_shape_library_panel.h"

#include <cmath>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/common/image.h"
#include "core/library/builtin_catalogue.h"
#include "core/library/library_items.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"
#include "core/util/text.h"
#include "ui/dialogs/gallery_platform.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

// Data kept on a gallery row: its id for reselecting and deleting, the whole Json item for
// applying, and, except on poses, the icon key by which a late thumbnail finds its row.
constexpr int ID_ROLE = Qt::UserRole;
constexpr int ITEM_ROLE = Qt::UserRole + 1;
constexpr int ICON_KEY_ROLE = Qt::UserRole + 2;
const QColor BACKDROP(QStringLiteral("#1A1D22"));

// Ids are compared as text throughout the panel, so a numeric id 7 becomes "7" and a boolean
// becomes "true".
QString item_id(const Json& item)
{
    const Json& id = json_member(item, "id");
    if (id.is_string())
        return json_text(id);
    if (id.is_number() || id.is_boolean())
        return QString::fromStdString(id.dump());
    // Any other type gives an empty id, which refresh's reselection ignores and delete_current
    // refuses.
    return {};
}

QString item_name(const Json& item)
{
    const QString name = json_text(json_member(item, "name"));
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

// "layer" -> "Layer": each word's first letter capitalised, the rest in lower case.
QString title_case(const QString& text)
{
    // Lowering the whole text first means only word starts need changing: "active LAYER" becomes
    // "Active Layer".
    QString result = text.toLower();
    bool start = true;
    for (QChar& c : result) {
        if (start && c.isLetter())
            c = c.toUpper();
        // Only white space opens a new word, so "t-pose" becomes "T-pose". A leading digit uses up
        // the start, so "3d" keeps its small d.
        start = c.isSpace();
    }
    return result;
}

// The picture centred on the icon's dark backdrop; empty for no picture.
QIcon backdrop_icon(const QImage& image)
{
    // An empty icon, not a bare backdrop, marks a picture that could not be had.
    if (image.isNull())
        return {};
    // Scaling is skipped when the picture already has its fitted size, which spares a smooth
    // resample. A 400 by 400 picture in the 112 by 82 icon becomes 82 by 82.
    const QImage fitted = image.size() == fit_into(image.size(), LIBRARY_ICON_SIZE)
                              ? image
                              : image.scaled(LIBRARY_ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage backdrop(LIBRARY_ICON_SIZE, argb32());
    backdrop.fill(BACKDROP);
    {
        // The inner scope ends the painter before the image is converted to a pixmap. Halving the
        // spare space centres the picture: an 82 by 82 one is drawn at x = (112 - 82) / 2 = 15 and
        // y = 0.
        QPainter painter(&backdrop);
        painter.drawImage(QPoint((LIBRARY_ICON_SIZE.width() - fitted.width()) / 2,
                                 (LIBRARY_ICON_SIZE.height() - fitted.height()) / 2),
                          fitted);
    }
    return QIcon(QPixmap::fromImage(backdrop));
}

// The icon cache's key of a shape item: a changed item or a new catalogue misses it.
QString icon_key(const Json& item)
{
    // A missing or non-numeric time counts as 0. Multiplying by 1000 before truncating keeps three
    // decimals, so 1.2345 enters the key as 1234 and smaller changes do not alter it.
    const double updated = read_number(json_member(item, "updated")).value_or(0.0);
    // Backslashes become slashes so that the last section is the bare file name for either style
    // of path: "a\b.png" and "a/b.png" both give "b.png".
    const QString file = json_text(json_member(item, "file")).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A control character between the parts keeps neighbouring values from running together, as
    // "1" and "23" would with "12" and "3".
    const QChar separator(0x1F);
    return item_id(item) + separator + QString::number(truncate_to_int(updated * 1000.0)) + separator
           + file.section(QLatin1Char('/'), -1) + separator + json_text(json_member(item, "shapeKey")) + separator
           + QString::number(BUILTIN_LIBRARY_VERSION);
}

QToolButton* tool_button(QWidget* parent, const QString& caption, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setToolTip(tip);
    return button;
}

} // namespace

// Smaller batches go to the kinds whose rows cost more: a shape may look in the thumbnail folder
// and a built-in item is rendered, while poses share one drawing per target. Thirty shapes arrive
// as 8, 8, 8 and 6.
int library_batch_size(const QString& kind)
{
    if (kind == QLatin1String("shapes"))
        return 8;
    if (is_builtin_kind(kind))
        return 12;
    return 28;
}

QString library_query(const QString& search_text) { return case_fold(search_text.trimmed()); }

// The query must already have gone through library_query, since only the name is folded here. An
// empty query matches everything. The stored name is tested, so the "Untitled" shown for a
// nameless item is not searchable.
bool library_name_matches(const Json& item, const QString& query)
{
    return query.isEmpty() || case_fold(json_text(json_member(item, "name"))).contains(query);
}

PoseShapeLibraryPanel::PoseShapeLibraryPanel(QWidget* parent, const QString& store_root,
                                             std::optional<QString> thumbnail_folder)
    : QWidget(parent), _thumbnail_files(thumbnail_folder.value_or(ShapeThumbnails::default_folder()))
{
    // Held in a local because the status label does not exist until _build_layout has run.
    QString store_failure;
    try {
        // A failure leaves the store null and the panel usable: built-in kinds then come straight
        // from the catalogue, and the user's kinds are empty.
        store = std::make_unique<UserLibraryStore>(store_root);
    } catch (const MorvaneError& error) {
        store_failure = error.message();
    }

    // The result of exec is ignored; delete_current reads the clicked button from the box, so a
    // replacement must leave a button clicked to give an answer.
    ask_delete = [](QMessageBox& box) { box.exec(); };
    run_menu = [](QMenu& menu, const QPoint& global) { return menu.exec(global); };

    batch_timer = new QTimer(this);
    // Single-shot, so a batch has to restart the timer itself while rows remain, and the loading
    // stops on its own when the queue is empty.
    batch_timer->setSingleShot(true);
    connect_guarded(batch_timer, &QTimer::timeout, this, &PoseShapeLibraryPanel::_add_batch);
    filter_timer = new QTimer(this);
    filter_timer->setSingleShot(true);
    filter_timer->setInterval(LIBRARY_FILTER_DELAY_MS);
    connect_guarded_call(filter_timer, &QTimer::timeout, this, [this] { refresh(true); });

    // The order matters: _source_changed shows, hides and reads widgets that _build_layout
    // creates, and its refresh uses both timers made above.
    _build_layout();
    _source_changed();
    if (!store_failure.isEmpty())
        _set_status(store_failure);
}

PoseShapeLibraryPanel::~PoseShapeLibraryPanel() = default;

void PoseShapeLibraryPanel::_build_layout()
{
    setMinimumWidth(240);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(8);

    auto* title_row = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Pose, Shape & Symbol Libraries"), this);
    title->setObjectName(QStringLiteral("PanelTitle"));
    // A narrow window wraps the title rather than cutting it under the buttons.
    title->setWordWrap(true);
    title_row->addWidget(title, 1);
    title_row->addStretch(0);
    import_button = tool_button(this, QStringLiteral("Import"),
                                QStringLiteral("Import a portable Morvane pose and shape library"));
    import_images_button = tool_button(this, QStringLiteral("Import Images"),
                                       QStringLiteral("Import PNG and JPG pictures into My Shapes"));
    export_button = tool_button(this, QStringLiteral("Export Library"),
                                QStringLiteral("Export all user poses and shapes as one portable library"));
    title_row->addWidget(import_button);
    title_row->addWidget(import_images_button);
    title_row->addWidget(export_button);
    rows->addLayout(title_row);

    auto* source_row = new QHBoxLayout();
    kind = new QComboBox(this);
    kind->setMinimumContentsLength(17);
    kind->addItem(QStringLiteral("My Poses"), QStringLiteral("poses"));
    kind->addItem(QStringLiteral("My Shapes"), QStringLiteral("shapes"));
    // The category key becomes the entry's data, which current_kind returns and the store or
    // catalogue is asked for; the label is only shown.
    for (const auto& [key, label] : category_labels())
        kind->addItem(label, key);
    target = new QComboBox(this);
    target->addItem(QStringLiteral("Active Layer"), QStringLiteral("layer"));
    target->addItem(QStringLiteral("Active Group"), QStringLiteral("group"));
    target->addItem(QStringLiteral("Camera"), QStringLiteral("camera"));
    source_row->addWidget(kind, 1);
    source_row->addWidget(target, 1);
    rows->addLayout(source_row);

    search = new QLineEdit(this);
    search->setClearButtonEnabled(true);
    search->setPlaceholderText(QStringLiteral("Search poses, shapes, and comic symbols"));
    rows->addWidget(search);

    gallery = new QListWidget(this);
    gallery->setObjectName(QStringLiteral("AssetGallery"));
    gallery->setViewMode(QListView::IconMode);
    gallery->setResizeMode(QListView::Adjust);
    gallery->setMovement(QListView::Static);
    gallery->setIconSize(LIBRARY_ICON_SIZE);
    gallery->setGridSize(QSize(145, 122));
    gallery->setWordWrap(true);
    gallery->setUniformItemSizes(true);
    gallery->setSpacing(3);
    gallery->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without this policy the gallery would not emit customContextMenuRequested, and the row menu
    // would never open.
    gallery->setContextMenuPolicy(Qt::CustomContextMenu);
    rows->addWidget(gallery, 1);

    _save_box = new QFrame(this);
    QFrame* save_box = _save_box;
    save_box->setObjectName(QStringLiteral("InsetPanel"));
    auto* save_row = new QHBoxLayout(save_box);
    save_row->setContentsMargins(7, 7, 7, 7);
    name = new QLineEdit(save_box);
    name->setPlaceholderText(QStringLiteral("New library item name"));
    save = new QPushButton(QStringLiteral("Save Current"), save_box);
    save_row->addWidget(name, 1);
    save_row->addWidget(save);
    rows->addWidget(save_box);

    auto* action_row = new QHBoxLayout();
    apply_button = new QPushButton(QStringLiteral("Apply"), this);
    apply_button->setDefault(true);
    delete_button = new QPushButton(QStringLiteral("Delete"), this);
    refresh_button = tool_button(this, QStringLiteral("Refresh"), QString());
    action_row->addWidget(apply_button, 1);
    action_row->addWidget(delete_button);
    action_row->addWidget(refresh_button);
    rows->addLayout(action_row);

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("MutedLabel"));
    status->setWordWrap(true);
    // Names come from files and bundles.
    status->setTextFormat(Qt::PlainText);
    rows->addWidget(status);

    // Starting a running timer restarts it, so quick typing leads to one refresh, 120 ms after the
    // last change.
    connect_guarded_call(search, &QLineEdit::textChanged, this, [this](const QString&) { filter_timer->start(); });
    connect_guarded_call(gallery, &QListWidget::itemDoubleClicked, this,
                         [this](QListWidgetItem*) { apply_current(); });
    connect_guarded(gallery, &QListWidget::itemSelectionChanged, this, &PoseShapeLibraryPanel::_update_buttons);
    connect_guarded(gallery, &QListWidget::customContextMenuRequested, this, &PoseShapeLibraryPanel::show_row_menu);
    // Connected after the entries were added: the first addItem changes the current index, and
    // reacting to it then would touch buttons not yet created.
    connect_guarded_call(kind, &QComboBox::currentIndexChanged, this, [this](int) { _source_changed(); });
    connect_guarded_call(refresh_button, &QToolButton::clicked, this, [this] { refresh(true); });
    connect_guarded(save, &QPushButton::clicked, this, &PoseShapeLibraryPanel::_save_clicked);
    connect_guarded(apply_button, &QPushButton::clicked, this, &PoseShapeLibraryPanel::apply_current);
    connect_guarded_call(delete_button, &QPushButton::clicked, this, [this] { delete_current(); });
    connect_guarded_call(import_button, &QToolButton::clicked, this, [this] { Q_EMIT import_requested(); });
    connect_guarded_call(import_images_button, &QToolButton::clicked, this,
                         [this] { Q_EMIT import_images_requested(); });
    connect_guarded_call(export_button, &QToolButton::clicked, this, [this] { Q_EMIT export_requested(); });
}

QString PoseShapeLibraryPanel::current_kind() const
{
    const QString data = kind->currentData().toString();
    return data.isEmpty() ? QStringLiteral("poses") : data;
}

// Adapts the controls to the chosen source, then forces a rebuild. The target choice serves poses
// alone, image import serves shapes alone, and built-in kinds lose everything that saves or
// deletes.
void PoseShapeLibraryPanel::_source_changed()
{
    const QString current = current_kind();
    const bool poses = current == QLatin1String("poses");
    const bool user = poses || current == QLatin1String("shapes");
    target->setVisible(poses);
    name->setVisible(user);
    save->setVisible(user);
    _save_box->setVisible(user);
    delete_button->setVisible(user);
    import_images_button->setVisible(current == QLatin1String("shapes"));
    save->setText(poses ? QStringLiteral("Save Current Pose") : QStringLiteral("Save Selected Shape"));
    refresh(true);
}

// Judges by the current item, so it must run again after the gallery is cleared or filled as well
// as on a selection change.
void PoseShapeLibraryPanel::_update_buttons()
{
    const bool current = gallery->currentItem() != nullptr;
    apply_button->setEnabled(current);
    delete_button->setEnabled(current && !is_builtin_kind(current_kind()));
}

void PoseShapeLibraryPanel::_set_status(const QString& text) { status->setText(text); }

LibrarySignature PoseShapeLibraryPanel::signature() const
{
    const QString current = current_kind();
    const QString query = library_query(search->text());
    // Built-in kinds never look at the disk; their signature changes with the catalogue version or
    // the query alone.
    if (is_builtin_kind(current))
        return {current, BUILTIN_LIBRARY_VERSION, 0, query};
    const std::optional<gallery_platform::FileState> state =
        store ? gallery_platform::file_state(store->index_path()) : std::nullopt;
    if (!state)
        return {current, 0, 0, query};
    return {current, state->modified_ns, state->size, query};
}

// Reads and filters the items at once but adds no rows itself: on return the gallery is empty and
// the rows are pending until the batch timer runs. A rebuild started during loading replaces the
// old queue.
void PoseShapeLibraryPanel::refresh(bool force)
{
    const QString current = current_kind();
    // Taken before the items are read, so if the index file changes in between, the next unforced
    // refresh sees a different signature and reads again.
    const LibrarySignature now = signature();
    // An empty gallery is reloaded even when the signature is unchanged.
    if (!force && _last_signature == now && gallery->count() > 0)
        return;
    // The id has to be copied before gallery->clear() deletes the row; _add_batch uses it to
    // select the same item again when its new row arrives.
    QListWidgetItem* row = gallery->currentItem();
    _selected_id = row ? row->data(ID_ROLE).toString() : QString();

    std::vector<Json> items;
    // An existing store answers for built-in kinds too; the catalogue is asked directly only when
    // there is no store.
    if (store)
        items = store->items(current);
    else if (is_builtin_kind(current))
        items = builtin_items(current);
    _pending.clear();
    for (Json& item : items) {
        if (library_name_matches(item, now.query))
            _pending.push_back(std::move(item));
    }
    _pending_kind = current;
    _last_signature = now;
    // Stops a batch scheduled for the previous contents before the gallery is emptied.
    batch_timer->stop();
    gallery->clear();
    _set_status(_pending.empty() ? QStringLiteral("No matching items") : QStringLiteral("Loading library\u2026"));
    _update_buttons();
    // A zero delay runs the first batch from the event loop, after the caller has returned.
    batch_timer->start(0);
}

// Works from the kind stored with the queue, not the combo box, so the icons and the batch size
// suit the items that were read.
void PoseShapeLibraryPanel::_add_batch()
{
    if (_pending.empty()) {
        _set_status(QStringLiteral("%1 item(s)").arg(gallery->count()));
        _update_buttons();
        return;
    }
    const bool poses = _pending_kind == QLatin1String("poses");
    const int size = library_batch_size(_pending_kind);
    gallery->setUpdatesEnabled(false);
    // Turns repainting back on however the function is left, including by an exception while a row
    // is being built; otherwise the gallery would stay frozen.
    struct Resume {
        QListWidget* gallery;
        ~Resume()
        {
            gallery->setUpdatesEnabled(true);
            gallery->viewport()->update();
        }
    } resume{gallery};
    for (int i = 0; i < size && !_pending.empty(); ++i) {
        Json item = std::move(_pending.front());
        _pending.pop_front();
        const QString id = item_id(item);
        const QString shown = item_name(item);
        const QIcon icon = poses ? _pose_icon(library_items::pose_target(json_member(item, "target"))) : _shape_icon(item);
        auto* row = new QListWidgetItem(icon, shown);
        row->setToolTip(shown.toHtmlEscaped());
        row->setData(ID_ROLE, id);
        // The row keeps the complete item, so applying it needs no second look into the store.
        row->setData(ITEM_ROLE, QVariant::fromValue(item));
        if (!poses)
            row->setData(ICON_KEY_ROLE, icon_key(item));
        gallery->addItem(row);
        // The empty check keeps an item without an id from being selected when nothing was
        // selected before.
        if (!_selected_id.isEmpty() && id == _selected_id)
            gallery->setCurrentItem(row);
    }
    // Thirty shapes show "Loading… 8 items", then 16 and 24, and the fourth batch ends with "30
    // item(s)". The short pause lets the event loop handle input between batches.
    if (!_pending.empty()) {
        _set_status(QStringLiteral("Loading\u2026 %1 items").arg(gallery->count()));
        batch_timer->start(1);
    } else {
        _set_status(QStringLiteral("%1 item(s)").arg(gallery->count()));
        _update_buttons();
    }
}

// The drawing depends on the target text alone, so poses with the same target share one icon.
// Nothing here evicts entries; the map grows by one per distinct text.
QIcon PoseShapeLibraryPanel::_pose_icon(const QString& target_text)
{
    if (const auto found = _pose_icons.find(target_text); found != _pose_icons.end())
        return found->second;
    QPixmap pixmap(LIBRARY_ICON_SIZE);
    pixmap.fill(BACKDROP);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(QStringLiteral("#E83E6C")), 3));
        // The coordinates are fixed for the 112 by 82 icon: x = 56 is its middle, and the head's
        // lower edge, 21 + 9 = 30, is where the body line starts. Another LIBRARY_ICON_SIZE needs
        // new numbers here.
        painter.drawEllipse(QPointF(56, 21), 9, 9);
        painter.drawLine(QPointF(56, 30), QPointF(56, 55));
        painter.drawLine(QPointF(56, 36), QPointF(36, 46));
        painter.drawLine(QPointF(56, 36), QPointF(76, 44));
        painter.drawLine(QPointF(56, 55), QPointF(42, 74));
        painter.drawLine(QPointF(56, 55), QPointF(70, 74));
        painter.setPen(QColor(QStringLiteral("#AEB4BD")));
        painter.drawText(QRect(5, 3, 102, 16), Qt::AlignRight | Qt::AlignVCenter, title_case(target_text));
    }
    return _pose_icons.emplace(target_text, QIcon(pixmap)).first->second;
}

// Tries the sources from cheapest to dearest and returns at the first that answers: memory cache,
// built-in render, kept thumbnail, then a worker. All but the last put their result in the cache
// before returning.
QIcon PoseShapeLibraryPanel::_shape_icon(const Json& item)
{
    const QString key = icon_key(item);
    if (const QIcon* cached = _thumbnails.get(key))
        return *cached;
    if (json_truthy(json_member(item, "builtin"))) {
        const QImage image =
            store ? store->shape_image(item) : render_builtin_shape(json_text(json_member(item, "shapeKey")));
        return _thumbnails.insert(key, backdrop_icon(image), 1);
    }
    // Without a store or a usable file name there is nothing to decode. Caching the empty icon
    // saves repeating the check while the entry lasts.
    if (!store || !stored_shape_file(json_member(item, "file")))
        return _thumbnails.insert(key, QIcon(), 1);
    if (const QImage kept = _thumbnail_files.kept(item, LIBRARY_ICON_SIZE); !kept.isNull())
        return _thumbnails.insert(key, backdrop_icon(kept), 1);
    // The insertion succeeds only for a key not already being decoded, so rebuilding the gallery
    // during a decode does not submit the job twice.
    if (_decoding.insert(key).second) {
        // The job holds its own copies of the thumbnail helper, folder and item, so it does not
        // read the panel's members while the user interface goes on changing them.
        _thumbnail_jobs.submit(
            this,
            [files = _thumbnail_files, folder = store->shapes_dir(), item] {
                return files.thumbnail(folder, item, LIBRARY_ICON_SIZE);
            },
            [this, key, id = item_id(item)](const QImage& image) {
                run_guarded([&] { _thumbnail_arrived(key, id, image); });
            });
    }
    // The bare backdrop holds the row's place until the picture arrives.
    if (_loading_icon.isNull()) {
        QPixmap backdrop(LIBRARY_ICON_SIZE);
        backdrop.fill(BACKDROP);
        _loading_icon = QIcon(backdrop);
    }
    return _loading_icon;
}

// Caches the picture even if the source was switched meanwhile and no row matches; rows added
// later then find it in the cache. A null picture is cached as an empty icon, which replaces the
// backdrop and prevents another decode while it stays cached.
void PoseShapeLibraryPanel::_thumbnail_arrived(const QString& key, const QString& id, const QImage& image)
{
    // Released so that the shape can be decoded again if the bounded cache later drops its icon.
    _decoding.erase(key);
    const QIcon icon = _thumbnails.insert(key, backdrop_icon(image), 1);
    for (int i = 0; i < gallery->count(); ++i) {
        QListWidgetItem* row = gallery->item(i);
        // The key is compared as well as the id, so a picture decoded for an earlier state of a
        // shape is not set on the row of its changed version.
        if (row->data(ID_ROLE).toString() == id && row->data(ICON_KEY_ROLE).toString() == key)
            row->setIcon(icon);
    }
}

// Emits a request and stores nothing itself. The trimmed name may be empty and is passed on as it
// is; built-in kinds emit nothing.
void PoseShapeLibraryPanel::_save_clicked()
{
    const QString text = name->text().trimmed();
    const QString current = current_kind();
    if (current == QLatin1String("poses")) {
        const QString chosen = target->currentData().toString();
        Q_EMIT save_pose_requested(text, chosen.isEmpty() ? QStringLiteral("layer") : chosen);
    } else if (current == QLatin1String("shapes")) {
        Q_EMIT save_shape_requested(text);
    }
}

void PoseShapeLibraryPanel::apply_current()
{
    QListWidgetItem* row = gallery->currentItem();
    if (!row)
        return;
    const QVariant data = row->data(ITEM_ROLE);
    // A row without a Json item, or with one that is not an object, is ignored rather than sent to
    // the receivers.
    if (!data.canConvert<Json>())
        return;
    // A local copy, so the item stays valid even if a receiver rebuilds the gallery and deletes
    // this row during the signal.
    const Json item = data.value<Json>();
    if (!item.is_object())
        return;
    // Every kind other than poses, the built-in categories included, is applied as a shape.
    if (current_kind() == QLatin1String("poses"))
        Q_EMIT apply_pose_requested(item);
    else
        Q_EMIT apply_shape_requested(item);
}

// The caller owns the box through the pointer although it also has a parent; destroying it first
// removes it from the parent, so it is not deleted twice.
std::unique_ptr<QMessageBox> PoseShapeLibraryPanel::delete_question(QWidget* parent, const QString& name)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Delete Library Item"),
                                             QStringLiteral("Delete \u201C%1\u201D from the reusable library?").arg(name),
                                             QMessageBox::NoButton, parent);
    // The name is user text and could contain markup, which must appear literally in the question.
    box->setTextFormat(Qt::PlainText);
    box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Enter and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

bool PoseShapeLibraryPanel::delete_current()
{
    QListWidgetItem* row = gallery->currentItem();
    const QString current = current_kind();
    // Repeats the condition of the disabled button because the menu and outside callers reach this
    // method without it, and the store may be null.
    if (!row || is_builtin_kind(current) || !store)
        return false;
    const std::unique_ptr<QMessageBox> box = delete_question(this, row->text());
    ask_delete(*box);
    // The answer is recognised by its role, not its caption. A box left with no clicked button
    // counts as a refusal.
    QAbstractButton* answer = box->clickedButton();
    if (!answer || box->buttonRole(answer) != QMessageBox::DestructiveRole)
        return false;
    const QString id = row->data(ID_ROLE).toString();
    if (id.isEmpty() || !store->remove(current, id))
        return false;
    _last_signature.reset();
    // Forced, so the removed item leaves the gallery whatever the index file's time and size say.
    refresh(true);
    return true;
}

void PoseShapeLibraryPanel::show_row_menu(const QPoint& position)
{
    QListWidgetItem* row = gallery->itemAt(position);
    if (!row)
        return;
    // Made current first because apply_current and delete_current act on the current row, not on
    // the one under the pointer.
    gallery->setCurrentItem(row);
    QMenu menu(this);
    QAction* apply = menu.addAction(QStringLiteral("Apply"));
    QAction* remove = is_builtin_kind(current_kind()) ? nullptr : menu.addAction(QStringLiteral("Delete"));
    // The position is relative to the viewport, which itemAt expects too; mapping it from the
    // gallery widget itself would ignore the frame.
    QAction* chosen = run_menu(menu, gallery->viewport()->mapToGlobal(position));
    // This return also protects the comparison below: for built-in kinds remove is null, and a
    // dismissed menu would otherwise equal it and reach the deletion.
    if (!chosen)
        return;
    if (chosen == apply)
        apply_current();
    else if (chosen == remove)
        delete_current();
}

} // namespace morvane
