#pragma once

// Main windows for the window tests: built over a settings store the test fills, and shown as
// the active window.

#include <memory>

#include <QApplication>
#include <QTest>
#include <QVariantMap>

#include "core/common/settings.h"
#include "core/health/memory.h"
#include "ui/controllers/canvas_commands.h"
#include "ui/controllers/language_choice.h"
#include "ui/controllers/layer_commands.h"
#include "ui/controllers/view_modes.h"
#include "ui/controllers/preferences_health.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/controllers/colour_selection.h"
#include "ui/main_window/main_window.h"

namespace morvane::testing {

inline void clear_settings()
{
    ApplicationSettings settings;
    settings.clear();
    settings.sync();
}

// `count` distinct icons in the layer list's thumbnail cache, as drawn ones are stored.
inline void fill_thumbnails(MainWindow& window, int count)
{
    LayerThumbnailCache& cache = window.families.find<LayerCommands>()->_layer_thumbnail_cache;
    for (int i = 0; i < count; ++i)
        cache.insert({.layer_id = QStringLiteral("filled ") + QString::number(i)}, QIcon(), QStringLiteral("normal"));
}

// A window over a store holding only `stored`.
inline std::unique_ptr<MainWindow> window_with(const QVariantMap& stored = {})
{
    clear_settings();
    {
        ApplicationSettings settings;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
    }
    return std::make_unique<MainWindow>();
}

// Plenty of memory, whatever the machine has, for as long as it lives: a window's health check
// that runs on a machine short of memory trims caches and the history behind the test. A test
// object holds one; a test that scripts memory installs its own probe over it.
class AmpleMemory final : public MemoryProbe {
public:
    AmpleMemory() : _before(set_memory_probe(this)) { }
    ~AmpleMemory() override { set_memory_probe(_before); }
    AmpleMemory(const AmpleMemory&) = delete;
    AmpleMemory& operator=(const AmpleMemory&) = delete;

    MemorySnapshot measure() const noexcept override { return {std::int64_t{16} << 30, std::int64_t{12} << 30}; }

private:
    const MemoryProbe* _before;
};

inline bool show_active(MainWindow& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowActive(&window);
}

} // namespace morvane::testing
