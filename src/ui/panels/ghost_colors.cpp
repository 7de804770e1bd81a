/*
 * Fills the ghost-colour combo boxes and keeps their selection, with the row data as the link
 * between a colour and its row. fill_ghost_list must run first, because select_ghost_color relies
 * on the final "Custom…" row.
 */
#include "ui/panels/ghost_colors.h"

#include <QColor>
#include <QComboBox>

#include "ui/panels/tool_icons.h"

namespace morvane {

namespace {

constexpr int CUSTOM_ROLE = Qt::UserRole + 1;

} // namespace

void fill_ghost_list(QComboBox& list, const std::array<GhostPreset, 5>& presets)
{
    for (const GhostPreset& preset : presets) {
        const QString color = QString::fromLatin1(preset.color);
        list.addItem(color_swatch_icon(color), QString::fromLatin1(preset.name), color);
    }
    list.addItem(QStringLiteral("Custom\u2026"), GHOST_CUSTOM_MARKER);
    list.setProperty(LAST_GHOST_COLOR, QString::fromLatin1(presets.front().color));
}

bool select_ghost_color(QComboBox& list, const QString& value)
{
    const QColor color = QColor::fromString(value);
    if (!color.isValid())
        return false;
    // Alpha is dropped and letters are raised to match the presets' spelling: "#80d94b50" becomes
    // "#D94B50" and finds Red.
    const QString text = color.name(QColor::HexRgb).toUpper();
    int row = list.findData(text, Qt::UserRole, Qt::MatchExactly);
    if (row < 0) {
        for (int i = list.count() - 1; i >= 0; --i)
            if (list.itemData(i, CUSTOM_ROLE).toString() == QLatin1String("custom"))
                list.removeItem(i);
        // The last row is "Custom…", so the new row goes just before it: with five presets it
        // takes row 5 and "Custom…" moves to 6.
        row = list.count() - 1;
        list.insertItem(row, color_swatch_icon(text), QStringLiteral("Custom ") + text, text);
        list.setItemData(row, QStringLiteral("custom"), CUSTOM_ROLE);
    }
    list.setCurrentIndex(row);
    list.setProperty(LAST_GHOST_COLOR, text);
    return true;
}

QString current_ghost_color(const QComboBox& list, const QString& fallback)
{
    const QString data = list.currentData().toString();
    return data.isEmpty() ? fallback : data;
}

} // namespace morvane
