/*
 * Loads the logo deployed next to the test program and checks that it measures 256 by 256, then
 * that the splash, the about dialog and the icons pick it up at their own sizes.
 */
#include <QApplication>
#include <QLabel>
#include <QtTest>

#include "support/test_environment.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/dialogs/startup_splash.h"

using namespace morvane;

// The logo the build puts beside this test, as it puts it beside the program.
class TestShippedLogo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splash_about_and_icon_show_the_logo()
    {
        const QPixmap logo = application_logo();
        // Stops before the size checks when nothing loads, and prints the path so a misplaced file
        // is easy to find.
        QVERIFY2(!logo.isNull(), qPrintable(application_logo_path()));
        QCOMPARE(logo.size(), QSize(256, 256));
        StartupSplash splash;
        QCOMPARE(splash.logo->pixmap().size(), QSize(100, 100));
        AboutDialog about;
        QCOMPARE(about.logo->pixmap().size(), QSize(76, 76));
        QVERIFY(!application_icon().isNull());
        QVERIFY(!splash.windowIcon().isNull());
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestShippedLogo)
#include "test_shipped_logo.moc"
