#pragma once

#include <QDialog>

class QLabel;
class QTextBrowser;

namespace morvane {

// The product's About window: logo, name, version and a short scrollable document.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QLabel* logo = nullptr;
    QTextBrowser* document = nullptr;
};

} // namespace morvane
