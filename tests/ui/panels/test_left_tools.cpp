/*
 * Checks the LeftTools rail against the TOOL_FAMILIES table and the painting functions for its
 * icons and colour chips. A click only asks for a family through a signal; what the buttons show
 * is set afterwards by set_family and set_guide_active, which stay silent. The layout tests read
 * button positions, so they lay out or show the rail first.
 */
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "support/test_environment.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/tool_icons.h"

using namespace morvane;

namespace {

QStringList checked(const LeftTools& rail)
{
    QStringList ids;
    for (const auto& [id, button] : rail.buttons)
        if (button->isChecked())
            ids << id;
    // Sorting makes the result independent of the order in which the container is walked.
    ids.sort();
    return ids;
}

QImage painted(int width, int height, const std::function<void(QPainter&)>& paint)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Starting transparent lets the tests take alpha 0 as
    // untouched.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    // Ends painting before the image is handed out, so that no painter is still active on it.
    painter.end();
    return image;
}

bool blank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    // An image without pixels also counts as blank.
    return true;
}

} // namespace

class TestLeftTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_click_asks_for_the_family_id_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("family");
        // Caption and id differ here, so the test would notice a signal that carried the caption.
        QTest::newRow("Pick") << QStringLiteral("Pick") << QStringLiteral("Eyedropper");
        QTest::newRow("Eraser") << QStringLiteral("Eraser") << QStringLiteral("Eraser Hard");
        QTest::newRow("Soft Erase") << QStringLiteral("Soft Erase") << QStringLiteral("Eraser Soft");
        QTest::newRow("Guides") << QStringLiteral("Guides") << QStringLiteral("Guides");
    }
    void a_click_asks_for_the_family_id()
    {
        QFETCH(QString, caption);
        QFETCH(QString, family);
        LeftTools rail;
        QSignalSpy requests(&rail, &LeftTools::family_requested);
        QToolButton* button = rail.buttons.at(family);
        QCOMPARE(button->text(), caption);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.front().front().toString(), family);
    }

    void buttons_follow_the_table()
    {
        LeftTools rail;
        // The buttons are stored by family id, so equal sizes mean that no family is missing and
        // no id occurs twice.
        QCOMPARE(rail.buttons.size(), TOOL_FAMILIES.size());
        QCOMPARE(rail.objectName(), QStringLiteral("PrimaryToolRail"));
        QToolButton* guides = rail.buttons.at(QStringLiteral("Guides"));
        QCOMPARE(guides->toolTip(), QStringLiteral("Guides - Ctrl+Shift+P"));
        // Guides can be on together with a tool, so it must not be auto-exclusive: Qt would then
        // uncheck it with its neighbours.
        QVERIFY(guides->isCheckable() && !guides->autoExclusive());
        // Rail order, top to bottom.
        int previous_y = -1;
        // Lays out the rail without showing it; before that the button positions mean nothing.
        rail.adjustSize();
        for (const ToolFamily& family : TOOL_FAMILIES) {
            const int y = rail.buttons.at(QString::fromLatin1(family.id))->geometry().y();
            QVERIFY(y > previous_y);
            previous_y = y;
        }
    }

    void setters_show_the_tool_state_silently()
    {
        LeftTools rail;
        QSignalSpy requests(&rail, &LeftTools::family_requested);

        rail.set_family(QStringLiteral("Select"));
        // The guide state is separate from the family, so two buttons are checked at once.
        rail.set_guide_active(true);
        QCOMPARE(checked(rail), (QStringList{QStringLiteral("Guides"), QStringLiteral("Select")}));

        rail.set_family(QStringLiteral("Guides"));
        rail.set_guide_active(false);
        QVERIFY(checked(rail).isEmpty());

        rail.set_family(QStringLiteral("Pencil"));
        rail.set_guide_active(true);
        // An unknown family clears the whole rail, Guides included, although the guide was
        // switched on just before. A caller that wants both therefore sets the family first and
        // the guide state after it.
        rail.set_family(QStringLiteral("no such family"));
        QVERIFY(checked(rail).isEmpty());
        QCOMPARE(requests.count(), 0);
    }

    void a_click_flips_the_button_until_the_receiver_answers()
    {
        LeftTools rail;
        rail.set_family(QStringLiteral("Pencil"));
        QSignalSpy requests(&rail, &LeftTools::family_requested);
        // Pencil is already checked, and Qt toggles a checkable button on a click, so it goes off
        // until the receiver calls set_family again.
        QTest::mouseClick(rail.buttons.at(QStringLiteral("Pencil")), Qt::LeftButton);
        QCOMPARE(requests.count(), 1);
        QVERIFY(checked(rail).isEmpty());
        rail.set_family(QStringLiteral("Pencil"));
        QCOMPARE(checked(rail), QStringList{QStringLiteral("Pencil")});
    }

    void icons_and_chips_are_painted()
    {
        for (const ToolFamily& family : TOOL_FAMILIES) {
            const QImage icon = painted(30, 30, [&](QPainter& p) { paint_tool_icon(p, QString::fromLatin1(family.id)); });
            QVERIFY2(!blank(icon), family.id);
        }
        // An unknown id paints nothing at all.
        QVERIFY(blank(painted(30, 30, [](QPainter& p) { paint_tool_icon(p, QStringLiteral("Lasso")); })));
        // The fill's drop is its own blue, without outline.
        const QImage fill = painted(30, 30, [](QPainter& p) { paint_tool_icon(p, QStringLiteral("Fill")); });
        QCOMPARE(fill.pixelColor(22, 24), QColor(QStringLiteral("#55C8E8")));

        // Text that is no colour gives a mid-grey chip. Its corner pixel stays transparent.
        const QImage chip = painted(22, 14, [](QPainter& p) { paint_color_chip(p, QStringLiteral("no colour")); });
        QCOMPARE(chip.pixelColor(11, 7), QColor(QStringLiteral("#808080")));
        QCOMPARE(qAlpha(chip.pixel(0, 0)), 0);
        const QImage red = painted(22, 14, [](QPainter& p) { paint_color_chip(p, QStringLiteral("#D94B50")); });
        QCOMPARE(red.pixelColor(11, 7), QColor(QStringLiteral("#D94B50")));
        QCOMPARE(color_swatch_icon(QStringLiteral("#D94B50")).availableSizes(), QList<QSize>{QSize(22, 14)});
    }

    // A short rail scrolls its buttons at full size, each below the last with its whole
    // caption; a tall one shows them all without a scroll bar.
    void buttons_keep_their_size_in_a_short_rail_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("short window") << 560 << true;
        QTest::newRow("tall window") << 960 << false;
    }
    void buttons_keep_their_size_in_a_short_rail()
    {
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        LeftTools rail;
        rail.resize(rail.width(), height);
        rail.show();
        // The scroll bar gets its range from a real layout, so the window has to be shown and the
        // pending events handled before anything is measured.
        QVERIFY(QTest::qWaitForWindowExposed(&rail));
        QCoreApplication::processEvents();
        QCOMPARE(rail.scroll->verticalScrollBar()->maximum() > 0, scrolls);
        // The viewport excludes the space of a visible scroll bar, so the width check below also
        // keeps buttons from reaching under it.
        const int viewport_width = rail.scroll->viewport()->width();
        // Starts at -1 so that a first button at y 0 passes. QRect::bottom is the last row inside
        // the button, so one that begins directly below still counts as lower.
        int bottom = -1;
        for (const ToolFamily& family : TOOL_FAMILIES) {
            const QToolButton* button = rail.buttons.at(QString::fromLatin1(family.id));
            // Relative to the button's parent, so the scroll position does not matter.
            const QRect area = button->geometry();
            QVERIFY2(area.height() >= 52, family.id);
            QVERIFY2(area.width() >= 76, family.id);
            QVERIFY2(area.left() >= 0 && area.right() < viewport_width, family.id);
            QVERIFY2(area.top() > bottom, family.id);
            bottom = area.bottom();
        }
    }
};

// Widgets need a QApplication, hence the choice of the macro's first argument.
MORVANE_TEST_MAIN_WITH(QApplication, TestLeftTools)
#include "test_left_tools.moc"
