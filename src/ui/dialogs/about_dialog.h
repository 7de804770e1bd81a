#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTextBrowser;

namespace morvane {

// The system the program runs on, for the About header: its own name and word size ("Debian
// GNU/Linux 12 (bookworm) 64-bit"), or "Windows 10/11 64-bit" on Windows.
QString running_system_text();

// The product's About window: logo, name, version and a short scrollable document.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QLabel* logo = nullptr;
    QLabel* version = nullptr;
    QTextBrowser* document = nullptr;
};

} // namespace morvane
