/*
 * Drives the splash, the About, quick start and shortcut help dialogs and the new-scene dialog
 * through their widgets, then checks text, signals, sizes and pixels. Most splash tests share a
 * ManualClock between the test and the splash's timer: starting a countdown stores its length and
 * callback there, and advance() runs the callback at once, so no real time passes. The blocking
 * new-scene dialog is driven by a step queued before it opens. Drawing is checked by painting into
 * images and reading single pixels.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSysInfo>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/common/constants.h"
#include "core/project/project_bounds.h"
#include "support/test_environment.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/busy_bar.h"
#include "ui/dialogs/canvas_preview_widget.h"
#include "ui/dialogs/creative_quick_start_dialog.h"
#include "ui/dialogs/new_project_dialog.h"
#include "ui/dialogs/shortcut_help_dialog.h"
#include "ui/dialogs/startup_splash.h"

using namespace morvane;

// Lets QTest carry this type as a data column, which get_values_data() fills and get_values()
// fetches. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<NewProjectValues>)

namespace {

// A countdown that moves only when the test advances it.
struct ManualClock {
    // Empty while no countdown runs; advance() then does nothing, however much time it is given.
    std::optional<int> remaining;
    std::function<void()> expired;
    // The length of each countdown started, in order, so a test can see restarts as well as their
    // effect.
    std::vector<int> starts;

    void advance(int milliseconds)
    {
        if (!remaining)
            return;
        *remaining -= milliseconds;
        if (*remaining <= 0) {
            // The state is cleared before the callback runs, so a countdown started from inside it
            // survives. The callback is copied for the same reason: a restart would overwrite the
            // stored function while it is still running. With 2200 set, advance(2000) leaves 200,
            // and a further advance(200) reaches 0 and fires once.
            remaining.reset();
            auto fire = expired;
            fire();
        }
    }
};

// Passes the splash's timer calls on to the shared clock. A second start() overwrites both the
// time and the callback, so one countdown at most is pending; stop() leaves the old callback in
// place, where it is harmless because advance() looks at the time first.
class ManualTimer final : public SplashTimer {
public:
    explicit ManualTimer(std::shared_ptr<ManualClock> clock) : _clock(std::move(clock)) { }
    void start(int milliseconds, std::function<void()> expired) override
    {
        _clock->remaining = milliseconds;
        _clock->expired = std::move(expired);
        _clock->starts.push_back(milliseconds);
    }
    void stop() override { _clock->remaining.reset(); }

private:
    // Shared because the splash owns the timer, while the test needs the clock to move time and
    // read what is left.
    std::shared_ptr<ManualClock> _clock;
};

// The splash with its About dialog replaced by a hook that runs while "About is open".
class TestSplash final : public StartupSplash {
public:
    explicit TestSplash(std::shared_ptr<ManualClock> clock)
        : StartupSplash(nullptr, std::make_unique<ManualTimer>(clock))
    {
    }
    std::function<void()> while_about_open;
    // Counted whether or not a hook is set, so a test can also prove that the dialog was not
    // opened.
    int about_runs = 0;

protected:
    void run_about_dialog() override
    {
        ++about_runs;
        if (while_about_open)
            while_about_open();
    }
};

// Member order matters: the splash is built from the clock, so the clock comes first, and the spy
// comes last so that it is destroyed before the splash it listens to.
struct SplashFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<TestSplash> splash = std::make_unique<TestSplash>(clock);
    std::unique_ptr<QSignalSpy> continued;

    SplashFixture()
    {
        // Listening starts before the splash is shown, so that no early signal is missed.
        continued = std::make_unique<QSignalSpy>(splash.get(), &StartupSplash::continue_requested);
        splash->show();
    }
    qsizetype emitted() const { return continued->count(); }
};

// The rows are picked for their edge cases: File comes twice with Edit in between, one row has no
// category, one has no shortcut, and the last needs full case folding, where ß equals ss.
QList<ShortcutRow> example_rows()
{
    return {
        {QStringLiteral("File"), QStringLiteral("Save"), QStringLiteral("Ctrl+S")},
        {QStringLiteral("Edit"), QStringLiteral("Undo"), QStringLiteral("Ctrl+Z")},
        {QStringLiteral("File"), QStringLiteral("Open"), QStringLiteral("Ctrl+O")},
        {QString(), QStringLiteral("Help"), QStringLiteral("F1")},
        {QStringLiteral("Colour"), QStringLiteral("Swap"), QString()},
        {QStringLiteral("Straße"), QStringLiteral("Maß"), QStringLiteral("M")},
    };
}

// "Category/Command" of every row shown, in tree order; categories shown without rows as
// "Category/".
QStringList shown_rows(const QTreeWidget* tree)
{
    QStringList shown;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* category = tree->topLevelItem(i);
        if (category->isHidden())
            continue;
        bool any = false;
        for (int j = 0; j < category->childCount(); ++j) {
            if (!category->child(j)->isHidden()) {
                shown << category->text(0) + u'/' + category->child(j)->text(0);
                any = true;
            }
        }
        // A heading left visible without rows adds an entry of its own, so a filter that forgets
        // to hide it fails the comparison.
        if (!any)
            shown << category->text(0) + u'/';
    }
    return shown;
}

// Looks a card up by the preset name in its data, not by its caption, since the two differ: "Half
// HD 960 x 540" is shown as "Half HD" above "960 × 540". Returns null when no card has the name.
QListWidgetItem* card(const NewProjectDialog& dialog, const QString& preset_name)
{
    for (int i = 0; i < dialog.preset->count(); ++i) {
        if (dialog.preset->item(i)->data(PRESET_ROLE).toString() == preset_name)
            return dialog.preset->item(i);
    }
    return nullptr;
}

// Brings a card's picture to the icon's own 126 x 76 size and to one pixel format, since comparing
// two QImages takes size and format into account as well as the pixels.
QImage icon_image(const QListWidgetItem* item)
{
    return item->icon().pixmap(QSize(126, 76)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage render_preview(const CanvasPreviewWidget& widget, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Magenta is no colour of the preview, so a spot the widget fails to paint cannot pass for its
    // background.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    widget.paint(painter, size);
    return image;
}

// Runs `step` on the new-scene dialog once its modal loop is running.
void when_dialog_runs(std::function<void(NewProjectDialog&)> step)
{
    // The zero timer fires from the event loop that the modal dialog itself runs, so this has to
    // be called before the blocking call that opens the dialog. If no new-scene dialog is active
    // by then, the check fails and the step is skipped.
    QTimer::singleShot(0, qApp, [step = std::move(step)] {
        auto* dialog = qobject_cast<NewProjectDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        step(*dialog);
        // A step that left the dialog open must not hang the test.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Compared exactly, not within a tolerance, so it has to equal the background colour that the
// preview paints.
const QColor PREVIEW_BACKGROUND(0x17, 0x1A, 0x20);

} // namespace

// QTest runs the slots without arguments as tests and uses each slot ending in _data to fill the
// table for the test of the same name. segment_centre() sits among them but is not run as a test,
// because it takes an argument and returns a value.
class TestDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- Start-up splash -------------------------------------------------------------------

    void splash_auto_close_has_a_floor_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("closes_after");
        // Requests under 500 ms, negative ones included, are raised to 500; longer ones are kept
        // as they are.
        QTest::newRow("100 waits 500") << 100 << 500;
        QTest::newRow("negative waits 500") << -40 << 500;
        QTest::newRow("500") << 500 << 500;
        QTest::newRow("2200") << 2200 << 2200;
    }
    void splash_auto_close_has_a_floor()
    {
        QFETCH(int, requested);
        QFETCH(int, closes_after);
        SplashFixture f;
        f.splash->begin_auto_close(requested);
        // Stops one millisecond short, so a countdown that is too short fails here, and one that
        // is too long fails after the next millisecond.
        f.clock->advance(closes_after - 1);
        QCOMPARE(f.emitted(), 0);
        QVERIFY(f.splash->isVisible());
        f.clock->advance(1);
        QCOMPARE(f.emitted(), 1);
        QVERIFY(f.splash->finished());
        QVERIFY(!f.splash->isVisible());
    }

    void splash_restarting_the_countdown_replaces_it()
    {
        // After 2000 of 2200 ms the first countdown has 200 left. Staying quiet for another 999 ms
        // proves that it is gone, and the signal at 1000 ms comes from the second one.
        SplashFixture f;
        f.splash->begin_auto_close(2200);
        f.clock->advance(2000);
        f.splash->begin_auto_close(1000);
        f.clock->advance(999);
        QCOMPARE(f.emitted(), 0);
        f.clock->advance(1);
        QCOMPARE(f.emitted(), 1);
    }

    void splash_pauses_while_about_is_open()
    {
        SplashFixture f;
        f.splash->begin_auto_close(2200);
        f.clock->advance(2000);
        // A minute passes while About is open. Without a stop before the dialog opens, the 200 ms
        // still left would run out here and close the splash under it.
        f.splash->while_about_open = [&] {
            f.clock->advance(60'000);
            QCOMPARE(f.emitted(), 0);
            QVERIFY(f.splash->isVisible());
        };
        f.splash->about_button->click();
        QCOMPARE(f.splash->about_runs, 1);
        // 1200 ms after the About dialog closes, whatever was left before.
        f.clock->advance(1199);
        QCOMPARE(f.emitted(), 0);
        f.clock->advance(1);
        QCOMPARE(f.emitted(), 1);
        // Two starts in all: the first countdown and the fresh one after About. The 200 ms left
        // over is not resumed.
        QCOMPARE(f.clock->starts, (std::vector<int>{2200, 1200}));
    }

    // No countdown was started here, yet closing About starts one of 1200 ms, so the splash goes
    // on by itself afterwards.
    void splash_about_before_the_countdown_starts_one()
    {
        SplashFixture f;
        f.splash->about_button->click();
        f.clock->advance(1199);
        QCOMPARE(f.emitted(), 0);
        f.clock->advance(1);
        QCOMPARE(f.emitted(), 1);
    }

    void splash_finished_while_about_is_open_stays_finished()
    {
        SplashFixture f;
        f.splash->begin_auto_close(2200);
        // Finishes the splash from inside the About hook. When the dialog returns, the splash must
        // notice this and not start its usual 1200 ms countdown; an empty clock proves that it did
        // not.
        f.splash->while_about_open = [&] { f.splash->finish(); };
        f.splash->about_button->click();
        QCOMPARE(f.emitted(), 1);
        QVERIFY(!f.clock->remaining);
    }

    // Once the Open button has finished the splash, each later way to continue must have no
    // effect: finishing again, a new countdown, showing and closing it, and the About button,
    // which no longer opens its dialog. The count stays at 1 throughout.
    void splash_continues_exactly_once()
    {
        SplashFixture f;
        f.splash->begin_auto_close(2200);
        f.clock->advance(300);
        f.splash->open_button->click();
        QCOMPARE(f.emitted(), 1);
        QVERIFY(!f.splash->isVisible());
        QVERIFY(!f.clock->remaining);

        f.splash->finish();
        f.splash->begin_auto_close(100);
        // Far more than any countdown used here, so one started by the line before would have
        // fired.
        f.clock->advance(10'000);
        f.splash->show();
        f.splash->close();
        f.splash->about_button->click();
        QCOMPARE(f.splash->about_runs, 0);
        QCOMPARE(f.emitted(), 1);
    }

    // The three ways to dismiss the splash take different paths through Qt, a close event, a key
    // press and a direct call, and each has to count as continuing.
    void splash_closing_continues_first_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window system close") << QStringLiteral("close");
        QTest::newRow("escape key") << QStringLiteral("escape");
        QTest::newRow("reject") << QStringLiteral("reject");
    }
    void splash_closing_continues_first()
    {
        QFETCH(QString, how);
        SplashFixture f;
        f.splash->begin_auto_close(2200);
        // Records whether the splash is still visible at each signal. A single `true` proves two
        // things at once: the signal came once, and it came before the splash was hidden, so what
        // follows it can appear first.
        std::vector<bool> visible_at_signal;
        QObject::connect(f.splash.get(), &StartupSplash::continue_requested, f.splash.get(),
                         [&] { visible_at_signal.push_back(f.splash->isVisible()); });
        if (how == QLatin1String("close"))
            f.splash->close();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(f.splash.get(), Qt::Key_Escape);
        else
            f.splash->reject();
        QCOMPARE(visible_at_signal, (std::vector<bool>{true}));
        QVERIFY(!f.splash->isVisible());
        QVERIFY(!f.clock->remaining);
        f.clock->advance(10'000);
        QCOMPARE(f.emitted(), 1);
    }

    // Uses the splash's default timer in place of the manual one. The request of 100 ms is raised
    // to 500, so the limit of 3000 ms leaves room for a slow machine, and waiting this way keeps
    // the event loop running.
    void splash_real_timer_finishes()
    {
        StartupSplash splash;
        QSignalSpy continued(&splash, &StartupSplash::continue_requested);
        splash.show();
        splash.begin_auto_close(100);
        QTRY_COMPARE_WITH_TIMEOUT(continued.count(), 1, 3000);
        QVERIFY(!splash.isVisible());
    }

    void splash_layout()
    {
        SplashFixture f;
        QCOMPARE(f.splash->size(), QSize(560, 330));
        QVERIFY(f.splash->windowFlags() & Qt::SplashScreen);
        QVERIFY(f.splash->windowFlags() & Qt::FramelessWindowHint);
        // The fixture owns the splash and its tests read it after it has closed, so Qt must not
        // delete it on close.
        QVERIFY(!f.splash->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(f.splash->about_button->text(), QStringLiteral("About"));
        QCOMPARE(f.splash->open_button->text(), QStringLiteral("Open Workspace"));
        QCOMPARE(f.splash->progress->maximum(), 0);
        QVERIFY(f.splash->findChild<QWidget*>(QStringLiteral("SplashFrame")));
        bool subtitle = false;
        // Searches all labels for the exact text, so the check does not depend on where the
        // subtitle sits in the layout.
        for (const QLabel* label : f.splash->findChildren<QLabel*>())
            subtitle = subtitle
                || label->text() == QStringLiteral("Professional 2D Animation Software  |  Version ") + APP_VERSION;
        QVERIFY(subtitle);
    }

    // The middle of the gold segment in a picture of the bar (mean column weighted by red), or
    // -1 without one.
    static int segment_centre(qint64 elapsed_ms)
    {
        QImage image(300, 7, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        BusyBar::paint(painter, QRectF(image.rect()), elapsed_ms);
        painter.end();
        // Row 3 is the middle of the 7 px high bar. The painter has been ended by now, so the
        // pixels are complete.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(3));
        double weight = 0, sum = 0;
        for (int x = 0; x < image.width(); ++x)
            if (qRed(row[x]) > 0x40) {
                // Brighter columns count for more, which places the centre well even when the
                // segment's ends fade. Column 100 with red 200 and column 102 with red 100 give
                // (20000 + 10200) / 300, cut to 100. Pixels with red of 64 or less are ignored as
                // background.
                weight += qRed(row[x]);
                sum += qRed(row[x]) * x;
            }
        return weight > 0 ? int(sum / weight) : -1;
    }

    void splash_busy_bar_sweeps()
    {
        // Samples the sweep at a tenth, half and nine tenths of the period; the centre has to move
        // right each time. The check that `start` is not negative rules out a picture without a
        // segment.
        const int start = segment_centre(BusyBar::PERIOD_MS / 10);
        const int middle = segment_centre(BusyBar::PERIOD_MS / 2);
        const int late = segment_centre(BusyBar::PERIOD_MS * 9 / 10);
        QVERIFY(start >= 0 && start < middle && middle < late);
        // Three whole periods later the bar has to look the same, so the position depends on the
        // time within the period alone.
        QCOMPARE(segment_centre(BusyBar::PERIOD_MS / 2 + 3 * BusyBar::PERIOD_MS), middle);

        SplashFixture f;
        // The bar reads this variable through the clock set below, so two grabs show different
        // moments without any waiting.
        qint64 now = 0;
        f.splash->progress->set_clock([&now] { return now; });
        QVERIFY(f.splash->progress->animating());
        const QImage first = f.splash->progress->grab().toImage();
        now = BusyBar::PERIOD_MS / 3;
        QVERIFY(f.splash->progress->grab().toImage() != first);
        // A hidden bar has to stop animating, so that it costs nothing while nobody sees it.
        f.splash->hide();
        QVERIFY(!f.splash->progress->animating());
    }

    // --- Logo ------------------------------------------------------------------------------

    void logo_is_optional_and_scaled_to_fit()
    {
        const QDir program(QCoreApplication::applicationDirPath());
        const QString logo_file = program.filePath(QStringLiteral("assets/icons/morvane_logo.png"));
        // The test writes a logo where the program looks for one and deletes it afterwards, so a
        // real logo in that place has to stop the test before it is overwritten.
        if (QFile::exists(logo_file))
            QSKIP("a logo is installed beside the test program");
        {
            // The dialogs built without a logo end with this block. The later checks need new
            // ones, constructed after the file has been written.
            AboutDialog about;
            StartupSplash splash;
            QVERIFY(about.windowIcon().isNull());
            QVERIFY(about.logo->pixmap().isNull());
            QVERIFY(splash.logo->pixmap().isNull());
        }
        QVERIFY(program.mkpath(QStringLiteral("assets/icons")));
        // Also runs when a check below fails and returns early. Otherwise the file would stay
        // behind, and the next run would take it for an installed logo and skip. rmpath() removes
        // empty folders only, so others' files are kept.
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(logo_file);
            program.rmpath(QStringLiteral("assets/icons"));
        });
        // Twice as wide as high, so a logo scaled without distortion has to keep 2:1: 76 wide
        // gives 38 high in About, and 100 gives 50 on the splash.
        QImage wide(200, 100, QImage::Format_ARGB32);
        wide.fill(Qt::red);
        QVERIFY(wide.save(logo_file));

        AboutDialog about;
        StartupSplash splash;
        QVERIFY(!about.windowIcon().isNull());
        QCOMPARE(about.logo->pixmap().size(), QSize(76, 38));
        QCOMPARE(splash.logo->pixmap().size(), QSize(100, 50));
    }

    // --- About and quick start -------------------------------------------------------------

    void about_names_the_running_system()
    {
        AboutDialog about;
        QCOMPARE(about.version->text(),
                 QStringLiteral("Version ") + APP_VERSION + QStringLiteral(" | ") + running_system_text());
#ifndef Q_OS_WIN
        // Left out on Windows, where the system's own name contains the word that the second check
        // forbids.
        QVERIFY(running_system_text().startsWith(QSysInfo::prettyProductName()));
        QVERIFY(!running_system_text().contains(QStringLiteral("Windows")));
#endif
    }

    void about_and_quick_start_close_as_accepted()
    {
        AboutDialog about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Morvane 2D"));
        QCOMPARE(about.document->accessibleName(), QStringLiteral("Scrollable About Morvane 2D document"));
        QVERIFY(about.document->toPlainText().startsWith(QStringLiteral("About Morvane 2D")));
        about.show();
        // A Close button has the reject role in Qt, so the accepted result below holds only if the
        // dialog connects it differently.
        about.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        QCOMPARE(about.result(), int(QDialog::Accepted));
        QVERIFY(!about.isVisible());

        CreativeQuickStartDialog guide;
        QCOMPARE(guide.windowTitle(), QStringLiteral("Morvane 2D Creative Tools Quick Start"));
        const QString text = guide.document->toPlainText();
        // Each search starts where the last title was found, so the sections have to appear in
        // this order. A missing title gives -1, which also fails the `next > at` check.
        qsizetype at = text.indexOf(QStringLiteral("Creative Tools Quick Start"));
        QVERIFY(at >= 0);
        for (const char* title : {"1. Choose a brush", "2. Paint inside a selection", "3. Apply a gradient",
                                  "4. Use perspective and rulers", "5. Fill enclosed areas",
                                  "6. Create a custom stamp", "Performance:"}) {
            const qsizetype next = text.indexOf(QString::fromUtf8(title), at);
            QVERIFY2(next > at, title);
            at = next;
        }
        guide.show();
        guide.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        QCOMPARE(guide.result(), int(QDialog::Accepted));
    }

    // --- Shortcut help ---------------------------------------------------------------------

    void shortcut_tree_groups_rows_by_first_seen_category()
    {
        // File/Open joins File although Edit came in between, and the row without a category goes
        // under General. Categories stay in the order in which they first appear and are not
        // sorted.
        ShortcutHelpDialog dialog(example_rows());
        QTreeWidget* tree = dialog.tree;
        QCOMPARE(shown_rows(tree), (QStringList{"File/Save", "File/Open", "Edit/Undo", "General/Help", "Colour/Swap",
                                                "Straße/Maß"}));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QVERIFY(tree->topLevelItem(i)->isExpanded());
            QVERIFY(tree->topLevelItem(i)->font(0).bold());
            QCOMPARE(tree->topLevelItem(i)->text(1), QString());
        }
        // Index 2 is General and index 3 is Colour. The rows repeat their category in the third
        // column, with General filled in for an empty one, and an empty shortcut reads Unassigned.
        const QTreeWidgetItem* help = tree->topLevelItem(2)->child(0);
        QCOMPARE(help->text(2), QStringLiteral("General"));
        const QTreeWidgetItem* swap = tree->topLevelItem(3)->child(0);
        QCOMPARE(swap->text(1), QStringLiteral("Unassigned"));
        QCOMPARE(swap->text(2), QStringLiteral("Colour"));
        // A help window that is not modal leaves the rest of the program usable while it is open.
        QVERIFY(!dialog.isModal());
    }

    void shortcut_filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{"File/Save", "File/Open", "Edit/Undo", "General/Help", "Colour/Swap", "Straße/Maß"};
        QTest::newRow("empty") << QString() << all;
        QTest::newRow("blanks only") << QStringLiteral("   ") << all;
        QTest::newRow("shortcut") << QStringLiteral("ctrl+s") << QStringList{"File/Save"};
        QTest::newRow("category in capitals") << QStringLiteral("FILE") << QStringList{"File/Save", "File/Open"};
        // A query is matched against the command, shortcut and category joined by single blanks,
        // so "save ctrl" is found where the first column ends and the second begins.
        QTest::newRow("across columns") << QStringLiteral("save ctrl") << QStringList{"File/Save"};
        QTest::newRow("trimmed") << QStringLiteral("  Undo\t") << QStringList{"Edit/Undo"};
        QTest::newRow("substituted category") << QStringLiteral("general") << QStringList{"General/Help"};
        QTest::newRow("unassigned shortcut") << QStringLiteral("unassigned") << QStringList{"Colour/Swap"};
        // Upper-case MASS finds Maß because full case folding turns ß into ss; a plain lower-case
        // comparison would miss it.
        QTest::newRow("full folding of command") << QStringLiteral("MASS") << QStringList{"Straße/Maß"};
        QTest::newRow("full folding of category") << QStringLiteral("STRASSE") << QStringList{"Straße/Maß"};
        // Outer blanks are trimmed but inner ones count, so two blanks do not match the single one
        // between columns.
        QTest::newRow("column boundary is one blank") << QStringLiteral("save  ctrl") << QStringList{};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{};
    }
    void shortcut_filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        ShortcutHelpDialog dialog(example_rows());
        dialog.search->setText(query);
        QCOMPARE(shown_rows(dialog.tree), shown);
        // Clearing the search has to bring back all six rows, even after a query that hid
        // everything.
        dialog.search->clear();
        QCOMPARE(shown_rows(dialog.tree).size(), 6);
    }

    // --- New-scene dialog: labels and sizes ------------------------------------------------

    void ratio_and_orientation_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("orientation");
        // Both sides are divided by their greatest common divisor: 120 for 1920 x 1080 gives 16:9,
        // and 40 for 1000 x 720 gives 25:18.
        QTest::newRow("16:9") << 1920 << 1080 << "16:9" << "Landscape";
        QTest::newRow("25:18") << 1000 << 720 << "25:18" << "Landscape";
        QTest::newRow("50:27") << 1000 << 540 << "50:27" << "Landscape";
        QTest::newRow("4:5") << 1080 << 1350 << "4:5" << "Portrait";
        QTest::newRow("1:30") << 64 << 1920 << "1:30" << "Portrait";
        QTest::newRow("square") << 777 << 777 << "1:1" << "Square";
        QTest::newRow("coprime") << 1021 << 1019 << "1021:1019" << "Landscape";
        // Without this rule a zero side would give a ratio of 0:1.
        QTest::newRow("zero side counts as 1") << 0 << 5 << "1:5" << "Portrait";
    }
    void ratio_and_orientation()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, ratio);
        QFETCH(QString, orientation);
        QCOMPARE(canvas_ratio_text(width, height), ratio);
        QCOMPARE(canvas_orientation_text(width, height), orientation);
    }

    void fitted_canvas_size_keeps_proportions_data()
    {
        QTest::addColumn<QSize>("preset");
        QTest::addColumn<QSize>("made");
        // A canvas with a side over 1920 is scaled as a whole until its longer side is 1920: 2560
        // x 1440 times 0.75 gives 1920 x 1080, and 1000 x 3000 times 0.64 gives 640 x 1920.
        QTest::newRow("2K") << QSize(2560, 1440) << QSize(1920, 1080);
        QTest::newRow("4K UHD") << QSize(3840, 2160) << QSize(1920, 1080);
        QTest::newRow("within the bound") << QSize(1080, 1920) << QSize(1080, 1920);
        QTest::newRow("tall") << QSize(1000, 3000) << QSize(640, 1920);
        // Half of 1081 is 540.5, which rounds to the even 540 and not up to 541.
        QTest::newRow("half to even") << QSize(3840, 1081) << QSize(1920, 540);
        // The scale of 0.192 would leave 19.2 px, so the side is raised to 64 and the proportions
        // give way. The next row shows the same lower bound on a canvas that needs no scaling.
        QTest::newRow("thin side held at the lower bound") << QSize(10000, 100) << QSize(1920, 64);
        QTest::newRow("small side raised to the lower bound") << QSize(32, 500) << QSize(64, 500);
    }
    void fitted_canvas_size_keeps_proportions()
    {
        QFETCH(QSize, preset);
        QFETCH(QSize, made);
        QCOMPARE(fitted_canvas_size(preset.width(), preset.height()), made);
    }

    void preset_cards_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("card_text");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("ratio");
        // Expected on the cards whose named size exceeds the bound. Their caption shows the size
        // that is made, while the preset name keeps the larger one.
        const QString note = QStringLiteral("\nMade at 1920 × 1080: canvases hold at most 1920 px per side");
        QTest::newRow("Half HD") << "Half HD 960 x 540" << "Half HD\n960 × 540"
                                 << "Lightweight animation and fast previews" << QSize(960, 540) << "16:9 · Landscape";
        QTest::newRow("HD") << "HD 1280 x 720" << "HD\n1280 × 720" << "Standard HD animation" << QSize(1280, 720)
                            << "16:9 · Landscape";
        QTest::newRow("Full HD") << "Full HD 1920 x 1080" << "Full HD\n1920 × 1080"
                                 << "Film, YouTube and studio delivery" << QSize(1920, 1080) << "16:9 · Landscape";
        QTest::newRow("2K") << "2K 2560 x 1440" << "2K\n1920 × 1080" << "High-detail production canvas" + note
                            << QSize(1920, 1080) << "16:9 · Landscape";
        QTest::newRow("4K") << "4K UHD 3840 x 2160" << "4K UHD\n1920 × 1080" << "Ultra-high-resolution delivery" + note
                            << QSize(1920, 1080) << "16:9 · Landscape";
        QTest::newRow("square") << "Instagram Square 1080 x 1080" << "Instagram Square\n1080 × 1080"
                                << "Square social animation" << QSize(1080, 1080) << "1:1 · Square";
        QTest::newRow("portrait") << "Instagram Portrait 1080 x 1350" << "Instagram Portrait\n1080 × 1350"
                                  << "Portrait social post" << QSize(1080, 1350) << "4:5 · Portrait";
        QTest::newRow("story") << "Instagram Story / Reels 1080 x 1920" << "Story / Reels\n1080 × 1920"
                               << "Vertical stories and reels" << QSize(1080, 1920) << "9:16 · Portrait";
        QTest::newRow("mobile HD") << "Mobile Portrait HD 720 x 1280" << "Mobile Portrait HD\n720 × 1280"
                                   << "Lightweight vertical animation" << QSize(720, 1280) << "9:16 · Portrait";
        QTest::newRow("mobile Full HD") << "Mobile Portrait Full HD 1080 x 1920"
                                        << "Mobile Portrait Full HD\n1080 × 1920" << "Full-HD vertical animation"
                                        << QSize(1080, 1920) << "9:16 · Portrait";
        QTest::newRow("mobile landscape") << "Mobile Landscape 1920 x 1080" << "Mobile Landscape\n1920 × 1080"
                                          << "Landscape mobile and presentation" << QSize(1920, 1080)
                                          << "16:9 · Landscape";
    }
    void preset_cards()
    {
        QFETCH(QString, name);
        QFETCH(QString, card_text);
        QFETCH(QString, tooltip);
        QFETCH(QSize, size);
        QFETCH(QString, ratio);
        NewProjectDialog dialog;
        QListWidgetItem* item = card(dialog, name);
        QVERIFY(item);
        QCOMPARE(item->text(), card_text);
        QCOMPARE(item->toolTip(), tooltip);
        dialog.preset->setCurrentItem(item);
        // The boxes hold the size that will be made, so the 2K card gives 1920 x 1080. They are
        // locked for presets and open for editing under Custom.
        QCOMPARE(QSize(dialog.width_value->value(), dialog.height_value->value()), size);
        QVERIFY(!dialog.width_value->isEnabled());
        QVERIFY(!dialog.height_value->isEnabled());
        QCOMPARE(dialog.ratio_label->text(), ratio);
        QVERIFY(dialog.template_name->text().startsWith(name));
        // Compares two truth values: the label beside the preview has to mention the reduced size
        // exactly when the card's tooltip does.
        QCOMPARE(dialog.template_name->text().contains(QStringLiteral("Made at 1920 × 1080")),
                 tooltip.contains(QStringLiteral("Made at")));
        QCOMPARE(QSize(dialog.preview->canvas_width(), dialog.preview->canvas_height()), size);
    }

    void preset_card_tables_fall_back_for_unknown_names()
    {
        // An unknown name serves as its own title and gets a general tooltip, so a preset added
        // without table entries still has a usable card.
        QCOMPARE(preset_card_title(QStringLiteral("Poster 1000 x 1414")), QStringLiteral("Poster 1000 x 1414"));
        QCOMPARE(preset_card_tooltip(QStringLiteral("Poster 1000 x 1414")), QStringLiteral("Canvas template"));
        QCOMPARE(preset_card_title(QStringLiteral("Custom")), QStringLiteral("Custom Size"));
    }

    void gallery_follows_the_presets_in_order()
    {
        NewProjectDialog dialog;
        // Count and order both have to match the preset table, and the dialog opens on its first
        // entry.
        QCOMPARE(dialog.preset->count(), int(PROJECT_PRESETS.size()));
        for (int i = 0; i < dialog.preset->count(); ++i)
            QCOMPARE(dialog.preset->item(i)->data(PRESET_ROLE).toString(), QString::fromUtf8(PROJECT_PRESETS[i].name));
        QCOMPARE(dialog.preset->objectName(), QStringLiteral("canvasTemplateGallery"));
        QCOMPARE(dialog.preset->currentRow(), 0);
        QCOMPARE(dialog.template_name->text(), QStringLiteral("Half HD 960 x 540"));
        const QListWidgetItem* custom = card(dialog, QStringLiteral("Custom"));
        QCOMPARE(custom->text(), QStringLiteral("Custom Size\nSet width × height"));
        QCOMPARE(custom->toolTip(), QStringLiteral("Enter any supported canvas size"));
        // The limits are compared with the core constants, not with fixed numbers, so the dialog
        // has to follow when they change.
        QCOMPARE(dialog.frames->maximum(), MAX_TIMELINE_LENGTH);
        QCOMPARE(dialog.fps->itemText(dialog.fps->count() - 1), QString::number(MAX_FPS));
    }

    void custom_keeps_the_size_and_redraws_its_card()
    {
        NewProjectDialog dialog;
        // A preset is chosen first so that Custom has a size to take over: its boxes have to keep
        // 1280 x 720 and not jump to a default.
        dialog.preset->setCurrentItem(card(dialog, QStringLiteral("HD 1280 x 720")));
        QListWidgetItem* custom = card(dialog, QStringLiteral("Custom"));
        dialog.preset->setCurrentItem(custom);
        QCOMPARE(dialog.width_value->value(), 1280);
        QCOMPARE(dialog.height_value->value(), 720);
        QVERIFY(dialog.width_value->isEnabled());
        QVERIFY(dialog.height_value->isEnabled());
        QCOMPARE(dialog.template_name->text(), QStringLiteral("Custom"));
        // Selecting Custom does not redraw its card. It still shows the initial 1920 x 1080
        // picture until a box is edited.
        QCOMPARE(icon_image(custom), NewProjectDialog::_preset_icon(1920, 1080, true));

        // Each edit updates the label, the preview and the Custom card together; with the height
        // still at 720 the ratio becomes 25:18.
        dialog.width_value->setValue(1000);
        QCOMPARE(dialog.ratio_label->text(), QStringLiteral("25:18 · Landscape"));
        QCOMPARE(dialog.preview->canvas_width(), 1000);
        QCOMPARE(icon_image(custom), NewProjectDialog::_preset_icon(1000, 720, true));

        dialog.width_value->setValue(64);
        dialog.height_value->setValue(1920);
        QCOMPARE(dialog.ratio_label->text(), QStringLiteral("1:30 · Portrait"));

        // A preset card overwrites the boxes; the Custom card keeps its last picture.
        dialog.preset->setCurrentItem(card(dialog, QStringLiteral("Full HD 1920 x 1080")));
        QCOMPARE(dialog.width_value->value(), 1920);
        QCOMPARE(dialog.height_value->value(), 1080);
        QVERIFY(!dialog.width_value->isEnabled());
        QCOMPARE(icon_image(custom), NewProjectDialog::_preset_icon(64, 1920, true));
    }

    void color_button_shows_the_colour_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("text_color");
        QTest::newRow("white") << QColor(255, 255, 255) << "#FFFFFF" << "#111111";
        QTest::newRow("dark blue") << QColor(0x10, 0x20, 0x30) << "#102030" << "#FFFFFF";
        // This row and the next pin the switch: up to lightness 127 the text is white, from 128 it
        // is nearly black.
        QTest::newRow("lightness 127") << QColor(127, 127, 127) << "#7F7F7F" << "#FFFFFF";
        QTest::newRow("lightness 128") << QColor(128, 128, 128) << "#808080" << "#111111";
        QTest::newRow("khaki") << QColor(0xF0, 0xE6, 0x8C) << "#F0E68C" << "#111111";
    }
    void color_button_shows_the_colour()
    {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QFETCH(QString, text_color);
        NewProjectDialog dialog;
        dialog.set_canvas_color(color);
        QCOMPARE(dialog.color_button->text(), text);
        QVERIFY(dialog.color_button->styleSheet().contains(QStringLiteral("background-color: ") + text));
        // The leading semicolon keeps this from matching the background-color entry, which also
        // ends in "color: ".
        QVERIFY(dialog.color_button->styleSheet().contains(QStringLiteral("; color: ") + text_color));
        // The dialog returns the colour as the same upper-case text that the button shows.
        QCOMPARE(dialog.values().color, text);
    }

    // --- New-scene dialog: get_values ------------------------------------------------------

    void get_values_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<NewProjectValues>>("expected");
        // The values are width, height, frame rate, length in frames, colour and transparency.
        // These are the defaults that come from accepting the dialog untouched.
        QTest::newRow("create at once")
            << "create" << std::optional<NewProjectValues>(NewProjectValues{960, 540, 24, 120, "#FFFFFF", false});
        QTest::newRow("changed settings")
            << "change" << std::optional<NewProjectValues>(NewProjectValues{1920, 1080, 60, 48, "#102030", true});
        QTest::newRow("enter key")
            << "enter" << std::optional<NewProjectValues>(NewProjectValues{960, 540, 24, 120, "#FFFFFF", false});
        // An empty optional means that the user backed out, which callers can tell apart from any
        // set of values.
        QTest::newRow("cancel") << "cancel" << std::optional<NewProjectValues>();
        QTest::newRow("escape") << "escape" << std::optional<NewProjectValues>();
        QTest::newRow("close") << "close" << std::optional<NewProjectValues>();
    }
    void get_values()
    {
        QFETCH(QString, action);
        QFETCH(std::optional<NewProjectValues>, expected);
        QWidget parent;
        // Queued first, because get_values() below does not return until its dialog has closed.
        when_dialog_runs([action](NewProjectDialog& dialog) {
            QCOMPARE(dialog.parentWidget() != nullptr, true);
            if (action == QLatin1String("create")) {
                dialog.create_button->click();
            } else if (action == QLatin1String("change")) {
                // The 4K card is chosen on purpose: the result has to carry the reduced 1920 x
                // 1080, not the size in its name.
                dialog.preset->setCurrentItem(card(dialog, QStringLiteral("4K UHD 3840 x 2160")));
                dialog.fps->setCurrentText(QStringLiteral("60"));
                dialog.frames->setValue(48);
                dialog.transparent->setChecked(true);
                dialog.set_canvas_color(QColor(0x10, 0x20, 0x30));
                dialog.create_button->click();
            } else if (action == QLatin1String("enter")) {
                // The key goes to the dialog itself and not to a button, so it also checks that
                // Enter means Create.
                QTest::keyClick(&dialog, Qt::Key_Return);
            } else if (action == QLatin1String("cancel")) {
                dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            } else if (action == QLatin1String("escape")) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                dialog.close();
            }
        });
        QCOMPARE(NewProjectDialog::get_values(&parent), expected);
    }

    // --- Pixels ----------------------------------------------------------------------------

    void preview_draws_the_canvas_in_proportion()
    {
        CanvasPreviewWidget widget;
        widget.set_canvas(1920, 1080, QColor(0xC0, 0x30, 0x30), false);
        // 400 x 300: area (28, 24) 344 x 214; the canvas is 344 x 193.5 at (28, 34.25).
        const QImage image = render_preview(widget, QSize(400, 300));
        // The sample points follow from the layout above: 344 x 1080 / 1920 is 193.5 high, and
        // half of the 20.5 px left over puts the top at 24 + 10.25 = 34.25.
        QCOMPARE(image.pixelColor(3, 3), PREVIEW_BACKGROUND);
        QCOMPARE(image.pixelColor(200, 131), QColor(0xC0, 0x30, 0x30));
        // Just inside the top left corner, so a canvas that is too small or shifted by a few
        // pixels is noticed.
        QCOMPARE(image.pixelColor(30, 36), QColor(0xC0, 0x30, 0x30));
        QCOMPARE(image.pixelColor(200, 31), PREVIEW_BACKGROUND); // above the canvas
        QCOMPARE(image.pixelColor(25, 131), PREVIEW_BACKGROUND);  // left of it, no shadow there
        // The shadow to the right and below is darker than the background.
        QVERIFY(image.pixelColor(375, 131).lightness() < PREVIEW_BACKGROUND.lightness());
        // The canvas ends at x = 372 and y = 227.75, so this point and the one before lie about 3
        // px outside it, within the shadow.
        QVERIFY(image.pixelColor(200, 231).lightness() < PREVIEW_BACKGROUND.lightness());
        QCOMPARE(image.pixelColor(200, 240), PREVIEW_BACKGROUND); // below shadow, above captions
        // Both captions put light text on the background.
        const auto band_has_text = [&](int top, int bottom) {
            // Looks for any pixel lighter than 110. The background has a lightness of about 27, so
            // faint edges do not count as text. The outer 14 px on each side are left out.
            for (int y = top; y < bottom; ++y)
                for (int x = 14; x < 386; ++x)
                    if (image.pixelColor(x, y).lightness() > 110)
                        return true;
            return false;
        };
        QVERIFY(band_has_text(248, 270));
        QVERIFY(band_has_text(271, 289));
        // Nothing may be drawn below the second caption, so text that slips downwards is caught
        // too.
        QVERIFY(!band_has_text(289, 300));
    }

    void preview_checkerboard_when_transparent()
    {
        CanvasPreviewWidget widget;
        // The canvas colour is passed but must not show: with transparency on, the checkerboard
        // takes its place.
        widget.set_canvas(1920, 1080, QColor(0xC0, 0x30, 0x30), true);
        const QImage image = render_preview(widget, QSize(400, 300));
        // Cells of 12 px from (28, 34.25).
        const QColor even(222, 222, 222);
        const QColor odd(176, 176, 176);
        // Offsets of 6 and 18 are the middles of the first and second cells, well away from the
        // edges, where the fractional top of 34.25 could blend two colours.
        QCOMPARE(image.pixelColor(28 + 6, 34 + 6), even);
        QCOMPARE(image.pixelColor(28 + 18, 34 + 6), odd);
        QCOMPARE(image.pixelColor(28 + 6, 34 + 18), odd);
        QCOMPARE(image.pixelColor(28 + 18, 34 + 18), even);
        // Column 10 and row 7 add up to 17, an odd sum, so this cell is the darker one. It shows
        // that the pattern holds far from the corner.
        QCOMPARE(image.pixelColor(28 + 12 * 10 + 6, 34 + 12 * 7 + 6), odd);
        QCOMPARE(image.pixelColor(200, 31), PREVIEW_BACKGROUND);
    }

    void preview_keeps_a_thin_canvas_visible()
    {
        CanvasPreviewWidget widget;
        // Sizes below 1 are raised to 1, which keeps the scaling from dividing by zero.
        widget.set_canvas(0, -5, Qt::white, false);
        QCOMPARE(widget.canvas_width(), 1);
        QCOMPARE(widget.canvas_height(), 1);
        // In true proportion this canvas would be a tiny fraction of a pixel wide, so the preview
        // has to widen it. The loop looks around x = 200, the middle of the area, and accepts any
        // pixel that differs from the background.
        widget.set_canvas(1, 1'000'000, QColor(0xC0, 0x30, 0x30), false);
        const QImage image = render_preview(widget, QSize(400, 300));
        bool drawn = false;
        for (int x = 195; x <= 205; ++x)
            drawn = drawn || image.pixelColor(x, 131) != PREVIEW_BACKGROUND;
        QVERIFY(drawn);
    }

    void preset_icon_pixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QColor>("color");
        const QColor background(0x24, 0x29, 0x33);
        const QColor page(0xF4, 0xF5, 0xF7);
        const QColor custom_page(0xDC, 0xE7, 0xFF);
        const QColor plus(0x3E, 0x6D, 0xB3);
        // Area (10, 8) 106 x 58, centre (63, 37).
        QTest::newRow("corner") << QSize(960, 540) << false << QPoint(1, 1) << background;
        // A 960 x 540 page fits the area's height of 58 and is about 103 px wide, from x = 11.4 to
        // 114.6, so x = 13 in the next row is just inside its left edge.
        QTest::newRow("landscape page") << QSize(960, 540) << false << QPoint(63, 37) << page;
        QTest::newRow("landscape page edge") << QSize(960, 540) << false << QPoint(13, 37) << page;
        // A 720 x 1280 page is only about 33 px wide and starts near x = 47, so x = 30 shows
        // background.
        QTest::newRow("portrait beside page") << QSize(720, 1280) << false << QPoint(30, 37) << background;
        // Five pixels right of the centre lies on the plus sign's arm. The point in the last row
        // is clear of the plus but still on the page.
        QTest::newRow("custom plus") << QSize(1920, 1080) << true << QPoint(63 + 5, 37) << plus;
        QTest::newRow("custom page") << QSize(1920, 1080) << true << QPoint(63 + 20, 37 + 15) << custom_page;
    }
    void preset_icon_pixels()
    {
        QFETCH(QSize, size);
        QFETCH(bool, custom);
        QFETCH(QPoint, point);
        QFETCH(QColor, color);
        const QImage icon = NewProjectDialog::_preset_icon(size.width(), size.height(), custom);
        // The same size that icon_image() asks for, so the cards' pictures can be compared without
        // scaling.
        QCOMPARE(icon.size(), QSize(126, 76));
        QCOMPARE(icon.pixelColor(point), color);
    }
};

// Widgets need a QApplication; the macro isolates the environment before creating it, so the
// dialogs never see the user's own settings.
MORVANE_TEST_MAIN_WITH(QApplication, TestDialogs)
#include "test_dialogs.moc"
