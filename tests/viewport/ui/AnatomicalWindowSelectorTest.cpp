/*
 * Clicks and types through the control that picks the window of the anatomical volume, and checks
 * what reaches the workspace and what the button shows. A test builds a scene and shows the
 * selector on it; opening gives a popover with a preset menu, whose custom and manage rows lead to
 * an editor. A chosen preset or a confirmed window goes to the anatomy pane and closes the
 * popover. The button's text follows the workspace through the event loop, so tests process events
 * before they read it.
 */
#include "viewport/ui/AnatomicalWindowSelector.h"

#include "pane/CTWindowLibrary.h"
#include "pane/ui/CTWindowPresetMenu.h"
#include "pane/ui/CustomWindowEditor.h"
#include "platform/UserDefaults.h"
#include "preferences/ui/DisplaySelector.h"
#include "preferences/ui/StationaryToolbarTip.h"
#include "support/WidgetApplication.h"
#include "viewport/WindowControlsFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace windowcontrolstest;

// As the user types: the editor follows edits, not programmatic texts.
void typeInto(QLineEdit *field, const QString &text)
{
    // With the old text selected, the first key replaces it rather than adding to it.
    field->selectAll();
    QTest::keyClicks(field, text);
}

class AnatomicalWindowSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        usePreferences();
    }

    AnatomicalWindowSelector &show(Scene made)
    {
        // The old selector goes first because it was built on the old workspace, which the next
        // line lets go.
        selector.reset();
        workspace = std::move(made);
        selector = std::make_unique<AnatomicalWindowSelector>(*workspace, library);
        selector->setGeometry(200, 100, 220, 60);
        selector->show();
        // Later checks ask for visibility and grab pixels, so the window has to be on screen
        // before the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(selector.get()));
        return *selector;
    }

    void open() { selector->selector()->button()->click(); }
    bool popoverShown() const { return selector->popover() && selector->popover()->isVisible(); }
    // The shown content of that kind (the views have no meta-object of their
    // own, so findChildren cannot tell them apart).
    template <typename Content>
    Content *shown() const
    {
        if (!popoverShown())
            return nullptr;
        for (QWidget *found : selector->popover()->findChildren<QWidget *>())
            if (auto *content = dynamic_cast<Content *>(found); content && content->isVisible())
                return content;
        return nullptr;
    }
    CTWindowPresetMenu *menu() const { return shown<CTWindowPresetMenu>(); }
    CustomWindowEditor *editor() const { return shown<CustomWindowEditor>(); }
    // Ink of the button's text colour in the button.
    int valueInk() const
    {
        QPushButton *button = selector->selector()->button();
        const QColor ink = button->palette().color(QPalette::ButtonText);
        const QImage image = button->grab().toImage();
        // The tolerance of 60 per channel takes in part of the smoothed glyph edges. The count
        // depends on font and platform, so it is fit for comparing two texts but not as a fixed
        // number.
        return widgettest::countPixels(image, image.rect(), [ink](QColor c) {
            return std::abs(c.red() - ink.red()) < 60 && std::abs(c.green() - ink.green()) < 60
                   && std::abs(c.blue() - ink.blue()) < 60;
        });
    }

    // The order of these members matters: defaults needs the folder, library needs defaults, and
    // the selector comes last so that it is destroyed before the workspace and library it was
    // given.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    CTWindowLibrary library{defaults, [] { return true; }};
    Scene workspace;
    std::unique_ptr<AnatomicalWindowSelector> selector;
};

// Windows are applied without a name, and the control finds the name from the numbers: 1500 / −600
// is Lung, while 333 / 33 fits no preset and reads Custom. With the anatomical volume gone it
// shows a dash and is disabled.
TEST_F(AnatomicalWindowSelectorTest, ShowsTheMatchedPresetAndFollowsTheWorkspace)
{
    show(petCT());
    workspace->focus(Pane::anatomy);
    QCoreApplication::processEvents();
    EXPECT_EQ(selector->selector()->title(), QStringLiteral("CT Window"));
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("Soft Tissue"));
    EXPECT_TRUE(selector->selector()->button()->isEnabled());
    const int softTissueInk = valueInk();

    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 1500, -600);
    QCoreApplication::processEvents();
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("Lung"));
    // The shorter value leaves less ink on the button.
    EXPECT_GT(softTissueInk, valueInk() + 20);

    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 333, 33);
    QCoreApplication::processEvents();
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("Custom"));

    workspace->anatomy.set(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("\u2014"));
    EXPECT_FALSE(selector->selector()->button()->isEnabled());
}

// A PET volume alone does not enable the control, and a real mouse event on the disabled button
// must open nothing.
TEST_F(AnatomicalWindowSelectorTest, WithoutAnatomyTheControlDoesNotReact)
{
    show(scene(nullptr, petSUV()));
    EXPECT_FALSE(selector->selector()->button()->isEnabled());
    QTest::mouseClick(selector->selector()->button(), Qt::LeftButton);
    EXPECT_FALSE(popoverShown());
}

