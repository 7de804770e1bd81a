#include "ui/panels/left_tools.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/panels/tool_icons.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {
constexpr int BUTTON_WIDTH = 76;
}

LeftTools::LeftTools(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PrimaryToolRail"));
    setFixedWidth(92);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 8, 3, 4);
    layout->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("TOOLS"), this);
    title->setObjectName(QStringLiteral("RailTitle"));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    // In a short window the buttons scroll at their full size instead of being squeezed over
    // each other; the scroll bar fits beside them in the rail's fixed width.
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ToolRailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    auto* column = new QWidget(scroll);
    column->setAutoFillBackground(false);
    auto* buttons_layout = new QVBoxLayout(column);
    buttons_layout->setContentsMargins(0, 0, 0, 0);
    buttons_layout->setSpacing(2);

    for (const ToolFamily& family : TOOL_FAMILIES) {
        const QString id = QString::fromLatin1(family.id);
        const QString caption = QString::fromLatin1(family.caption);
        auto* button = new QToolButton(column);
        button->setText(caption);
        button->setToolTip(caption + QStringLiteral(" - ") + QString::fromLatin1(family.shortcut));
        button->setCheckable(true);
        button->setAutoExclusive(false);
        button->setIcon(tool_icon(id));
        button->setIconSize(QSize(26, 26));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // The height they keep in a short rail, which scrolls instead of squeezing them.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumSize(BUTTON_WIDTH, 52);
        // clicked, not toggled: a change of the checked state from code asks for nothing.
        connect_guarded_call(button, &QToolButton::clicked, this, [this, id] { Q_EMIT family_requested(id); });
        buttons.emplace(id, button);
        buttons_layout->addWidget(button);
    }
    buttons_layout->addStretch(1);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    // Room for the buttons beside the scroll bar, whether it shows or not.
    scroll->setMinimumWidth(BUTTON_WIDTH + scroll->verticalScrollBar()->sizeHint().width());
    layout->addWidget(scroll, 1);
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
