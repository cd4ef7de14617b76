/*
 * Drives the general settings page inside an exposed preferences window and checks both what
 * reaches the stored configuration and what the widgets show afterwards. A test clicks a control
 * or emits its signal, then reads the record back from the store that the window was built on.
 * Some tests go the other way: they change the store and expect the open page to follow.
 * Administrator approval is played by the fixture's backend, whose grants flag is the answer and
 * whose actions list keeps the requests.
 */
#include "settings/ui/GeneralPageView.h"

#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/AccentSelector.h"
#include "settings/ui/ColorWell.h"
#include "settings/ui/FormSection.h"
#include "settings/ui/SettingsWidgets.h"
#include "settings/ui/StepperControl.h"
#include "settings/ui/SwitchToggle.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// The settings are declared before the view, so they are destroyed after it and outlast the window
// built on them. The page pointer is borrowed from the view and must not be used once the view is
// gone.
class GeneralPageViewTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests may use the page
    // without a null check.
    void SetUp() override
    {
        view = std::make_unique<PreferencesView>(servicesOf(settings));
        view->resize(970, 900);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        page = qobject_cast<GeneralPageView *>(view->page());
        ASSERT_NE(page, nullptr);
    }

    // Returns a fresh copy on each call, so a test must call it again after an action to see its
    // effect.
    StationConfiguration record() const { return settings.store.preferences.configuration(); }
    SwitchToggle *toggle(const char *label) const
    {
        return controlNamed<SwitchToggle>(*page, QString::fromUtf8(label));
    }
    // Sends the signal without moving the selector's current row, so the row reaches the page
    // through the signal's argument.
    void chooseAccent(int row) { Q_EMIT page->accentSelector()->activated(row); }

    Settings settings;
    std::unique_ptr<PreferencesView> view;
    GeneralPageView *page = nullptr;
};

} // namespace

TEST_F(GeneralPageViewTest, TheSectionsAndRowsInOrder)
{
    QStringList titles;
    for (FormSection *section : page->sections())
        titles.append(section->title());
    EXPECT_EQ(titles, QStringList({"Appearance", "Security", "Import", "Clinical defaults"}));
    for (const char *label : {"Require Administrator Authentication to Modify Preferences or Anonymize Studies",
                              "Automatically Unzip & Import Compressed Archives", "Sort launcher by patient name"})
        EXPECT_NE(toggle(label), nullptr) << label;
    for (const char *label : {"Theme", "On launch", "Length"})
        EXPECT_NE(controlNamed<QComboBox>(*page, QString::fromLatin1(label)), nullptr) << label;
    EXPECT_TRUE(toggle("Automatically Unzip & Import Compressed Archives")->isChecked());
    EXPECT_FALSE(toggle("Sort launcher by patient name")->isChecked());
    widgettest::keepArtifact(widgettest::grab(*view), QStringLiteral("settings-general-page.png"));
}

TEST_F(GeneralPageViewTest, TheCustomColourRowsAppearWithCustomAndGoWithANamedAccent)
{
    EXPECT_TRUE(page->customColorRow()->isHidden()) << "Green";
    EXPECT_TRUE(page->colorNameRow()->isHidden());
    // Row 6 is the custom entry; row 3, chosen below, is a named accent and hides the rows again.
    chooseAccent(6);
    EXPECT_FALSE(page->customColorRow()->isHidden());
    EXPECT_FALSE(page->colorNameRow()->isHidden());
    EXPECT_EQ(page->colorWell()->color(), toColor(record().customAccentRGB));
    widgettest::keepArtifact(widgettest::grab(*view), QStringLiteral("settings-general-custom.png"));
    chooseAccent(3);
    EXPECT_TRUE(page->customColorRow()->isHidden());
}

TEST_F(GeneralPageViewTest, APickedColourIsStoredAndShownInTheWell)
{
    chooseAccent(6);
    QTest::mouseClick(page->colorWell(), Qt::LeftButton);
    // Read straight after the click, so the dialog has to open without blocking in an event loop
    // of its own.
    QColorDialog *dialog = page->colorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // A colour of another model reaches the record as sRGB.
    dialog->setCurrentColor(QColor::fromHsvF(0.5f, 1.0f, 1.0f));
    dialog->accept();
    const AccentRGB rgb = record().customAccentRGB;
    // Hue 0.5 is 180 degrees; at full saturation and value that is cyan, so red is 0 while green
    // and blue are 1. The tolerance leaves room for rounding in the conversion.
    EXPECT_NEAR(rgb[0], 0.0, 0.01);
    EXPECT_NEAR(rgb[1], 1.0, 0.01);
    EXPECT_NEAR(rgb[2], 1.0, 0.01);
    EXPECT_EQ(page->colorWell()->color(), toColor(rgb));
    EXPECT_EQ(view->palette().color(QPalette::Highlight), toColor(rgb)) << "the window follows the accent";
}

