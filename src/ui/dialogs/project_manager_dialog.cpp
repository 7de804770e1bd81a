/*
 * Shows projects as a grid of cards and fills in their pictures bit by bit, so that the window is
 * usable before the pictures are read. refresh() rebuilds the cards from the settings and the
 * search text and queues a picture for each existing file; a chain of single-shot timers then
 * takes one queue entry per turn. A picture comes from the cache folder or else from the project
 * file, whose result a background job writes to that folder. Scrolling, resizing and showing
 * trigger a pass that requeues dropped pictures near the view. The queue, the generation counter
 * and the path-to-card map tie these steps together and must change together.
 */
#include "ui/dialogs/project_manager_dialog.h"

#include <algorithm>

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include "core/common/cache_file.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/lifecycle/recent_projects.h"

namespace morvane {

namespace {

// Both keys hold path lists. The recent list is only shortened here, the folder list only
// extended, and each change is followed by refresh() so that the cards agree with the settings.
const QString RECENT_KEY = QStringLiteral("recentProjects");
const QString FOLDERS_KEY = QStringLiteral("projectFolders");
// The width a card's name has: the grid cell less the item's padding and border on each side.
constexpr int CARD_TEXT_WIDTH = CARD_WIDTH - 2 * (8 + 2);

// The normal state has a transparent border as wide as the hover and selection borders, so a card
// does not shift when it is highlighted. The 8px padding and 2px border are also counted in
// CARD_TEXT_WIDTH and must be changed there too.
const char* const GALLERY_STYLE = R"(
QListWidget#projectGallery {
    background: #111419;
    color: #F2F4F7;
    border: 1px solid #303640;
    border-radius: 8px;
}
QListWidget#projectGallery::item {
    padding: 8px;
    border: 2px solid transparent;
    border-radius: 9px;
}
QListWidget#projectGallery::item:hover {
    background: #20252D;
    border: 2px solid #454E5C;
}
QListWidget#projectGallery::item:selected {
    background: #263342;
    border: 2px solid #65A9FF;
}
)";

} // namespace

