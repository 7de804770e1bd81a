#include "ui/panels/left_tools.h"

#include <QLabel>
#include <QVBoxLayout>

namespace morvane {

LeftTools::LeftTools(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 10, 6, 10);
    auto* title = new QLabel(QStringLiteral("TOOLS"), this);
    title->setObjectName(QStringLiteral("RailTitle"));
    title->setAlignment(Qt::AlignHCenter);
    auto* note = new QLabel(QStringLiteral("Not built yet."), this);
    note->setObjectName(QStringLiteral("MutedLabel"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch(1);
    setEnabled(false);
}

void LeftTools::set_family(const QString&) { }
void LeftTools::set_guide_active(bool) { }

} // namespace morvane
