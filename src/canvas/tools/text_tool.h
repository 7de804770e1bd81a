#pragma once

// The text tool: placing text layers, dragging their boxes, and the overlay editor that edits
// their text in place, with the live canvas update while typing and the record of each finished
// edit or drag; and the box overlay.

#include <optional>

#include <QPointF>
#include <QPointer>
#include <QString>

#include "canvas/tools/canvas_tool.h"
#include "core/project/records.h"

namespace morvane {

class CanvasProject;
class CanvasTextEditor;

class TextTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    bool interaction_open() const override { return !_interaction.isEmpty(); }
    void cancel() override { _interaction.clear(); }
    void other_tool_chosen(ToolId previous) override;
    void paint_overlay(QPainter& painter, double cosmetic_width) override;

    // Opens the overlay editor on the active text layer; false, with a status, without an
    // unlocked one.
    bool edit_active_text();
    // Refits the open editor's font size and place to the view; nothing without one.
    void sync_editor();
    // Places the open editor over its box after the view moved.
    void follow_view();
    // Closes the open editor, committing its text, or putting the text from before it back.
    void finish_edit();
    void discard_edit();
    // Deletes the editor without a record while the canvas is still whole, so that no focus
    // change of its going reaches a half-destroyed canvas.
    void release_editor() noexcept;

    // The open overlay editor; null when none is open.
    CanvasTextEditor* editor() const;
    bool editor_open() const { return _editor_open; }
    // The part of the box a drag holds ("move", "rotate", "scale"), empty without a drag.
    const QString& interaction() const { return _interaction; }

private:
    // Ends the editing; without commit the text data from before the edit returns. Ignored
    // without an open editor and while a close is running.
    void close_editor(bool commit);
    void live_text_changed();
    // An editor is open and its layer still exists as a text layer.
    bool editor_on_layer() const;
    void apply_editor_font();
    void position_editor();
    const CanvasProject& project() const;

    QString _interaction;
    bool _editor_open = false;
    QPointer<CanvasTextEditor> _editor;
    QString _layer_id;               // the layer the editor edits
    std::optional<Json> _before;     // text data when the editor opened or the drag began
    QPointF _start;                  // press point of the box drag
    std::optional<TextData> _initial; // text data at the press of the drag
    bool _committing = false;        // a close is running
};

} // namespace morvane