ProjectManagerDialog::ProjectManagerDialog(QSettings& settings_store, QWidget* parent)
    : QDialog(parent), settings(settings_store)
{
    setWindowTitle(QStringLiteral("Morvane 2D Project Gallery"));
    resize(1120, 700);
    setMinimumSize(760, 480);

    _cache_dir = gallery_cache_folder();
    // An empty _cache_dir stands for "no disk cache" from here on: _thumbnail() then neither reads
    // nor writes cache files, and the gallery still works from the project files.
    if (!_cache_dir.isEmpty() && !QDir().mkpath(_cache_dir))
        _cache_dir.clear();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(10);

    auto* heading_row = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Projects"));
    heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    heading_row->addWidget(heading);
    heading_row->addStretch(1);
    search = new QLineEdit;
    search->setClearButtonEnabled(true);
    search->setMinimumWidth(300);
    search->setPlaceholderText(QStringLiteral("Search projects"));
    heading_row->addWidget(search);
    layout->addLayout(heading_row);

    auto* button_row = new QHBoxLayout;
    add_folder_button = new QPushButton(QStringLiteral("Add Project Folder"));
    refresh_button = new QPushButton(QStringLiteral("Refresh"));
    new_button = new QPushButton(QStringLiteral("+ New Project"));
    new_button->setDefault(true);
    button_row->addWidget(add_folder_button);
    button_row->addWidget(refresh_button);
    button_row->addStretch(1);
    button_row->addWidget(new_button);
    layout->addLayout(button_row);

    gallery = new QListWidget;
    gallery->setObjectName(QStringLiteral("projectGallery"));
    gallery->setViewMode(QListView::IconMode);
    gallery->setFlow(QListView::LeftToRight);
    gallery->setWrapping(true);
    gallery->setMovement(QListView::Static);
    // Holds because refresh() gives each item the same size hint; items of differing sizes would
    // be laid out wrongly.
    gallery->setUniformItemSizes(true);
    gallery->setWordWrap(false);
    gallery->setTextElideMode(Qt::ElideRight);
    gallery->setIconSize(QSize(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT));
    gallery->setGridSize(QSize(CARD_WIDTH, CARD_HEIGHT));
    gallery->setSpacing(8);
    gallery->setSelectionMode(QAbstractItemView::SingleSelection);
    gallery->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list emits customContextMenuRequested, connected below, only under this policy.
    gallery->setContextMenuPolicy(Qt::CustomContextMenu);
    gallery->setStyleSheet(QString::fromLatin1(GALLERY_STYLE));
    layout->addWidget(gallery, 1);

    auto* footer = new QHBoxLayout;
    summary = new QLabel;
    remove_missing_button = new QPushButton(QStringLiteral("Remove Missing"));
    open_folder_button = new QPushButton(QStringLiteral("Open Folder"));
    open_button = new QPushButton(QStringLiteral("Open Project"));
    close_button = new QPushButton(QStringLiteral("Close"));
    footer->addWidget(summary, 1);
    footer->addWidget(remove_missing_button);
    footer->addWidget(open_folder_button);
    footer->addWidget(open_button);
    footer->addWidget(close_button);
    layout->addLayout(footer);

    // The lookup gives null for a path without a card, for instance one hidden by the current
    // search, and then there is no icon to replace.
    _card_pictures.set_evict_handler([this](const QString& path, QPixmap&) {
        if (QListWidgetItem* item = _cards_by_path.value(path))
            item->setIcon(_placeholder_icon(item->data(CARD_METADATA_ROLE).value<GalleryMetadata>()));
    });
    // Resize and show events of the viewport change which cards are near the view just as
    // scrolling does, so both routes end in _schedule_near_pass().
    gallery->viewport()->installEventFilter(this);
    connect(gallery->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _schedule_near_pass(); });

    connect(search, &QLineEdit::textChanged, this, [this] { run_guarded([this] { refresh(); }); });
    connect(add_folder_button, &QPushButton::clicked, this, [this] { run_guarded([this] { _add_folder(); }); });
    connect(refresh_button, &QPushButton::clicked, this, [this] { run_guarded([this] { refresh(); }); });
    connect(new_button, &QPushButton::clicked, this, [this] { run_guarded([this] { _request_new(); }); });
    connect(remove_missing_button, &QPushButton::clicked, this, [this] { run_guarded([this] { _remove_missing(); }); });
    connect(open_folder_button, &QPushButton::clicked, this, [this] { run_guarded([this] { _reveal_selected(); }); });
    connect(open_button, &QPushButton::clicked, this, [this] { run_guarded([this] { _open_selected(); }); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(gallery, &QListWidget::itemDoubleClicked, this, [this] { run_guarded([this] { _open_selected(); }); });
    connect(gallery, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { run_guarded([this, position] { _show_context_menu(position); }); });

    // Comes last because it reads the search field and fills the gallery and the summary, which
    // must exist by then.
    refresh();
}

ProjectManagerDialog::~ProjectManagerDialog() = default;

QStringList ProjectManagerDialog::_candidate_paths() const
{
    return candidate_paths(settings_path_list(settings, RECENT_KEY), settings_path_list(settings, FOLDERS_KEY));
}

// Answers from the memory cache while the file's state is unchanged. A missing file, or one whose
// state cannot be read, gets default metadata that is not cached, so the file is looked at afresh
// on the next call.
GalleryMetadata ProjectManagerDialog::_metadata(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return default_metadata(path);
    // Taken before the content is read: should the file change in between, the entry carries the
    // older state, and the next call sees a mismatch and reads again.
    const auto state = gallery_platform::file_state(path);
    if (!state)
        return default_metadata(path);
    const auto cached = _metadata_cache.constFind(path);
    if (cached != _metadata_cache.constEnd() && cached->state == *state)
        return cached->metadata;
    GalleryMetadata metadata = read_metadata(path, *state);
    _metadata_cache.insert(path, CachedMetadata{*state, metadata});
    return metadata;
}

QString ProjectManagerDialog::_cache_path(const QString& path) const
{
    return QDir(_cache_dir).filePath(cache_file_name(path));
}

// Tries the disk cache first, then the picture inside the project file. A null image means there
// is none, and the card keeps its placeholder.
QImage ProjectManagerDialog::_thumbnail(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    const QString name = cache_file_name(path);
    if (!_cache_dir.isEmpty()) {
        if (const auto cached = read_cache_file(_cache_dir, name, MAX_CACHE_FILE_BYTES)) {
            // A cache file that does not decode is treated like an absent one: control falls
            // through to the project file, and a good picture from there is submitted for writing
            // under the same name.
            const QImage image = decode_bounded_png(*cached);
            if (!image.isNull())
                return image;
        }
    }
    const QImage image = archive_picture(path);
    // Without a cache folder the picture goes back at its full size, so the caller still has to
    // fit it to the card.
    if (image.isNull() || _cache_dir.isEmpty())
        return image;
    // The card never shows more than its own size, so a larger picture is kept at that size:
    // the same card, a bounded copy waiting for the writer, a quicker read next time.
    const QImage kept = fitted_to_card(image);
    // The job captures copies of the image, folder and name and never the dialog, so it touches no
    // member from the other thread. The PNG is encoded in memory first, and nothing is written
    // when encoding fails.
    _cache_writer.submit([kept, folder = _cache_dir, name] {
        run_guarded([&] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            if (buffer.open(QIODevice::WriteOnly) && kept.save(&buffer, "PNG", 3))
                write_cache_file(folder, name, bytes);
        });
    });
    return kept;
}

