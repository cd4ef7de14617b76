/*
 * Checks the panel that edits a slab's thickness and mode. The panel reads the slab through one
 * callback and writes it through another, and the test's editor struct holds the slab between
 * them, so a test can act on a widget and look at the slab, or change the slab and call refresh()
 * to see the widgets follow. Tests about leaving the field first wait for an active window,
 * because they depend on focus changes.
 */
#include "pane/ui/SlabOptions.h"

#include "support/WidgetApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The editor over one pane's slab as its owner keeps it.
struct SlabEditor {
    // Declared before the panel so that it outlives it. The panel's callbacks hold this object's
    // address, so an editor has to stay where it was built.
    SlabSettings slab = SlabSettings::single();
    std::unique_ptr<SlabOptions> options;

    SlabEditor()
    {
        options = std::make_unique<SlabOptions>([this] { return slab; },
                                                [this](const SlabSettings &written) { slab = written; });
        options->show();
    }
    // findChild() returns the first match, so these helpers stop being reliable if the panel gains
    // a second child of the same type.
    QCheckBox *toggle() const { return options->findChild<QCheckBox *>(); }
    QSlider *slider() const { return options->findChild<QSlider *>(); }
    QLineEdit *field() const { return options->findChild<QLineEdit *>(); }
    QComboBox *mode() const { return options->findChild<QComboBox *>(); }

    void type(const QString &text)
    {
        // Clearing first means that text the validator refuses entirely leaves an empty field, not
        // the old number, when Return arrives.
        field()->selectAll();
        field()->del();
        QTest::keyClicks(field(), text);
        QTest::keyClick(field(), Qt::Key_Return);
    }
};

// Restores the default locale when it goes.
struct DefaultLocale {
    // Initialised before the constructor body runs, so it still holds the old default; a
    // default-constructed QLocale copies the current one.
    QLocale before;
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(before); }
};

} // namespace

TEST(SlabOptions, HasTheSwitchSliderFieldAndModes)
{
    widgettest::ensureApplication();
    SlabEditor editor;
    EXPECT_EQ(editor.options->width(), 190);
    EXPECT_EQ(editor.toggle()->text(), "Slab projection");
    EXPECT_FALSE(editor.toggle()->isChecked());
    // The slider counts tenths of a millimetre, so 10 to 500 stands for 1 to 50 mm and 12.5 mm
    // sits at 125.
    EXPECT_EQ(editor.slider()->minimum(), 10);
    EXPECT_EQ(editor.slider()->maximum(), 500);
    EXPECT_EQ(editor.slider()->value(), 10) << "a single plane shows 1 mm";
    EXPECT_EQ(editor.field()->width(), 44);
    EXPECT_EQ(editor.field()->text(), "1");
    EXPECT_EQ(editor.field()->accessibleName(), "Thickness");
    const auto *validator = qobject_cast<const QDoubleValidator *>(editor.field()->validator());
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->decimals(), 1);
    ASSERT_EQ(editor.mode()->count(), 3);
    EXPECT_EQ(editor.mode()->itemText(0), "MIP");
    EXPECT_EQ(editor.mode()->itemText(1), "MinIP");
    EXPECT_EQ(editor.mode()->itemText(2), "Average");
}

TEST(SlabOptions, EnteredThicknessIsClampedAndTurnsTheSlabOn)
{
    widgettest::ensureApplication();
    SlabEditor editor;
    // Below the range, so 0 is raised to 1 mm; it does not mean "off". Further down 80 is cut to
    // 50 in the same way.
    editor.type("0");
    EXPECT_EQ(editor.slab, (SlabSettings{1, SlabMode::maximum}));
    EXPECT_TRUE(editor.toggle()->isChecked());

    editor.type("80");
    EXPECT_EQ(editor.slab.thickness, 50.0f);
    EXPECT_TRUE(editor.toggle()->isChecked());
    EXPECT_EQ(editor.slider()->value(), 500);
    EXPECT_EQ(editor.field()->text(), "50");

    editor.type("12.5");
    EXPECT_EQ(editor.slab.thickness, 12.5f);
    EXPECT_EQ(editor.field()->text(), "12.5");
    EXPECT_EQ(editor.slider()->value(), 125);

    // The validator keeps letters and a second decimal out.
    editor.type("abc");
    EXPECT_EQ(editor.slab.thickness, 12.5f);
    // The final 5 is refused as it is typed, so the field holds 7.2 when Return comes; nothing is
    // rounded.
    editor.type("7.25");
    EXPECT_EQ(editor.slab.thickness, 7.2f);
}

TEST(SlabOptions, FieldReadsAndWritesTheUsersLocale)
{
    widgettest::ensureApplication();
    // Has to precede the editor, since widgets take the default locale when they are constructed.
    const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    SlabEditor editor;
    editor.type("2,5");
    EXPECT_EQ(editor.slab.thickness, 2.5f);
    EXPECT_EQ(editor.field()->text(), "2,5");
    EXPECT_EQ(editor.slab.label(), QString::fromUtf8("2.5 mm · MIP")) << "the caption is not localised";
}

