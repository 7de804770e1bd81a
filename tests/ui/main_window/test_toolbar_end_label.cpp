#include <QApplication>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "support/test_environment.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_surfaces.h"
#include "ui/main_window/toolbar_end_label.h"
#include "ui/startup/startup.h"

using namespace morvane;

namespace {

const QString LONG_TEXT = QStringLiteral("Frame 120  |  Timeline 0-120  |  Play 0-120");

// The Quick toolbar's buttons, as the window builds them, with the frame label after them.
struct QuickBar {
    QWidget owner;
    CommandRegistry commands;
    QToolBar bar;
    ToolbarEndLabel* label;

    explicit QuickBar(int width)
    {
        bar.setToolButtonStyle(Qt::ToolButtonTextOnly);
        build_toolbar(bar, owner, commands);
        label = new ToolbarEndLabel(LONG_TEXT, &bar);
        bar.resize(width, 45);
        bar.show();
    }
    QToolButton* overflow() { return bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")); }
    // The right edge of the rightmost button the bar shows.
    int buttons_right()
    {
        int right = 0;
        for (QAction* action : bar.actions())
            if (QWidget* item = bar.widgetForAction(action); item && item->isVisible())
                right = std::max(right, item->geometry().right());
        return right;
    }
};

} // namespace

class TestToolbarEndLabel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { style_application(*qApp); }

    // At 1366 px (a common laptop) and 1440 px the buttons cannot all be shown: the label stays
    // whole and the buttons it displaces go into the overflow menu.
    void narrow_bar_keeps_the_label_whole_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1366") << 1366;
        QTest::newRow("1440") << 1440;
        QTest::newRow("900") << 900;
    }

    void narrow_bar_keeps_the_label_whole()
    {
        QFETCH(int, width);
        QuickBar quick(width);
        QVERIFY(QTest::qWaitForWindowExposed(&quick.bar));
        QTRY_VERIFY(quick.overflow() && quick.overflow()->isVisible());
        QTRY_VERIFY(quick.label->x() > quick.overflow()->geometry().right());
        QVERIFY(quick.label->x() > quick.buttons_right());
        QVERIFY(quick.label->geometry().right() < width);
        QVERIFY(quick.label->isVisible());
        QCOMPARE(quick.label->width(), quick.label->sizeHint().width());
    }

    void wide_bar_puts_the_label_after_the_last_button()
    {
        QuickBar quick(2400);
        QVERIFY(QTest::qWaitForWindowExposed(&quick.bar));
        QTRY_VERIFY(quick.label->x() > 0 && quick.label->x() < 2000);
        QVERIFY(!quick.overflow() || !quick.overflow()->isVisible());
        const int gap = quick.label->x() - quick.buttons_right();
        QVERIFY2(gap > 0 && gap < 16, qPrintable(QString::number(gap)));
    }

    // A longer text takes its room at once, pushing a button into the overflow if need be.
    void label_follows_its_text()
    {
        QuickBar quick(1600);
        QVERIFY(QTest::qWaitForWindowExposed(&quick.bar));
        quick.label->setText(QStringLiteral("Frame 1"));
        QTRY_COMPARE(quick.label->width(), quick.label->sizeHint().width());
        const int short_width = quick.label->width();
        quick.label->setText(LONG_TEXT + LONG_TEXT);
        QTRY_VERIFY(quick.label->width() > short_width);
        QTRY_VERIFY(quick.label->geometry().right() < quick.bar.width());
        QCOMPARE(quick.label->width(), quick.label->sizeHint().width());
        QVERIFY(quick.label->x() > quick.buttons_right());
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestToolbarEndLabel)
#include "test_toolbar_end_label.moc"
