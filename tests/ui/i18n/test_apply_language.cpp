/*
 * Checks that apply_language relabels a tree of widgets and actions in place and can always find
 * the way back to the English texts. Each test builds a Panel, runs one or more passes over it and
 * compares either single texts or the whole list that texts() collects. Between passes the source
 * text is kept on the objects themselves, as dynamic properties or item data. A pass must
 * therefore tell its own earlier output from a text the program has set since, and several tests
 * change texts between two passes to prove that. The layout direction is application-wide state,
 * put back after each test.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "support/test_environment.h"
#include "ui/i18n/apply_language.h"

using namespace morvane;

namespace {

// A small panel with one of every kind of relabelled object.
struct Panel {
    // Owns the whole tree through Qt's parent links; the raw pointers below borrow from it and die
    // with the panel.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    QMenu* file = nullptr;
    QMenu* export_menu = nullptr;
    QAction* play = nullptr;
    QAction* frame_png = nullptr;
    QTabWidget* tabs = nullptr;
    QComboBox* background = nullptr;
    QGroupBox* symmetry = nullptr;
    QLineEdit* search = nullptr;
    QLineEdit* plain_edit = nullptr;
    QLabel* size = nullptr;
    QLabel* untranslated = nullptr;
    QPushButton* apply = nullptr;
    QToolButton* refresh = nullptr;

    Panel()
    {
        auto* layout = new QVBoxLayout(root.get());
        auto* bar = new QMenuBar(root.get());
        layout->addWidget(bar);
        file = bar->addMenu(QStringLiteral("File"));
        export_menu = file->addMenu(QStringLiteral("Export"));
        frame_png = export_menu->addAction(QStringLiteral("Current Frame PNG"));
        // A tooltip of its own that has no translation, so it must stay English while the action's
        // text changes.
        frame_png->setToolTip(QStringLiteral("Save the current frame as a picture"));
        // A tooltip set explicitly to the same words as the text, unlike the one QAction derives
        // when none is set.
        export_menu->addAction(QStringLiteral("PNG Sequence"))->setToolTip(QStringLiteral("PNG Sequence"));
        // No tooltip is set here, so QAction::toolTip() derives one from the text and changes with
        // it.
        play = bar->addMenu(QStringLiteral("Playback"))->addAction(QStringLiteral("Play"));
        bar->addMenu(QStringLiteral("Layers Extra"));

        tabs = new QTabWidget(root.get());
        layout->addWidget(tabs);
        // The tab widget takes ownership of both pages. Their titles belong to the tab widget and
        // not to the pages.
        tabs->addTab(new QWidget, QStringLiteral("Tool"));
        tabs->addTab(new QWidget, QStringLiteral("Canvas"));
        auto* page = tabs->widget(0);
        auto* page_layout = new QVBoxLayout(page);

        symmetry = new QGroupBox(QStringLiteral("Symmetry"), page);
        page_layout->addWidget(symmetry);
        auto* group_layout = new QVBoxLayout(symmetry);
        group_layout->addWidget(new QCheckBox(QStringLiteral("X symmetry"), symmetry));
        group_layout->addWidget(new QRadioButton(QStringLiteral("Radial symmetry"), symmetry));

        background = new QComboBox(page);
        // "Custom" has no German translation, so a pass leaves that item as it is beside its
        // translated neighbour.
        background->addItems({QStringLiteral("Transparent"), QStringLiteral("Canvas Color"), QStringLiteral("Custom")});
        page_layout->addWidget(background);
        search = new QLineEdit(page);
        search->setPlaceholderText(QStringLiteral("Search poses and shapes"));
        page_layout->addWidget(search);
        // Has no placeholder, so that a test can check that none is invented and then add one
        // late.
        plain_edit = new QLineEdit(page);
        page_layout->addWidget(plain_edit);
        // Text and tooltip differ and both have translations, so each must keep its own source.
        size = new QLabel(QStringLiteral("Size"), page);
        size->setToolTip(QStringLiteral("Brush preset"));
        page_layout->addWidget(size);
        // Stands for text that comes from the project and not from the program's vocabulary; it
        // has to pass through unchanged.
        untranslated = new QLabel(QStringLiteral("Layer 1"), page);
        page_layout->addWidget(untranslated);
        apply = new QPushButton(QStringLiteral("Apply"), page);
        page_layout->addWidget(apply);
        refresh = new QToolButton(page);
        refresh->setText(QStringLiteral("Refresh"));
        // On a widget, unlike on an action, an equal tooltip is separate text that has to be
        // translated for itself.
        refresh->setToolTip(QStringLiteral("Refresh"));
        page_layout->addWidget(refresh);
    }
};

// Every text apply_language may touch, object by object.
QStringList texts(QObject* root)
{
    QStringList out;
    // findChildren() searches the whole tree but leaves out the root, so the root is put in first.
    QList<QObject*> objects{root};
    objects.append(root->findChildren<QObject*>());
    // The tests are separate and not a chain of else, because one object can match several: a
    // group box gives its title and, as a widget, its tooltip. The class name before each text
    // shows in a failed comparison which kind of object differs.
    for (QObject* object : objects) {
        const QString who = QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ');
        if (auto* action = qobject_cast<QAction*>(object))
            out << who + action->text() << who + QStringLiteral("tip ") + action->toolTip();
        if (auto* group = qobject_cast<QGroupBox*>(object))
            out << who + group->title();
        if (auto* label = qobject_cast<QLabel*>(object))
            out << who + label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            out << who + button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(object))
            out << who + QStringLiteral("placeholder ") + edit->placeholderText();
        // Tab titles and combo items are not objects in the tree, so they are read by index from
        // their owner.
        if (auto* tabs = qobject_cast<QTabWidget*>(object))
            for (int i = 0; i < tabs->count(); ++i)
                out << who + QStringLiteral("tab ") + tabs->tabText(i);
        if (auto* combo = qobject_cast<QComboBox*>(object))
            for (int i = 0; i < combo->count(); ++i)
                out << who + QStringLiteral("item ") + combo->itemText(i);
        if (auto* widget = qobject_cast<QWidget*>(object))
            out << who + QStringLiteral("tip ") + widget->toolTip();
    }
    return out;
}

} // namespace

class TestApplyLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs even after a failed check, so that a right-to-left layout cannot leak from the Arabic
    // test into the next one.
    void cleanup() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }

    void round_trip_restores_every_text()
    {
        Panel panel;
        // Taken before any pass, as the reference that each return to English must match text for
        // text.
        const QStringList english = texts(panel.root.get());
        apply_language(panel.root.get(), QStringLiteral("en"));
        QCOMPARE(texts(panel.root.get()), english);

        apply_language(panel.root.get(), QStringLiteral("de"));
        QCOMPARE(panel.file->title(), QStringLiteral("Datei"));
        QCOMPARE(panel.export_menu->title(), QStringLiteral("Exportieren"));
        // A menu's title is the text of its menu action; both are read so that neither can lag
        // behind.
        QCOMPARE(panel.export_menu->menuAction()->text(), QStringLiteral("Exportieren"));
        QCOMPARE(panel.frame_png->text(), QStringLiteral("Aktuelles Bild als PNG"));
        QCOMPARE(panel.frame_png->toolTip(), QStringLiteral("Save the current frame as a picture"));
        QCOMPARE(panel.play->text(), QStringLiteral("Abspielen"));
        // Nobody set this tooltip, so it must follow the new text and not be frozen at the English
        // one.
        QCOMPARE(panel.play->toolTip(), QStringLiteral("Abspielen"));
        QCOMPARE(panel.tabs->tabText(0), QStringLiteral("Werkzeug"));
        QCOMPARE(panel.tabs->tabText(1), QStringLiteral("Leinwand"));
        QCOMPARE(panel.background->itemText(1), QStringLiteral("Leinwandfarbe"));
        QCOMPARE(panel.background->itemText(2), QStringLiteral("Custom"));
        // Combo items are not objects and cannot carry a property, so their source is kept as item
        // data under a role of its own.
        QCOMPARE(panel.background->itemData(1, ROLE_SOURCE_TEXT).toString(), QStringLiteral("Canvas Color"));
        // Pins the role's number. It lies above Qt::UserRole, which is 256, so it does not collide
        // with the roles Qt uses itself.
        QCOMPARE(ROLE_SOURCE_TEXT, 397);
        QCOMPARE(panel.symmetry->title(), QStringLiteral("Symmetrie"));
        QCOMPARE(panel.symmetry->findChild<QCheckBox*>()->text(), QStringLiteral("X-Symmetrie"));
        QCOMPARE(panel.symmetry->findChild<QRadioButton*>()->text(), QStringLiteral("Radialsymmetrie"));
        QCOMPARE(panel.search->placeholderText(), QStringLiteral("Posen und Formen suchen"));
        QCOMPARE(panel.size->text(), QStringLiteral("Größe"));
        QCOMPARE(panel.size->toolTip(), QStringLiteral("Pinselvorgabe"));
        QCOMPARE(panel.untranslated->text(), QStringLiteral("Layer 1"));
        QCOMPARE(panel.apply->text(), QStringLiteral("Anwenden"));
        QCOMPARE(panel.refresh->text(), QStringLiteral("Aktualisieren"));
        QCOMPARE(panel.refresh->toolTip(), QStringLiteral("Aktualisieren"));
        QCOMPARE(panel.size->property("_morvane_source_text").toString(), QStringLiteral("Size"));
        // A tab's source is kept on its page widget, so it is found through the page and does not
        // depend on the tab's index.
        QCOMPARE(panel.tabs->widget(0)->property("_morvane_source_tab_text").toString(), QStringLiteral("Tool"));
        QCOMPARE(panel.symmetry->property("_morvane_source_title").toString(), QStringLiteral("Symmetry"));
        QCOMPARE(panel.search->property("_morvane_source_placeholder").toString(),
                 QStringLiteral("Search poses and shapes"));

        const QStringList german = texts(panel.root.get());
        // A second pass in the same language must change nothing: "Datei" is the pass's own output
        // and must not be taken for a new source.
        apply_language(panel.root.get(), QStringLiteral("de"));
        QCOMPARE(texts(panel.root.get()), german);

        // Goes from German to Japanese with no English pass between. This works only if the
        // translation starts from the stored "File" and not from the "Datei" on show.
        apply_language(panel.root.get(), QStringLiteral("ja"));
        QCOMPARE(panel.file->title(), QString::fromUtf8("ファイル"));
        apply_language(panel.root.get(), QStringLiteral("en"));
        QCOMPARE(texts(panel.root.get()), english);
    }

    void first_pass_in_another_language()
    {
        Panel panel;
        const QStringList english = texts(panel.root.get());
        // No English pass has run before, so this one has to store each source before it
        // overwrites the text.
        apply_language(panel.root.get(), QStringLiteral("fr"));
        QCOMPARE(panel.play->toolTip(), QStringLiteral("Lire"));
        apply_language(panel.root.get(), QStringLiteral("en"));
        QCOMPARE(texts(panel.root.get()), english);
    }

    void own_tooltip_kept_when_it_translates_like_the_text()
    {
        // "Play" and "Playback" are one word in Japanese, Chinese and Korean: the translated
        // tooltip then looks like the one an action derives from its text.
        Panel panel;
        panel.play->setToolTip(QStringLiteral("Playback"));
        apply_language(panel.root.get(), QStringLiteral("ja"));
        // Both words are the same in Japanese, so comparing the tooltip with the text cannot show
        // whether it is derived. That has to be remembered from the English state, or the way back
        // would give "Play" in place of "Playback".
        QCOMPARE(panel.play->toolTip(), QString::fromUtf8("再生"));
        apply_language(panel.root.get(), QStringLiteral("zh_CN"));
        QCOMPARE(panel.play->toolTip(), QString::fromUtf8("播放"));
        apply_language(panel.root.get(), QStringLiteral("en"));
        QCOMPARE(panel.play->text(), QStringLiteral("Play"));
        QCOMPARE(panel.play->toolTip(), QStringLiteral("Playback"));

        // A tooltip the program removes afterwards lets the tooltip follow the text again.
        panel.play->setToolTip(QString());
        // With the tooltip empty the stored "Playback" must be dropped too, or this pass would
        // bring it back in German.
        apply_language(panel.root.get(), QStringLiteral("de"));
        QCOMPARE(panel.play->toolTip(), QStringLiteral("Abspielen"));
    }

    void arabic_lays_out_right_to_left()
    {
        Panel panel;
        apply_language(panel.root.get(), QStringLiteral("ar"));
        // The direction is checked on the application and on the root, since a pass has to reach
        // both.
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        QCOMPARE(panel.root->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(panel.file->title(), QString::fromUtf8("ملف"));
        // Leaving Arabic must switch the direction back; a pass that only ever set right-to-left
        // would fail here.
        apply_language(panel.root.get(), QStringLiteral("fr"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        QCOMPARE(panel.root->layoutDirection(), Qt::LeftToRight);
    }

    void program_changed_text_survives_a_pass()
    {
        Panel panel;
        apply_language(panel.root.get(), QStringLiteral("de"));

        // Each of these texts differs from what the last pass put there, which marks it as a new
        // source. "42 px" has no translation and stays, while "Play" on the apply button does and
        // is translated by the next pass.
        panel.size->setText(QStringLiteral("42 px"));
        panel.play->setText(QStringLiteral("Stop"));
        panel.apply->setText(QStringLiteral("Play"));
        panel.refresh->setToolTip(QStringLiteral("Reload the library"));
        panel.tabs->setTabText(1, QStringLiteral("Layers"));
        panel.background->setItemText(2, QStringLiteral("Transparent"));
        apply_language(panel.root.get(), QStringLiteral("de"));
        QCOMPARE(panel.size->text(), QStringLiteral("42 px"));
        QCOMPARE(panel.play->text(), QStringLiteral("Stop"));
        // The derived tooltip follows a text changed by the program just as it follows a
        // translated one.
        QCOMPARE(panel.play->toolTip(), QStringLiteral("Stop"));
        QCOMPARE(panel.apply->text(), QStringLiteral("Abspielen"));
        QCOMPARE(panel.refresh->toolTip(), QStringLiteral("Reload the library"));
        // The new tab title is a source like any other: "Layers" shows as "Ebenen" now and comes
        // back as "Layers" in English, not as the old "Canvas".
        QCOMPARE(panel.tabs->tabText(1), QStringLiteral("Ebenen"));

        apply_language(panel.root.get(), QStringLiteral("en"));
        QCOMPARE(panel.size->text(), QStringLiteral("42 px"));
        QCOMPARE(panel.play->text(), QStringLiteral("Stop"));
        QCOMPARE(panel.apply->text(), QStringLiteral("Play"));
        QCOMPARE(panel.tabs->tabText(1), QStringLiteral("Layers"));
        QCOMPARE(panel.background->itemText(2), QStringLiteral("Transparent"));
        // Only the label's text was replaced, so its tooltip still returns to its own source; the
        // two are tracked apart.
        QCOMPARE(panel.size->toolTip(), QStringLiteral("Brush preset"));

        // Text the program sets to what the pass showed is not mistaken for a new source.
        apply_language(panel.root.get(), QStringLiteral("de"));
        // The text equals what the pass left there, so the stored source "Apply" is not in play:
        // the button's source has been "Play" since the change above.
        panel.apply->setText(QStringLiteral("Abspielen"));
        apply_language(panel.root.get(), QStringLiteral("en"));
        QCOMPARE(panel.apply->text(), QStringLiteral("Play"));
    }

    void late_items_and_late_hints()
    {
        Panel panel;
        apply_language(panel.root.get(), QStringLiteral("de"));
        // The first pass meets empty texts and must leave them empty, without that keeping later
        // ones from being translated.
        QCOMPARE(panel.plain_edit->placeholderText(), QString());
        QCOMPARE(panel.untranslated->toolTip(), QString());

        // The panel starts with three items, so this one gets index 3 and has no stored source
        // when the next pass meets it.
        panel.background->addItem(QStringLiteral("Canvas Color"));
        panel.plain_edit->setPlaceholderText(QStringLiteral("Search poses and shapes"));
        panel.untranslated->setToolTip(QStringLiteral("Size"));
        apply_language(panel.root.get(), QStringLiteral("de"));
        QCOMPARE(panel.background->itemText(3), QStringLiteral("Leinwandfarbe"));
        QCOMPARE(panel.plain_edit->placeholderText(), QStringLiteral("Posen und Formen suchen"));
        QCOMPARE(panel.untranslated->toolTip(), QStringLiteral("Größe"));

        apply_language(panel.root.get(), QStringLiteral("en"));
        QCOMPARE(panel.background->itemText(3), QStringLiteral("Canvas Color"));
        QCOMPARE(panel.plain_edit->placeholderText(), QStringLiteral("Search poses and shapes"));
        QCOMPARE(panel.untranslated->toolTip(), QStringLiteral("Size"));

        // No tooltip or placeholder appears where the program gave none.
        for (QWidget* widget : panel.root->findChildren<QWidget*>())
            if (widget != panel.size && widget != panel.untranslated && widget != panel.refresh)
                QVERIFY2(widget->toolTip().isEmpty(), widget->metaObject()->className());
    }

    void a_dialog_met_later_is_relabelled_from_its_own_texts()
    {
        Panel panel;
        apply_language(panel.root.get(), QStringLiteral("es"));
        // Added after the first Spanish pass, so the second one meets a single new English text
        // among texts it has already translated.
        auto* late = new QPushButton(QStringLiteral("Delete"), panel.root.get());
        apply_language(panel.root.get(), QStringLiteral("es"));
        QCOMPARE(late->text(), QStringLiteral("Eliminar"));
        // The pass can start at any widget, here the button alone. It goes from the stored
        // "Delete" to Portuguese, not from the Spanish word on show.
        apply_language(late, QStringLiteral("pt"));
        QCOMPARE(late->text(), QStringLiteral("Excluir"));
        QCOMPARE(panel.apply->text(), QStringLiteral("Aplicar"));
        // A null root is accepted; the check is simply that the call returns.
        apply_language(nullptr, QStringLiteral("pt"));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestApplyLanguage)
#include "test_apply_language.moc"
