#include "canvas/canvas_text_editor.h"

#include <QKeyEvent>

namespace morvane {

CanvasTextEditor::CanvasTextEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: rgba(24, 27, 31, 235); color: white; "
                                 "border: 1px solid #2AC7DE; padding: 3px; }"));
}

void CanvasTextEditor::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers().testFlag(Qt::ControlModifier)) {
        event->accept();
        Q_EMIT commit_requested();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        Q_EMIT cancel_requested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CanvasTextEditor::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT commit_requested();
}

} // namespace morvane
