/*
 * Stacks a heading and a muted notice at the top of a panel, then disables the panel, which greys
 * out both labels too.
 */
#include "ui/panels/stand_in.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace morvane {

void show_not_built(QWidget* panel, const QString& title)
{
    // Installs itself on `panel`, which must not have a layout yet.
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto* heading = new QLabel(title, panel);
    heading->setObjectName(QStringLiteral("PanelTitle"));
    heading->setWordWrap(true);
    auto* note = new QLabel(QStringLiteral("Not built yet."), panel);
    note->setObjectName(QStringLiteral("MutedLabel"));
    note->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch(1);
    panel->setEnabled(false);
}

} // namespace morvane
