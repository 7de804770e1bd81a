#pragma once

// The small plain-text editor laid over a text layer's box while its text is edited on the canvas.

#include <QPlainTextEdit>

class QMimeData;

namespace morvane {

class CanvasTextEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit CanvasTextEditor(QWidget* parent = nullptr);

Q_SIGNALS:
    // Ctrl+Return or Ctrl+Enter, and the loss of keyboard focus.
    void commit_requested();
    // Escape.
    void cancel_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Copies, drags and pastes carry plain text only: the layer holds no markup, and Qt's plain
    // editor would otherwise give HTML, Markdown and ODF and take Markdown that comes first.
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

} // namespace morvane
