#pragma once

#include <functional>
#include <set>

#include <QStringList>

#include "core/project/raster_project.h"

namespace morvane {

// The project's renderer, whose caches tests fill with entries of their own.
struct RasterProjectCacheAccess {
    static SceneRenderer& renderer(RasterProject& project) { return project._renderer; }
};

} // namespace morvane

namespace morvane::test {

inline SceneRenderer& renderer_caches(RasterProject& project)
{
    return RasterProjectCacheAccess::renderer(project);
}

// Layer names bottom to top.
inline QStringList stack_names(const RasterProject& project)
{
    QStringList names;
    for (const Layer& layer : project.scene().layers())
        names << layer.name;
    return names;
}

inline QString id_of(const RasterProject& project, const QString& name)
{
    for (const Layer& layer : project.scene().layers()) {
        if (layer.name == name)
            return layer.id;
    }
    return {};
}

// Every group's members follow one another in the stack.
inline bool groups_contiguous(const RasterProject& project)
{
    std::set<QString> closed;
    QString current;
    for (const Layer& layer : project.scene().layers()) {
        const QString gid = project.scene().group(layer.group_id) ? layer.group_id : QString();
        if (gid == current)
            continue;
        if (!current.isEmpty())
            closed.insert(current);
        if (!gid.isEmpty() && closed.count(gid))
            return false;
        current = gid;
    }
    return true;
}

// A project whose stack, bottom to top, holds layers with the given names.
inline void name_stack(RasterProject& project, const QStringList& names)
{
    const QString first_active = project.scene().active_layer_id();
    const bool was_modified = project.scene().modified;
    project.edit_layer(project.scene().layers().front().id, [&](Layer& l) { l.name = names.front(); });
    for (qsizetype i = 1; i < names.size(); ++i) {
        project.add_layer();
        const QString id = project.scene().layers().back().id;
        project.edit_layer(id, [&](Layer& l) { l.name = names[i]; });
        project.set_layer_keys(id, {0});
    }
    project.set_active_layer(first_active);
    project.set_modified(was_modified);
}

// Writes the project's settings back with `edit` applied.
inline void edit_settings(RasterProject& project, const std::function<void(SceneSettings&)>& edit)
{
    SceneSettings settings = project.scene().settings();
    edit(settings);
    project.replace_settings(settings);
}

// Writes the project's tracks back with `edit` applied, as given (no normalising).
inline void edit_tracks(RasterProject& project, const std::function<void(SceneTracks&)>& edit)
{
    SceneTracks tracks = project.scene().tracks();
    edit(tracks);
    project.replace_tracks(std::move(tracks));
}

} // namespace morvane::test
