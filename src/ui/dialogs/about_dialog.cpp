/*
 * Builds the About window from top to bottom: a header with logo, name and version line, a framed
 * scrollable document, and a Close button. The constructor does all the work, and the widgets
 * belong to the dialog through Qt's parent links. The version line gets its system part from
 * running_system_text, and the document is the fixed HTML text.
 */
#include "ui/dialogs/about_dialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSysInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/common/constants.h"
#include "ui/dialogs/dialog_support.h"

namespace morvane {

namespace {

// Segoe UI, the typeface the look was drawn for, is not found on Linux desktops; their own
// sans-serif faces come first.
const char* const ABOUT_HTML = R"(<html><head><style>
body { color: #E8E8E8; background-color: #24272B; font-family: 'Noto Sans', 'DejaVu Sans', 'Segoe UI', sans-serif;
       font-size: 12pt; line-height: 155%; }
h1 { color: #F1C75B; font-size: 24pt; }
a { color: #69C8FF; text-decoration: none; }
p { margin-bottom: 14px; }
</style></head><body>
<h1>About Morvane 2D</h1>
<p>Morvane 2D is professional animation software for animators, artists, students and creators
who draw their animation frame by frame.</p>
<p>It is built for Linux desktops and focuses on fast workflows, smooth drawing, real-time
playback and production-friendly tools for 2D animation.</p>
</body></html>)";

} // namespace

QString running_system_text()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows 10/11 64-bit");
#else
    // WordSize is a constant set when the program is compiled, so a 64-bit build adds "64-bit"
    // after the product name.
    return QSysInfo::prettyProductName() + QLatin1Char(' ') + QString::number(QSysInfo::WordSize)
        + QStringLiteral("-bit");
#endif
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("About ") + QString::fromUtf8(APP_NAME));
    setWindowIcon(application_icon());
    resize(760, 620);
    setMinimumSize(560, 440);
    // Without this the header's labels show the sheet's frame colour as boxes.
    setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    logo = new QLabel(this);
    // The label is larger than the logo size asked for below, and centring spreads the difference:
    // (84 - 76) / 2 = 4 pixels on each side.
    logo->setFixedSize(84, 84);
    logo->setAlignment(Qt::AlignCenter);
    show_logo(logo, 76);
    header->addWidget(logo);

    auto* names = new QVBoxLayout;
    // This stretch and the equal one after the version line centre both texts vertically beside
    // the logo.
    names->addStretch(1);
    auto* title = new QLabel(QString::fromUtf8(APP_NAME), this);
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700; color: #F1C75B;"));
    names->addWidget(title);
    version = new QLabel(QStringLiteral("Version ") + QString::fromUtf8(APP_VERSION) + QStringLiteral(" | ")
                             + running_system_text(),
                         this);
    version->setStyleSheet(QStringLiteral("color: #C9CDD2; font-size: 12px;"));
    names->addWidget(version);
    names->addStretch(1);
    header->addLayout(names, 1);
    layout->addLayout(header);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("AboutDocumentPanel"));
    // The frame rule names the object because QTextBrowser is a QFrame too: a plain QFrame rule
    // would also reach the document inside.
    panel->setStyleSheet(QStringLiteral(
        "QFrame#AboutDocumentPanel { background: #24272B; border: 1px solid #50555C; border-radius: 6px; }"
        "QTextBrowser { border: none; padding: 18px; background: #24272B; }"));
    auto* panel_layout = new QVBoxLayout(panel);
    // One pixel on each side leaves room for the panel's border, which the document would
    // otherwise cover.
    panel_layout->setContentsMargins(1, 1, 1, 1);
    document = new QTextBrowser(panel);
    document->setFrameShape(QFrame::NoFrame);
    document->setOpenExternalLinks(true);
    document->setAccessibleName(QStringLiteral("Scrollable About Morvane 2D document"));
    document->setHtml(QString::fromUtf8(ABOUT_HTML));
    panel_layout->addWidget(document);
    // The stretch of 1 gives this panel the extra height when the window grows; header and buttons
    // have none.
    layout->addWidget(panel, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close carries the reject role; here it ends the dialog as accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace morvane