// The PET pane has the focus, yet the choice has to land in the anatomy pane: its setting becomes
// 1500 / −600 with the name Lung, and the emission pane's window stays at 400 / 40. The tip is off
// while the popover is up and on again once it closes.
TEST_F(AnatomicalWindowSelectorTest, PresetChosenWithPETOnlyFocusedGoesToCTOnly)
{
    show(petCT());
    workspace->focus(Pane::emission);
    EXPECT_TRUE(selector->tip()->isEnabled());
    open();
    ASSERT_TRUE(menu());
    EXPECT_FALSE(selector->tip()->isEnabled());
    EXPECT_TRUE(menu()->row(QString::fromUtf8(CTWindowPresetMenuModel::manageTitle)));
    menu()->row(QStringLiteral("Lung"))->click();
    EXPECT_FALSE(popoverShown());
    EXPECT_TRUE(selector->tip()->isEnabled());
    EXPECT_EQ(workspace->intensity(Pane::anatomy).anatomicalSetting,
              (AnatomicalWindow{Vec2{1500, -600}, QStringLiteral("Lung")}));
    EXPECT_EQ(workspace->intensity(Pane::emission).window(), (Vec2{400, 40}));
}

// The MR editor has no name field, so 800 / 400 is stored without a name. The button still reads
// MR soft tissue, because the match goes by the numbers and these are the preset's.
TEST_F(AnatomicalWindowSelectorTest, MRHasTwoPresetsNoManageRowAndAnEditorWithoutName)
{
    show(scene(makeVolume(QStringLiteral("MR"), QString(), VolumeWindow{1200, 600}), nullptr));
    workspace->focus(Pane::anatomy);
    QCoreApplication::processEvents();
    EXPECT_EQ(selector->selector()->title(), QStringLiteral("MR Window"));
    open();
    ASSERT_TRUE(menu());
    const auto &rows = menu()->model().rows();
    // Stops the test before the indexing below if the row count is off.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, QStringLiteral("DICOM"));
    EXPECT_EQ(rows[1].title, QStringLiteral("MR soft tissue"));
    EXPECT_EQ(rows[2].title, QStringLiteral("Custom"));
    EXPECT_FALSE(menu()->row(QString::fromUtf8(CTWindowPresetMenuModel::manageTitle)));

    menu()->row(QStringLiteral("Custom"))->click();
    ASSERT_TRUE(editor());
    EXPECT_FALSE(editor()->nameField());
    typeInto(editor()->widthField(), QStringLiteral("800"));
    typeInto(editor()->levelField(), QStringLiteral("400"));
    editor()->primaryButton()->click();
    EXPECT_FALSE(popoverShown());
    EXPECT_EQ(workspace->intensity(Pane::anatomy).anatomicalSetting, (AnatomicalWindow{Vec2{800, 400}, std::nullopt}));
    QCoreApplication::processEvents();
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("MR soft tissue"));
}

// Closing from outside leaves the editing state set although the popover is no longer open; the
// next open is what resets it to the menu. Code that reads isEditing() must therefore not take it
// to mean that the editor is on screen.
TEST_F(AnatomicalWindowSelectorTest, ClosingOutsideKeepsTheEditorUntilTheNextOpen)
{
    show(petCT());
    workspace->focus(Pane::anatomy);
    open();
    menu()->row(QString::fromUtf8(CTWindowPresetMenuModel::manageTitle))->click();
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->presetPicker());
    selector->popover()->close(); // as a click outside does
    EXPECT_TRUE(selector->state().isEditing());
    EXPECT_TRUE(selector->state().isManaging());
    EXPECT_FALSE(selector->state().isOpen());
    EXPECT_TRUE(selector->tip()->isEnabled());

    open();
    EXPECT_TRUE(menu());
    EXPECT_FALSE(editor());
    EXPECT_FALSE(selector->state().isEditing());
}

// The editor starts from the current width, 400. Its primary button does two things: the window
// goes into the library, as the one saved entry, and to the anatomy pane together with its name.
TEST_F(AnatomicalWindowSelectorTest, EditorSavesANamedCTWindowAndAppliesIt)
{
    show(petCT());
    workspace->focus(Pane::anatomy);
    open();
    menu()->row(QStringLiteral("Custom"))->click();
    ASSERT_TRUE(editor());
    ASSERT_TRUE(editor()->nameField());
    EXPECT_EQ(editor()->widthField()->text(), QStringLiteral("400"));
    typeInto(editor()->nameField(), QStringLiteral("Mine"));
    typeInto(editor()->widthField(), QStringLiteral("555"));
    typeInto(editor()->levelField(), QStringLiteral("55"));
    editor()->primaryButton()->click();
    EXPECT_FALSE(popoverShown());
    EXPECT_EQ(workspace->intensity(Pane::anatomy).anatomicalSetting,
              (AnatomicalWindow{Vec2{555, 55}, QStringLiteral("Mine")}));
    ASSERT_EQ(library.saved().size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("Mine"));
}

} // namespace