TEST(SlabOptions, SwitchSliderAndModeWriteTheSlab)
{
    widgettest::ensureApplication();
    SlabEditor editor;
    editor.toggle()->click();
    EXPECT_EQ(editor.slab, (SlabSettings{1, SlabMode::maximum}));

    editor.slider()->setValue(123);
    EXPECT_EQ(editor.slab.thickness, 12.3f);
    EXPECT_EQ(editor.field()->text(), "12.3");

    // Emitted by hand, as activated reports a user's choice and a change of index from code would
    // not raise it.
    Q_EMIT editor.mode()->activated(1);
    EXPECT_EQ(editor.slab, (SlabSettings{12.3f, SlabMode::minimum}));

    // Off is stored as thickness 0. The slider cannot go below 10, so it rests there while the
    // slab itself holds 0.
    editor.toggle()->click();
    EXPECT_EQ(editor.slab, (SlabSettings{0, SlabMode::minimum})) << "off keeps the mode";
    EXPECT_EQ(editor.slider()->value(), 10);

    Q_EMIT editor.mode()->activated(2);
    EXPECT_EQ(editor.slab, (SlabSettings{1, SlabMode::average})) << "Average on a single plane: 1 mm";
    EXPECT_TRUE(editor.toggle()->isChecked());
}

TEST(SlabOptions, RefreshShowsAChangeMadeElsewhere)
{
    widgettest::ensureApplication();
    SlabEditor editor;
    editor.slab = {5, SlabMode::average};
    editor.options->refresh();
    EXPECT_TRUE(editor.toggle()->isChecked());
    EXPECT_EQ(editor.slider()->value(), 50);
    EXPECT_EQ(editor.field()->text(), "5");
    EXPECT_EQ(editor.mode()->currentIndex(), 2);
    EXPECT_EQ(editor.slab, (SlabSettings{5, SlabMode::average})) << "showing writes nothing";
}

TEST(SlabOptions, DrawsItsControls)
{
    widgettest::ensureApplication();
    SlabEditor editor;
    editor.options->adjustSize();
    const QImage image = editor.options->grab().toImage();
    const QColor background = editor.options->palette().color(QPalette::Window);
    // geometry() is in the parent's coordinates, which match the grabbed image as long as the
    // controls are direct children of the panel.
    const auto drawnIn = [&](QWidget *control) {
        return widgettest::countPixels(image, control->geometry(), [&](QColor c) { return c != background; });
    };
    // Every control paints something of its own over the background.
    for (QWidget *control : std::initializer_list<QWidget *>{editor.toggle(), editor.slider(), editor.field(),
                                                             editor.mode()})
        EXPECT_GT(drawnIn(control), 20) << control->metaObject()->className();
    EXPECT_EQ(image.width(), 190);
}

TEST(SlabOptions, TypedThicknessOutlastsRedrawsAndIsWrittenOnReturnOrWhenLeft)
{
    widgettest::ensureApplication();
    SlabEditor editor;
    // Focus events reach widgets in the active window, so without this the later setFocus() calls
    // would not make the field lose focus.
    editor.options->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.options.get()));
    // Between the keys the owner redraws, as the workspace does many times a
    // second while a projection turns.
    const auto typeWithRedraws = [&](const QString &text) {
        // Leaves the text uncommitted on purpose: the caller picks Return, a focus change or
        // hiding as the way to finish.
        editor.field()->setFocus();
        editor.field()->selectAll();
        editor.field()->del();
        for (const QChar c : text) {
            QTest::keyClicks(editor.field(), QString(c));
            editor.options->refresh();
        }
    };
    struct Case {
        const char *typed;
        float stored;
        const char *shown;
    };
    // 0 and 99 show that clamping to 1 and 50 waits for Return, as the field keeps the raw text
    // until then. The last case leaves 2.5 in the slab, which the check after the refused letters
    // relies on.
    for (const Case &c : {Case{"5", 5, "5"}, Case{"0", 1, "1"}, Case{"99", 50, "50"}, Case{"2.5", 2.5f, "2.5"}}) {
        typeWithRedraws(QString::fromLatin1(c.typed));
        EXPECT_EQ(editor.field()->text(), QString::fromLatin1(c.typed)) << "the redraw keeps what is typed";
        QTest::keyClick(editor.field(), Qt::Key_Return);
        EXPECT_EQ(editor.slab.thickness, c.stored) << c.typed;
        EXPECT_EQ(editor.field()->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_TRUE(editor.toggle()->isChecked());
    }

    // Letters are refused; the slab stays.
    typeWithRedraws(QStringLiteral("ab"));
    EXPECT_TRUE(editor.field()->text().isEmpty());
    QTest::keyClick(editor.field(), Qt::Key_Return);
    EXPECT_EQ(editor.slab.thickness, 2.5f);

    // Leaving the field for another control writes what was typed.
    typeWithRedraws(QStringLiteral("7"));
    editor.slider()->setFocus();
    EXPECT_EQ(editor.slab.thickness, 7.0f);
    EXPECT_EQ(editor.field()->text(), "7");

    // So does closing the popover that holds it.
    typeWithRedraws(QStringLiteral("12"));
    // The field still has the focus here, so hiding the panel is what has to commit the 12.
    editor.options->hide();
    EXPECT_EQ(editor.slab.thickness, 12.0f);
}

TEST(SlabOptions, LeavingAnUntouchedFieldWritesNothing)
{
    widgettest::ensureApplication();
    SlabEditor editor;
    editor.options->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.options.get()));
    // Takes both ways out, moving the focus and hiding the panel, without a key being pressed. The
    // field shows 1 while the slab is a single plane, so writing the shown text back would turn
    // the slab on.
    editor.field()->setFocus();
    editor.slider()->setFocus();
    editor.options->hide();
    EXPECT_EQ(editor.slab, SlabSettings::single()) << "the 1 mm a single plane shows is no choice";
}