// Empty when nothing is selected; callers test for that. Single selection makes the first item the
// only one.
QString ProjectManagerDialog::_selected_path() const
{
    const QList<QListWidgetItem*> selected = gallery->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(CARD_PATH_ROLE).toString();
}

// Works out the new card list before touching the gallery, then swaps the contents with painting
// switched off. The selection is kept as a path, since clearing the list deletes the items.
void ProjectManagerDialog::refresh()
{
    const QString remembered = _selected_path();
    // Trimmed, so a search of blanks counts as empty and shows every candidate.
    const QString needle = search->text().trimmed().toLower();

    std::vector<GalleryMetadata> shown;
    for (const QString& path : _candidate_paths()) {
        GalleryMetadata metadata = _metadata(path);
        if (!needle.isEmpty() && !metadata.searchable_text().contains(needle))
            continue;
        shown.push_back(std::move(metadata));
    }

    // Makes timers still pending from the previous chain harmless: one that captured 4 finds 5
    // here and does nothing. The bump has to come before the new entries are queued, as they carry
    // the new number.
    ++_thumbnail_generation;
    _thumbnail_queue.clear();

    gallery->setUpdatesEnabled(false);
    // Emptied before the items are deleted, so that no lookup by path can return a dangling
    // pointer.
    _cards_by_path.clear();
    gallery->clear();
    // The near paths described the old rows; the next loaded picture or near pass works them out
    // again.
    _near.reset();
    QListWidgetItem* reselect = nullptr;
    for (const GalleryMetadata& metadata : shown) {
        // A picture kept from before shows at once; the queue below reloads it all the same.
        const QPixmap* kept = _card_pictures.peek(metadata.path);
        // Elided here, once: the view then lays out a short text at every paint.
        auto* item = new QListWidgetItem(kept ? card_icon(*kept) : _placeholder_icon(metadata),
                                         gallery->fontMetrics().elidedText(metadata.name, Qt::ElideRight,
                                                                           CARD_TEXT_WIDTH));
        _cards_by_path.insert(metadata.path, item);
        item->setTextAlignment(Qt::AlignTop | Qt::AlignHCenter);
        item->setData(CARD_PATH_ROLE, metadata.path);
        item->setData(CARD_METADATA_ROLE, QVariant::fromValue(metadata));
        item->setSizeHint(QSize(CARD_WIDTH, CARD_HEIGHT));
        item->setToolTip(card_tooltip(metadata));
        if (!metadata.exists)
            item->setForeground(QColor(0x8E, 0x98, 0xA5));
        gallery->addItem(item);
        if (!reselect && !remembered.isEmpty() && metadata.path == remembered)
            reselect = item;
        // Cards of missing files are not queued and stay on their placeholder.
        if (QFileInfo(metadata.path).isFile())
            _thumbnail_queue.push_back({_thumbnail_generation, metadata.path, metadata});
    }
    gallery->setUpdatesEnabled(true);

    const auto count = static_cast<qsizetype>(shown.size());
    summary->setText(QString::number(count) + (count == 1 ? QStringLiteral(" project") : QStringLiteral(" projects")));

    // When the earlier selection is filtered out or gone, the first card takes its place, so Open
    // Project has a target whenever a card is shown.
    if (!reselect && gallery->count() > 0)
        reselect = gallery->item(0);
    if (reselect)
        gallery->setCurrentItem(reselect);

    // Starts the one chain for this generation; each load then schedules the next.
    if (!_thumbnail_queue.empty())
        _schedule_thumbnail(0);
}

