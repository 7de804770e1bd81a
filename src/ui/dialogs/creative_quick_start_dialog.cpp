/*
 * Shows a fixed guide in a scrolling text browser above a Close button. The constructor does all
 * the work: it builds the widgets, fills the browser once from GUIDE_HTML and connects the button.
 * The guide text is compiled into the program, so showing it needs no document file.
 */
#include "ui/dialogs/creative_quick_start_dialog.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/common/constants.h"
#include "ui/dialogs/dialog_support.h"

namespace morvane {

namespace {

// In this raw string, quotes and line breaks need no escapes, but a closing parenthesis directly
// followed by a double quote would end it. Qt's rich text knows only part of HTML and CSS, so new
// markup has to keep to that part. It applies padding to table cells but not to paragraphs, which
// is why the tip sits in a table.
const char* const GUIDE_HTML = R"(<html><head><style>
body { color: #E8E8E8; background-color: #24272B; font-family: 'Noto Sans', 'DejaVu Sans', 'Segoe UI', sans-serif;
       font-size: 11pt; line-height: 148%; }
h1, h2 { color: #F1C75B; }
code { color: #78D4EE; }
.tip { background-color: #2E3237; border-left: 4px solid #53B8D1; padding: 8px 12px; }
</style></head><body>
<h1>Creative Tools Quick Start</h1>

<h2>1. Choose a brush</h2>
<p>Open <code>View &rarr; Floating Brush Studio</code>, pick a category and then a pencil, ink, paint,
texture, blend, eraser or stamp preset. Raise <code>StreamLine</code> for cleaner animation lines.
Keep Flow and Scatter low for fast everyday drawing.</p>

<h2>2. Paint inside a selection</h2>
<p>Choose rectangle or lasso selection and the operation <code>Replace</code>, <code>Add</code>,
<code>Subtract</code> or <code>Intersect</code>. For the moment of one drag, Shift adds, Alt subtracts and
Shift+Alt intersects. After switching back to a brush the selection stays active and confines
painting to its inside.</p>

<h2>3. Apply a gradient</h2>
<p>Set the primary and secondary colours, choose <code>Creative &rarr; Linear Gradient</code> or
<code>Radial Gradient</code> and drag across the canvas. An active selection confines the gradient.</p>

<h2>4. Use perspective and rulers</h2>
<p>The perspective guide and the cross rulers are toggle buttons. While one is active, pencil, brush,
line and arrow drawing snaps to the nearest guide direction. <code>Edit Guide on Canvas</code> is only
for moving the horizon or the vanishing points. Holding Shift before drawing makes one straight brush
stroke in the drag direction.</p>

<h2>5. Fill enclosed areas</h2>
<p>Choose <code>Fill (G)</code>. Click one region, or drag across several enclosed regions and release
to fill every region the stroke touched. No fill preview is shown.</p>

<h2>6. Create a custom stamp</h2>
<p>Choose <code>Creative &rarr; Import Custom Stamp</code>. A transparent PNG is used as it is; in an
opaque image white becomes transparent and dark artwork becomes the stamp. Spacing, scatter and
rotation are set in the brush studio.</p>

<table width="100%" cellspacing="0" cellpadding="0"><tr><td class="tip">
<b>Performance:</b> custom stamp sources are limited to 512 px, stamps are cached while the program
runs, and texture and soft brushes work in bounded passes.
</td></tr></table>
</body></html>)";

} // namespace

CreativeQuickStartDialog::CreativeQuickStartDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(APP_NAME) + QStringLiteral(" Creative Tools Quick Start"));
    // Without a logo file this icon is empty and the dialog still opens.
    setWindowIcon(application_icon());
    resize(760, 650);
    setMinimumSize(560, 440);

    auto* layout = new QVBoxLayout(this);
    // The dialog owns the browser as its child, so the public pointer is valid only as long as the
    // dialog.
    document = new QTextBrowser(this);
    // Sends a web link to the desktop's browser; otherwise a click would make this widget try to
    // load it in place of the guide.
    document->setOpenExternalLinks(true);
    document->setAccessibleName(QStringLiteral("Scrollable creative tools beginner guide"));
    document->setHtml(QString::fromUtf8(GUIDE_HTML));
    // The stretch of 1 gives extra height to the text, while the button row keeps its own.
    layout->addWidget(document, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box emits rejected. Joined to accept(), the button ends
    // the dialog as Accepted, while Escape still ends it as Rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace morvane
