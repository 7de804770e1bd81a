#pragma once

#include <set>

#include <QStringList>

#include "core/project/raster_project.h"

namespace morvane::test {

// Layer names bottom to top.
inline QStringList stack_names(const RasterProject& project)
{
    QStringList names;
    for (const Layer& layer : project.layers)
        names << layer.name;
    return names;
}

inline QString id_of(const RasterProject& project, const QString& name)
{
    for (const Layer& layer : project.layers) {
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
    for (const Layer& layer : project.layers) {
        const QString gid = project.group(layer.group_id) ? layer.group_id : QString();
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
    project.layers.front().name = names.front();
    for (qsizetype i = 1; i < names.size(); ++i) {
        Layer layer;
        layer.id = QStringLiteral("layer_%1").arg(i);
        layer.name = names[i];
        project.layers.push_back(layer);
        project.keys.emplace(layer.id, KeyframeSet{0});
        project.layer_transform_keys[layer.id][0] = LayerTransformState{};
        project.layer_interpolation[layer.id] = QStringLiteral("Ease In Out");
    }
}

} // namespace morvane::test