// Passing the dialog as context cancels the call if the dialog is destroyed first. The generation
// is captured now and compared when the timer fires.
void ProjectManagerDialog::_schedule_thumbnail(int delay_ms)
{
    // A timer left from an older refresh must not start a second chain on the new queue.
    QTimer::singleShot(delay_ms, this, [this, generation = _thumbnail_generation] {
        if (generation == _thumbnail_generation)
            run_guarded([this] { _load_next_thumbnail(); });
    });
}

// One link of the chain: takes the front entry, loads its picture, updates the card and schedules
// the next link. An entry without a picture does not stop the chain, because the scheduling stands
// outside that check.
void ProjectManagerDialog::_load_next_thumbnail()
{
    if (_thumbnail_queue.empty())
        return;
    const QueuedThumbnail entry = _thumbnail_queue.front();
    _thumbnail_queue.pop_front();
    if (entry.generation != _thumbnail_generation)
        return;
    const QImage image = _thumbnail(entry.path);
    if (!image.isNull()) {
        if (QListWidgetItem* item = _cards_by_path.value(entry.path)) {
            const QPixmap picture = QPixmap::fromImage(_card_icon(image));
            // Counts four bytes per pixel for the cache's byte limit: a 200 by 100 picture counts
            // as 80000. The cast comes first so that the product is computed in size_t rather than
            // int.
            const auto bytes = static_cast<std::size_t>(picture.width()) * picture.height() * 4;
            // Set before it is held: should holding it drop the oldest, that is another card.
            item->setIcon(card_icon(picture));
            _card_pictures.insert(entry.path, picture, bytes);
            // Cards far from the view go first when pictures are dropped.
            if (!_near)
                _near = _near_paths();
            // Touching the near pictures after each insert keeps them the most recently used. The
            // list is computed once and reused until a near pass or refresh() replaces it, which
            // spares a walk over all cards per picture.
            for (const QString& near : std::as_const(*_near))
                _card_pictures.get(near);
        }
    }
    // The one-millisecond delay returns to the event loop between pictures, so input and painting
    // get their turn.
    if (!_thumbnail_queue.empty() && entry.generation == _thumbnail_generation)
        _schedule_thumbnail(1);
}

// Draws a placeholder once per key and shares the icon after that. Existing projects are keyed by
// size, such as "1920x1080"; missing ones all share the empty key.
QIcon ProjectManagerDialog::_placeholder_icon(const GalleryMetadata& metadata)
{
    const QString key = metadata.exists ? metadata.width + QLatin1Char('x') + metadata.height : QString();
    auto icon = _placeholder_icons.find(key);
    if (icon == _placeholder_icons.end())
        icon = _placeholder_icons.insert(key, card_icon(QPixmap::fromImage(_placeholder(metadata))));
    return *icon;
}

QStringList ProjectManagerDialog::_near_paths() const
{
    const QRect view = gallery->viewport()->rect();
    // Works in viewport coordinates, as visualItemRect() does. With a view 600 high, the range
    // runs from 600 above the top edge to 600 below the bottom edge.
    const QRect near = view.adjusted(0, -view.height(), 0, view.height());
    QStringList paths;
    for (int row = 0; row < gallery->count(); ++row) {
        QListWidgetItem* item = gallery->item(row);
        if (gallery->visualItemRect(item).intersects(near))
            paths.append(item->data(CARD_PATH_ROLE).toString());
    }
    return paths;
}

void ProjectManagerDialog::_schedule_near_pass()
{
    if (_near_pass_queued)
        return;
    _near_pass_queued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass runs, so that a scroll arriving during it can queue another one,
        // and a pass that fails does not block later ones.
        _near_pass_queued = false;
        run_guarded([this] { _keep_near_pictures(); });
    });
}

void ProjectManagerDialog::_keep_near_pictures()
{
    _near = _near_paths();
    // Noted before anything is pushed. A queue that already held entries has a timer under way,
    // and scheduling again would run two chains side by side.
    const bool idle = _thumbnail_queue.empty();
    for (const QString& path : std::as_const(*_near)) {
        // The call does two jobs: it marks a held picture as recently used and tells whether it is
        // still held.
        if (_card_pictures.get(path))
            continue;
        const bool queued = std::any_of(_thumbnail_queue.begin(), _thumbnail_queue.end(),
                                        [&path](const QueuedThumbnail& entry) { return entry.path == path; });
        QListWidgetItem* item = _cards_by_path.value(path);
        // Goes to the front so that cards near the view load ahead of those already waiting. A
        // path already queued keeps its place rather than being loaded twice.
        if (!queued && item && QFileInfo(path).isFile())
            _thumbnail_queue.push_front(
                {_thumbnail_generation, path, item->data(CARD_METADATA_ROLE).value<GalleryMetadata>()});
    }
    if (idle && !_thumbnail_queue.empty())
        _schedule_thumbnail(0);
}

