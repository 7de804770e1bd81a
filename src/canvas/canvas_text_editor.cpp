#include "canvas/canvas_text_editor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocumentFragment>

#include "core/health/crash_log.h"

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

QMimeData* CanvasTextEditor::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    // Qt copies and drags from inside its key and mouse handlers: a failure leaves the data empty.
    try {
        // The fragment's plain text ends its lines with "\n", as the layer's text does, where the
        // cursor's selected text would carry paragraph separators.
        data->setText(textCursor().selection().toPlainText());
    } catch (...) {
        append_crash_record(std::current_exception());
    }
    return data;
}

bool CanvasTextEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText() && !source->text().isEmpty();
}

void CanvasTextEditor::insertFromMimeData(const QMimeData* source)
{
    if (!canInsertFromMimeData(source))
        return;
    // Handing Qt a copy that holds nothing but the text keeps its cursor and undo handling while
    // no other format can be read.
    try {
        QMimeData plain;
        plain.setText(source->text());
        QPlainTextEdit::insertFromMimeData(&plain);
    } catch (...) {
        append_crash_record(std::current_exception());
    }
}

} // namespace morvane
