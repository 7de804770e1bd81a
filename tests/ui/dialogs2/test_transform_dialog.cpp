/*
 * Checks TransformDialog along two paths. Some tests construct the dialog and read its spin boxes,
 * labels and buttons without showing it. Others go through the modal TransformDialog::get_values,
 * where run() queues an answer that presses a button or types values. Both rely on spin_boxes()
 * keeping the order translate, rotate, scale, pivot, since rows are addressed by index.
 */
#include <optional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "support/test_environment.h"
#include "ui/dialogs/transform_dialog.h"

using namespace morvane;

class TestTransformDialog : public QObject {
    Q_OBJECT

private:
    // Runs get_values, letting `answer` act on the dialog once it is shown.
    template <typename Answer>
    std::optional<SelectionTransformValues> run(QPointF pivot, Answer answer)
    {
        // Has to be queued before get_values is called, because that call returns only once the
        // dialog is closed. The zero delay lets the dialog's own event loop fire the timer when
        // the dialog is already the active modal widget.
        QTimer::singleShot(0, this, [answer] {
            auto* dialog = qobject_cast<TransformDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            answer(*dialog);
        });
        return TransformDialog::get_values(pivot);
    }

private Q_SLOTS:
    void rows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("initial");
        QTest::newRow("translate x") << 0 << "Translate X" << -4096.0 << 4096.0 << 1.0 << 0.0;
        QTest::newRow("translate y") << 1 << "Translate Y" << -4096.0 << 4096.0 << 1.0 << 0.0;
        QTest::newRow("rotate") << 2 << "Rotate" << -360.0 << 360.0 << 1.0 << 0.0;
        QTest::newRow("scale x") << 3 << "Scale X" << -10.0 << 10.0 << 0.05 << 1.0;
        QTest::newRow("scale y") << 4 << "Scale Y" << -10.0 << 10.0 << 0.05 << 1.0;
        // Both pivot starting values follow from the point (10000, 20.12449) in rows(): 10000 lies
        // above the maximum and stops at 8192, and 20.12449 becomes 20.124.
        QTest::newRow("pivot x") << 5 << "Pivot X" << -4096.0 << 8192.0 << 1.0 << 8192.0;
        QTest::newRow("pivot y") << 6 << "Pivot Y" << -4096.0 << 8192.0 << 1.0 << 20.124;
    }
    void rows()
    {
        QFETCH(int, row);
        QFETCH(QString, label);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, step);
        QFETCH(double, initial);
        // The pivot arrives clamped into its range and rounded to 3 decimals.
        TransformDialog dialog(QPointF(10000, 20.12449));
        QDoubleSpinBox* spin = dialog.spin_boxes()[std::size_t(row)];
        QCOMPARE(spin->minimum(), minimum);
        QCOMPARE(spin->maximum(), maximum);
        QCOMPARE(spin->singleStep(), step);
        QCOMPARE(spin->decimals(), 3);
        QCOMPARE(spin->value(), initial);
        auto* form = qobject_cast<QFormLayout*>(dialog.layout());
        QVERIFY(form);
        // Translate X and Translate Y share range, step and starting value, as do the two scales,
        // so the label bound to this spin box is what tells swapped rows apart.
        auto* text = qobject_cast<QLabel*>(form->labelForField(spin));
        QVERIFY(text);
        QCOMPARE(text->text(), label);
    }

    void texts()
    {
        TransformDialog dialog(QPointF(1, 2));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Transform Selection - Independent Axes"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Apply"));
        QVERIFY(buttons->button(QDialogButtonBox::Cancel));
        // The row captions are QLabels too, so the search goes through all of them for one that
        // wraps and has exactly this text.
        bool explained = false;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            explained = explained
                || (label->wordWrap()
                    && label->text()
                        == QStringLiteral("Translate and scale each axis independently, rotate around the pivot, or "
                                          "combine values in one operation."));
        QVERIFY(explained);
    }

    void get_values_applies_or_cancels()
    {
        // Pressing Apply with nothing typed must give a transform that changes nothing: no shift,
        // no turn, scale 1, and the pivot just as passed in, since 30.5 and -7 are within range.
        const std::optional<SelectionTransformValues> initial =
            run(QPointF(30.5, -7), [](TransformDialog& dialog) { dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
        QVERIFY(initial);
        QCOMPARE(initial->translate_x, 0.0);
        QCOMPARE(initial->translate_y, 0.0);
        QCOMPARE(initial->rotation, 0.0);
        QCOMPARE(initial->scale_x, 1.0);
        QCOMPARE(initial->scale_y, 1.0);
        QCOMPARE(initial->pivot_x, 30.5);
        QCOMPARE(initial->pivot_y, -7.0);

        const std::optional<SelectionTransformValues> typed = run(QPointF(0, 0), [](TransformDialog& dialog) {
            dialog.spin_boxes()[2]->setValue(400);   // beyond the range
            dialog.spin_boxes()[3]->setValue(-1.2345);
            dialog.accept();
        });
        QVERIFY(typed);
        // The typed 400 stops at the maximum 360, and -1.2345 is kept with three decimals as
        // -1.234.
        QCOMPARE(typed->rotation, 360.0);
        QCOMPARE(typed->scale_x, -1.234);

        // A rejected dialog gives an empty optional even though a value was changed first.
        QVERIFY(!run(QPointF(0, 0), [](TransformDialog& dialog) {
            dialog.spin_boxes()[0]->setValue(12);
            dialog.reject();
        }));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestTransformDialog)
#include "test_transform_dialog.moc"
