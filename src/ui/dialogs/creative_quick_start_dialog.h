#pragma once

#include <QDialog>

class QTextBrowser;

namespace morvane {

// A short guide to the creative tools: brushes, selections, gradients, guides, fills, stamps.
class CreativeQuickStartDialog : public QDialog {
    Q_OBJECT

public:
    explicit CreativeQuickStartDialog(QWidget* parent = nullptr);

    QTextBrowser* document = nullptr;
};

} // namespace morvane