// Only watches: the event is passed on to the base class and is not consumed here.
bool ProjectManagerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == gallery->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        _schedule_near_pass();
    return QDialog::eventFilter(watched, event);
}

void ProjectManagerDialog::_open_selected()
{
    const QString path = _selected_path();
    // The file is checked again because it may have vanished since the last refresh(). The request
    // is emitted before accept() closes the dialog; otherwise the dialog stays open behind a
    // message.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        Q_EMIT open_requested(path);
        accept();
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Project Gallery"),
                    QStringLiteral("Select an existing project file."), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ProjectManagerDialog::_request_new()
{
    Q_EMIT new_requested();
    accept();
}

// Virtual, so a subclass can supply a folder without a dialog. The starting folder is derived from
// the recent projects.
QString ProjectManagerDialog::_choose_folder()
{
    QFileDialog dialog(this, QStringLiteral("Add Project Folder"),
                       project_dialog_folder(QString(), settings_path_list(settings, RECENT_KEY)));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return run_file_dialog(dialog);
}

void ProjectManagerDialog::_add_folder()
{
    const QString folder = _choose_folder();
    if (folder.isEmpty())
        return;
    QStringList folders = settings_path_list(settings, FOLDERS_KEY);
    // Compares the text exactly, so a folder is stored once per spelling. The refresh below runs
    // even for a known folder and picks up projects added to it since.
    if (!folders.contains(folder)) {
        folders.append(folder);
        settings.setValue(FOLDERS_KEY, folders);
    }
    refresh();
}

// Drops recent entries that are not files at this moment, which includes projects on a drive that
// is not connected. Kept entries are stored as they were written; the expanded form serves only
// for the check.
void ProjectManagerDialog::_remove_missing()
{
    QStringList kept;
    for (const QString& entry : settings_path_list(settings, RECENT_KEY)) {
        if (QFileInfo(expand_home(entry)).isFile())
            kept.append(entry);
    }
    settings.setValue(RECENT_KEY, kept);
    refresh();
}

void ProjectManagerDialog::_reveal_selected()
{
    const QString path = _selected_path();
    if (path.isEmpty())
        return;
    const QString folder = folder_to_reveal(path);
    // A folder that no longer exists ends the action without a message.
    if (!QFileInfo(folder).isDir())
        return;
    gallery_platform::open_folder(folder);
}

void ProjectManagerDialog::_remove_selected_from_recents()
{
    const QString path = _selected_path();
    if (path.isEmpty())
        return;
    // Both sides are brought to the same form before comparing, so an entry spelled differently
    // from the card's path is removed as well, along with any duplicates.
    const QString card = normal_path(expand_home(path));
    QStringList kept;
    for (const QString& entry : settings_path_list(settings, RECENT_KEY)) {
        if (normal_path(expand_home(entry)) != card)
            kept.append(entry);
    }
    settings.setValue(RECENT_KEY, kept);
    // A project that also lies under an added folder still has a card after this, as only the
    // recent list was changed.
    refresh();
}

void ProjectManagerDialog::_show_context_menu(const QPoint& position)
{
    QListWidgetItem* item = gallery->itemAt(position);
    if (!item)
        return;
    // The actions below work on the selection, not on the clicked item, so the card has to be
    // selected first.
    gallery->setCurrentItem(item);
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("Open Project"));
    QAction* reveal = menu.addAction(QStringLiteral("Open Folder"));
    menu.addSeparator();
    QAction* forget = menu.addAction(QStringLiteral("Remove from Recent Projects"));
    // The position is relative to the viewport, hence the mapping through it. A dismissed menu
    // returns null, which matches none of the branches.
    QAction* chosen = menu.exec(gallery->viewport()->mapToGlobal(position));
    if (chosen == open)
        _open_selected();
    else if (chosen == reveal)
        _reveal_selected();
    else if (chosen == forget)
        _remove_selected_from_recents();
}

} // namespace morvane
