#include "ui/panels/left_tools.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/panels/tool_icons.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

LeftTools::LeftTools(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PrimaryToolRail"));
    setFixedWidth(92);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(5);
    auto* title = new QLabel(QStringLiteral("TOOLS"), this);
    title->setObjectName(QStringLiteral("RailTitle"));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    for (const ToolFamily& family : TOOL_FAMILIES) {
        const QString id = QString::fromLatin1(family.id);
        const QString caption = QString::fromLatin1(family.caption);
        auto* button = new QToolButton(this);
        button->setText(caption);
        button->setToolTip(caption + QStringLiteral(" - ") + QString::fromLatin1(family.shortcut));
        button->setCheckable(true);
        button->setAutoExclusive(false);
        button->setIcon(tool_icon(id));
        button->setIconSize(QSize(26, 26));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setMinimumSize(72, 52);
        // clicked, not toggled: a change of the checked state from code asks for nothing.
        connect_guarded_call(button, &QToolButton::clicked, this, [this, id] { Q_EMIT family_requested(id); });
        buttons.emplace(id, button);
        layout->addWidget(button);
    }
    layout->addStretch(1);
}

void LeftTools::set_family(const QString& family)
{
    for (const auto& [id, button] : buttons) {
        const QSignalBlocker blocker(button);
        button->setChecked(id == family);
    }
}

void LeftTools::set_guide_active(bool active)
{
    QToolButton* guides = buttons.at(QStringLiteral("Guides"));
    const QSignalBlocker blocker(guides);
    guides->setChecked(active);
}

} // namespace morvane