TEST_F(GeneralPageViewTest, SaveColorIsAvailableOnlyForAUsableName)
{
    chooseAccent(6);
    QLineEdit *name = page->colorNameField();
    QPushButton *save = page->saveColorButton();
    EXPECT_EQ(name->accessibleName(), QStringLiteral("Color name"));
    EXPECT_FALSE(save->isEnabled()) << "empty";
    // An accent's own name is refused in either case, and a name of spaces counts as empty.
    for (const QString text : {"green", "GREEN", "   "}) {
        name->setText(text);
        EXPECT_FALSE(save->isEnabled()) << text.toStdString();
    }
    name->setText(QStringLiteral("  Night  "));
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(record().accentName(), QStringLiteral("Night"));
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_EQ(page->accentSelector()->currentText(), QStringLiteral("Night"));
    name->setText(QStringLiteral("night"));
    EXPECT_FALSE(save->isEnabled()) << "the name is taken";
}

TEST_F(GeneralPageViewTest, TheSecuritySwitchSpringsBackWhenRefusedAndGoesOffWithoutAsking)
{
    SwitchToggle *security =
        toggle("Require Administrator Authentication to Modify Preferences or Anonymize Studies");
    ASSERT_NE(security, nullptr);
    const QString key = QString::fromLatin1(StationPreferences::storageKey);
    settings.backend->grants = false;
    QTest::mouseClick(security, Qt::LeftButton);
    EXPECT_FALSE(security->isChecked());
    EXPECT_FALSE(record().security);
    // A refused click must not even create the key; a record written with security off would pass
    // the two checks above.
    EXPECT_FALSE(settings.store.defaults.contains(key)) << "the store is unchanged";
    EXPECT_EQ(settings.backend->actions, QStringList{QStringLiteral("local.tarnwell.administer")});

    settings.backend->grants = true;
    QTest::mouseClick(security, Qt::LeftButton);
    EXPECT_TRUE(security->isChecked());
    EXPECT_TRUE(record().security);

    // Refusal is set again on purpose: if switching off asked, the switch would stay on and a
    // third action would be listed beside the refused and the granted one.
    settings.backend->grants = false;
    QTest::mouseClick(security, Qt::LeftButton);
    EXPECT_FALSE(security->isChecked());
    EXPECT_FALSE(record().security);
    EXPECT_EQ(settings.backend->actions.size(), 2) << "switching off never asks";
}

TEST_F(GeneralPageViewTest, TheCineStepperStopsAtItsEnds)
{
    auto *stepper = page->findChild<StepperControl *>();
    ASSERT_NE(stepper, nullptr);
    QLabel *label = FormSection::labelOf(*stepper->parentWidget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Cine playback \u00B7 15 fps"));
    QTest::mouseClick(stepper->upButton(), Qt::LeftButton);
    EXPECT_EQ(record().fps, 16);
    EXPECT_EQ(label->text(), QStringLiteral("Cine playback \u00B7 16 fps"));

    // 60 and 1 are the ends of the range; the button pointing past an end is disabled, so the
    // click on it below changes nothing.
    settings.store.change([](StationConfiguration &r) { r.fps = 60; });
    EXPECT_FALSE(stepper->upButton()->isEnabled());
    EXPECT_TRUE(stepper->downButton()->isEnabled());
    settings.store.change([](StationConfiguration &r) { r.fps = 1; });
    EXPECT_FALSE(stepper->downButton()->isEnabled());
    QTest::mouseClick(stepper->downButton(), Qt::LeftButton);
    EXPECT_EQ(record().fps, 1);
}

TEST_F(GeneralPageViewTest, TheSortSwitchWritesOnlyItsUserDefault)
{
    // Counts changes announced by the preferences. Sorting lives in a user default of its own, so
    // the count stays 0 and the configuration record is not written.
    ChangeCount changes(settings.store.preferences);
    QTest::mouseClick(toggle("Sort launcher by patient name"), Qt::LeftButton);
    EXPECT_EQ(settings.store.defaults.boolValue(QStringLiteral("database.sortByName")), true);
    EXPECT_EQ(changes.count, 0);
    EXPECT_FALSE(settings.store.defaults.contains(QString::fromLatin1(StationPreferences::storageKey)));
}

TEST_F(GeneralPageViewTest, PickersAndSwitchesWriteTheirSetting)
{
    auto *length = controlNamed<QComboBox>(*page, QStringLiteral("Length"));
    // In Qt, setCurrentIndex does not emit activated, which stands for a pick by the user, so the
    // signal has to be sent by hand.
    length->setCurrentIndex(1);
    Q_EMIT length->activated(1);
    EXPECT_EQ(record().lengthUnit, QStringLiteral("cm"));
    QTest::mouseClick(toggle("Automatically Unzip & Import Compressed Archives"), Qt::LeftButton);
    EXPECT_FALSE(record().archives);
    auto *launch = controlNamed<QComboBox>(*page, QStringLiteral("On launch"));
    Q_EMIT launch->activated(1);
    EXPECT_EQ(record().startup, QStringLiteral("Reopen Last Study"));
}
