// Every page of the settings form in its view: its controls write the
// preferences and show them again, and each page is kept as
// artifacts/settings-page-<page>.png in the build folder.

#include "database/StudyDatabase.h"
#include "launcher/LauncherThumbnailCache.h"
#include "platform/DesktopOpener.h"
#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/FormSection.h"
#include "settings/ui/PresetsPageView.h"
#include "settings/ui/PETPageView.h"
#include "settings/ui/ProjectionPageView.h"
#include "settings/ui/SegmentedControl.h"
#include "settings/ui/SettingsWidgets.h"
#include "settings/ui/StepperControl.h"
#include "settings/ui/StoragePageView.h"
#include "settings/ui/SwitchToggle.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

using namespace settingstest;

namespace {

// Notes the folders it is asked to open and reports success, so that a test of the reveal button
// starts no real file manager.
class NoteOpener final : public DesktopOpener
{
public:
    bool openFolder(const QString &path) override
    {
        opened.append(path);
        return true;
    }
    QStringList opened;
};

// The services hold plain pointers to the thumbnails and the opener, and a callback that captures
// the fixture. The view is declared last and so destroyed first, while everything it was given
// still exists.
class SettingsPageViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsServices services = servicesOf(settings);
        services.thumbnails = &thumbnails;
        services.opener = &opener;
        // Replaces the disk usage lookup with a fixed text, so the label can be compared exactly
        // whatever disk the test runs on. The counter is atomic, so the callback may run on
        // another thread.
        services.diskUsage = [this](const QString &) {
            ++usageRuns;
            return QStringLiteral("1 MB used \u00B7 2 GB available");
        };
        // An hour is far longer than a test takes, so no repeat at this interval falls within one.
        services.usageInterval = std::chrono::hours(1);
        view = std::make_unique<PreferencesView>(services);
        view->resize(970, 1400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Switches pages through the form, without a click in the sidebar, and returns the page now in
    // the view. The result is null when that page is not of the requested type. With the default
    // type the cast does not tell which page it is, so the tests compare its section titles. Treat
    // the pointer as valid until the next page is opened.
    template <typename Page = SettingsPageView>
    Page *open(SettingsPage page)
    {
        view->form().choosePage(page);
        return qobject_cast<Page *>(view->page());
    }
    StationConfiguration record() const { return settings.store.preferences.configuration(); }
    void keep(const char *name) { widgettest::keepArtifact(widgettest::grab(*view), QString::fromLatin1(name)); }
    static QStringList titles(const SettingsPageView &page)
    {
        QStringList found;
        for (FormSection *section : page.sections())
            found.append(section->title());
        return found;
    }
    // Picks a row as a user would: the row becomes current first, then activated is sent by hand,
    // since setCurrentIndex does not emit it. A failed ASSERT leaves just this helper, and the
    // calling test goes on.
    static void choose(QComboBox &picker, const QString &text)
    {
        const int row = picker.findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        picker.setCurrentIndex(row);
        Q_EMIT picker.activated(row);
    }
    // Selects the old text so that typing replaces it, then presses Return to commit the entry.
    // Tests of refused input rely on that commit, as it is the moment the field returns to the
    // stored value.
    static void type(QLineEdit &field, const QString &text)
    {
        field.setFocus();
        field.selectAll();
        QTest::keyClicks(&field, text);
        QTest::keyClick(&field, Qt::Key_Return);
    }
    // Works for a control whose direct parent is its form row; the label is looked up from that
    // parent.
    static QLabel *labelOfControl(QWidget &control) { return FormSection::labelOf(*control.parentWidget()); }

    Settings settings;
    LauncherThumbnailCache thumbnails;
    NoteOpener opener;
    std::atomic<int> usageRuns = 0;
    std::unique_ptr<PreferencesView> view;
};

} // namespace

TEST_F(SettingsPageViewsTest, DisplayPickersSwitchesAndSliders)
{
    SettingsPageView *page = open(SettingsPage::display);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titles(*page), QStringList({"Startup layout", "Corner overlays", "Crosshairs and measurements"}));
    auto *mr = controlNamed<QComboBox>(*page, QStringLiteral("MR"));
    ASSERT_NE(mr, nullptr);
    EXPECT_EQ(mr->count(), 14);
    EXPECT_EQ(mr->currentText(), QStringLiteral("2\u00D72"));
    choose(*mr, QStringLiteral("1\u00D73"));
    // The map holds just the modality that was changed. XR has no entry and still shows 2×2, so a
    // missing key means the default.
    EXPECT_EQ(record().grids, (std::map<QString, QString>{{"MR", "1\u00D73"}}));
    EXPECT_EQ(controlNamed<QComboBox>(*page, QStringLiteral("XR"))->currentText(), QStringLiteral("2\u00D72"));

    SwitchToggle *name = controlNamed<SwitchToggle>(*page, QStringLiteral("Patient Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isChecked());
    QTest::mouseClick(name, Qt::LeftButton);
    // The record lists what is hidden, not what is shown: switching a name off adds it to the set,
    // and an empty set means that nothing is hidden.
    EXPECT_EQ(record().hiddenOverlays, std::set<QString>{QStringLiteral("Patient Name")});
    EXPECT_FALSE(name->isChecked());

    // The sliders carry no names here and are told apart by position: the gap comes first, the
    // stroke second. The label checks that follow would catch a change in that order.
    const QList<QSlider *> sliders = page->findChildren<QSlider *>();
    ASSERT_EQ(sliders.size(), 2);
    EXPECT_EQ(labelOfControl(*sliders[0])->text(), QStringLiteral("Center gap \u00B7 6 pt"));
    EXPECT_EQ(labelOfControl(*sliders[1])->text(), QStringLiteral("Annotation stroke \u00B7 0.75 pt"));
    sliders[0]->setValue(sliders[0]->maximum());
    EXPECT_EQ(record().gap, 20.0);
    EXPECT_EQ(labelOfControl(*sliders[0])->text(), QStringLiteral("Center gap \u00B7 20 pt"));
    sliders[1]->setValue(sliders[1]->maximum());
    EXPECT_EQ(record().lineWidth, 3.0);
    sliders[1]->setValue(sliders[1]->minimum());
    EXPECT_EQ(record().lineWidth, 0.5);

    // A value edited into the store off the grid shows at its tick, unwritten.
    ChangeCount changes(settings.store.preferences);
    settings.store.change([](StationConfiguration &r) { r.lineWidth = 0.77; });
    // Tick 5 fits steps of 0.05 counted from the minimum of 0.5: (0.77 - 0.5) / 0.05 is 5.4, which
    // rounds to 5 and stands for 0.75.
    EXPECT_EQ(sliders[1]->value(), 5);
    // The single change is the one made by the test. A slider that wrote its rounded position back
    // would add a second one and replace 0.77.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(record().lineWidth, 0.77);

    auto *crosshair = controlNamed<QLabel>(*page, QStringLiteral("Crosshair color"));
    ASSERT_NE(crosshair, nullptr);
    EXPECT_EQ(crosshair->text(), QStringLiteral("Matches accent \u00B7 Green"));
    // The crosshair has no colour setting of its own on this page; its label names the accent and
    // must follow when that changes elsewhere.
    settings.store.change([](StationConfiguration &r) { r.accent = WorkstationAccent::teal; });
    EXPECT_EQ(crosshair->text(), QStringLiteral("Matches accent \u00B7 Teal"));
    keep("settings-page-display.png");
}

TEST_F(SettingsPageViewsTest, CTAndMRWriteTheirSettings)
{
    SettingsPageView *page = open(SettingsPage::ctMR);
    EXPECT_EQ(titles(*page), QStringList({"CT", "MR"}));
    auto *startup = controlNamed<QComboBox>(*page, QStringLiteral("Startup window"));
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->currentText(), QStringLiteral("DICOM Default"));
    choose(*startup, QStringLiteral("Lung"));
    EXPECT_EQ(record().ctStartup, QStringLiteral("Lung"));
    SwitchToggle *sync = controlNamed<SwitchToggle>(*page, QStringLiteral("Auto-sync multi-sequence slice position"));
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->isChecked());
    // The switch starts on, as checked above, so one click has to turn the setting off.
    QTest::mouseClick(sync, Qt::LeftButton);
    EXPECT_FALSE(record().mrSync);
    EXPECT_NE(controlNamed<SwitchToggle>(*page, QStringLiteral("Prefer thin slices (\u2264 1.5 mm) for MPR")), nullptr);
    EXPECT_NE(controlNamed<SwitchToggle>(*page, QStringLiteral("Auto-contrast on load (2nd\u201398th percentile)")),
              nullptr);
    choose(*controlNamed<QComboBox>(*page, QStringLiteral("ADC map colormap")), QStringLiteral("Color LUT"));
    EXPECT_EQ(record().adcColor, QStringLiteral("Color LUT"));
    keep("settings-page-ct-mr.png");
}

TEST_F(SettingsPageViewsTest, PETFieldsIgnoreWhatBreaksTheWindowAndFollowTheLocale)
{
    auto *page = open<PETPageView>(SettingsPage::pet);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titles(*page), QStringList({"Activity and quantification", "PET/SPECT display", "Fusion"}));
    QLineEdit *minimum = page->minimumField();
    EXPECT_EQ(minimum->text(), QStringLiteral("0"));
    // The maximum is 10, so a minimum of 12 would turn the window upside down. The entry is
    // dropped and the field goes back to 0, whereas 2.5 below lies inside the window and is
    // stored.
    type(*minimum, QStringLiteral("12"));
    EXPECT_EQ(record().suvMin, 0.0);
    EXPECT_EQ(minimum->text(), QStringLiteral("0")) << "the stored value again";
    type(*minimum, QStringLiteral("2.5"));
    EXPECT_EQ(record().suvMin, 2.5);
    EXPECT_EQ(minimum->text(), QStringLiteral("2.5"));
    // Text that is no number is handled like a value out of range: the record keeps 10 and the
    // field shows it again.
    type(*page->maximumField(), QStringLiteral("abc"));
    EXPECT_EQ(page->maximumField()->text(), QStringLiteral("10"));
    EXPECT_EQ(record().suvMax, 10.0);

    auto *lut = controlNamed<QComboBox>(*page, QStringLiteral("Default LUT"));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->count(), 28);
    EXPECT_EQ(lut->currentText(), QStringLiteral("WarmMetal (HotMetal)"));
    choose(*lut, QStringLiteral("Rainbow"));
    EXPECT_EQ(record().lut, QStringLiteral("Rainbow"));

    auto *balance = page->findChild<QSlider *>();
    ASSERT_NE(balance, nullptr);
    // The slider counts whole percents while the record holds a fraction, so 37 is stored as 0.37
    // and the label shows 37%.
    balance->setValue(37);
    EXPECT_EQ(record().balance, 0.37);
    EXPECT_EQ(labelOfControl(*balance)->text(), QStringLiteral("Default CT \u2194 PET balance \u00B7 37%"));
    EXPECT_NE(page->findChild<QComboBox *>(QStringLiteral("SUVNormalizationPicker")), nullptr);
    keep("settings-page-pet-spect.png");

    // Under a German locale the field reads and writes a decimal comma.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The page is fetched again after the locale has changed, and the field pointer taken earlier
    // is not used from here on.
    page = open<PETPageView>(SettingsPage::pet);
    // The 2.5 stored earlier now reads 2,5. The locale affects the text alone; the record holds a
    // number, so 1,25 typed below is stored as 1.25.
    EXPECT_EQ(page->minimumField()->text(), QStringLiteral("2,5"));
    type(*page->minimumField(), QStringLiteral("1,25"));
    EXPECT_EQ(record().suvMin, 1.25);
    EXPECT_EQ(page->minimumField()->text(), QStringLiteral("1,25"));
    // The default locale belongs to the whole process, so leaving German in place would change how
    // numbers read in tests that run later.
    QLocale::setDefault(before);
}

TEST_F(SettingsPageViewsTest, TheEngineHalvesAndTheRotationControls)
{
    auto *page = open<ProjectionPageView>(SettingsPage::vrt);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titles(*page), QStringList({"Maximum intensity projection", "Rotation"}));
    SegmentedControl *engine = page->engineControl();
    EXPECT_EQ(engine->items(), QStringList({"GPU", "CPU"}));
    EXPECT_EQ(engine->selected(), 0);
    const QColor accent = page->palette().color(QPalette::Highlight);
    // Counts the accent coloured pixels in one half of the control. The segment's rectangle is in
    // widget coordinates and can be applied to the image directly because of the one to one scale.
    const auto accentIn = [&](int half) {
        // One image pixel per logical pixel.
        const QImage image = widgettest::grab(*engine);
        return widgettest::countPixels(image, engine->segmentRect(half), [&](QColor c) { return near(c, accent, 12); });
    };
    // The selected half must be filled with the accent and the other must hold none of it. After
    // the click below the two checks are swapped, which shows that the fill moved.
    EXPECT_GT(accentIn(0), 40);
    EXPECT_EQ(accentIn(1), 0);
    QTest::mouseClick(engine, Qt::LeftButton, {}, engine->segmentRect(1).center());
    EXPECT_EQ(record().computeEngine, ComputeEngine::cpu);
    EXPECT_EQ(record().quality, QStringLiteral("Interactive"));
    EXPECT_EQ(engine->selected(), 1);
    EXPECT_GT(accentIn(1), 40);
    EXPECT_EQ(accentIn(0), 0);

    auto *stepper = page->findChild<StepperControl *>();
    ASSERT_NE(stepper, nullptr);
    // Starts just below the top of the range, so that one click lands exactly on 30.0 and the up
    // button is disabled there.
    settings.store.change([](StationConfiguration &r) { r.cineStep = 29.5; });
    QTest::mouseClick(stepper->upButton(), Qt::LeftButton);
    EXPECT_EQ(record().cineStep, 30.0);
    EXPECT_FALSE(stepper->upButton()->isEnabled());
    EXPECT_EQ(labelOfControl(*stepper)->text(), QStringLiteral("Cine rotation step \u00B7 30.0\u00B0"));
    auto *trackball = page->findChild<QSlider *>();
    // The slider's ends stand for 0.1 and 4.0. The label shows two decimals, so the lower end
    // reads 0.10.
    trackball->setValue(trackball->minimum());
    EXPECT_EQ(record().rotationSensitivity, 0.1);
    EXPECT_EQ(labelOfControl(*trackball)->text(), QStringLiteral("Trackball sensitivity \u00B7 0.10\u00D7"));
    trackball->setValue(trackball->maximum());
    EXPECT_EQ(record().rotationSensitivity, 4.0);
    keep("settings-page-3d-projection.png");
}

TEST_F(SettingsPageViewsTest, TheMouseMapPickers)
{
    SettingsPageView *page = open(SettingsPage::keys);
    EXPECT_EQ(titles(*page), QStringList({"Mouse & trackpad"}));
    EXPECT_EQ(controlNamed<QComboBox>(*page, QStringLiteral("Wheel direction"))->currentText(),
              QStringLiteral("Standard Radiology"));
    const QStringList labels{"Middle Click / Scroll-Wheel Press", "Right Click Drag", "Button 4", "Button 5"};
    QStringList shown;
    for (const QString &label : labels)
        shown.append(controlNamed<QComboBox>(*page, label)->currentText());
    EXPECT_EQ(shown, QStringList({"Pan", "Pan", "Context Menu", "Toggle Crosshairs"}));
    // Two inputs may share one action: giving Zoom to the second does not take it from the first,
    // as the record shows for both.
    choose(*controlNamed<QComboBox>(*page, labels[1]), QStringLiteral("Zoom"));
    choose(*controlNamed<QComboBox>(*page, labels[2]), QStringLiteral("Zoom"));
    EXPECT_EQ(record().right, QStringLiteral("Zoom"));
    EXPECT_EQ(record().button4, QStringLiteral("Zoom"));

    // A title the list does not know selects nothing and stays stored.
    settings.store.change([](StationConfiguration &r) { r.button5 = QStringLiteral("Lasso"); });
    EXPECT_EQ(controlNamed<QComboBox>(*page, labels[3])->currentIndex(), -1);
    EXPECT_EQ(record().button5, QStringLiteral("Lasso"));
    keep("settings-page-workstation-mouse.png");
}

TEST_F(SettingsPageViewsTest, StorageShowsTheCatalogueAndItsMaintenance)
{
    auto *page = open<StoragePageView>(SettingsPage::storage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titles(*page), QStringList({"Local DICOM database", "Maintenance"}));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("0 studies"));
    // The usage text may arrive after the page has been built, so the test waits until the label
    // is filled before comparing it.
    ASSERT_TRUE(testloop::spinUntil([&] { return !page->usageLabel()->text().isEmpty(); }));
    EXPECT_EQ(page->usageLabel()->text(), QStringLiteral("1 MB used \u00B7 2 GB available"));
    EXPECT_EQ(page->revealButton()->text(), QStringLiteral("Reveal in File Manager"));
    QTest::mouseClick(page->revealButton(), Qt::LeftButton);
    EXPECT_EQ(opener.opened.size(), 1);

    EXPECT_TRUE(page->rebuildButton()->isEnabled());
    // Set on the database itself, not through the page. The button has to follow this state both
    // ways without the page being opened again.
    settings.database->setIndexing(true);
    EXPECT_FALSE(page->rebuildButton()->isEnabled());
    settings.folders->answer = settings.store.folder.filePath(QStringLiteral("elsewhere"));
    // The page has several push buttons and findChild returns just the first, so the loop looks
    // for the right one by its text. The first match merely gives the pointer a starting value.
    auto *choose = page->findChild<QPushButton *>();
    for (QPushButton *button : page->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Choose Folder\u2026"))
            choose = button;
    // Indexing is still on, so the click must end in the alert below instead of a change of
    // folder.
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_EQ(openAlerts().size(), 1u);
    EXPECT_EQ(openAlerts().front()->text(), QStringLiteral("Wait for indexing to finish before changing folders."));
    keep("settings-page-database-storage-alert.png");
    // Closed before going on, because the later checks count the open alerts and expect exactly
    // one.
    openAlerts().front()->accept();
    settings.database->setIndexing(false);
    EXPECT_TRUE(page->rebuildButton()->isEnabled());

    // Puts one entry into the cache that the services point to, so that a count of 0 after the
    // click proves the button emptied it.
    thumbnails.insert(QStringLiteral("a"), LauncherThumbnail{2, 1, 8, QByteArray(8, 'a')});
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    EXPECT_EQ(thumbnails.count(), 0);
    ASSERT_EQ(openAlerts().size(), 1u);
    EXPECT_EQ(openAlerts().front()->text(), QStringLiteral("Thumbnail cache cleared."));
    openAlerts().front()->accept();
    // The cache is already empty and the message is the same as before; it still has to appear,
    // since the user has dismissed the first one.
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    ASSERT_EQ(openAlerts().size(), 1u) << "the second clear says so again";
    openAlerts().front()->accept();
    keep("settings-page-database-storage.png");
}

TEST_F(SettingsPageViewsTest, TheAnonymizationTagsAreFadedBesideTheirNames)
{
    SettingsPageView *page = open(SettingsPage::io);
    EXPECT_EQ(titles(*page), QStringList({"Import", "Export", "DICOM anonymization profile"}));
    QStringList on;
    for (SwitchToggle *toggle : page->findChildren<SwitchToggle *>())
        if (toggle->isChecked())
            on.append(toggle->accessibleName());
    // Six switches are on in a fresh record. On a failure the names of those found on are printed.
    EXPECT_EQ(on.size(), 6) << on.join(u',').toStdString();
    QLabel *tag = nullptr;
    QLabel *name = nullptr;
    // Tag and name are separate labels, found by their exact text, so each can be drawn and
    // measured on its own.
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("(0008,103E)"))
            tag = label;
        if (label->text() == QStringLiteral("Series Description"))
            name = label;
    }
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(name, nullptr);
    // The strongest contrast of the tag's letters against the plate is well
    // below that of the name's.
    const auto contrast = [](QLabel &label) {
        const QImage image = widgettest::grab(label);
        // The corner pixel is taken as the background, as the letters do not reach into it. The
        // loops then look for the pixel whose lightness is furthest from it, which lies in the
        // solid part of a letter.
        const double ground = image.pixelColor(0, 0).lightnessF();
        double most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, std::abs(image.pixelColor(x, y).lightnessF() - ground));
        return most;
    };
    // For example, if the name's contrast is 0.8, the tag's must stay under 0.6. Comparing the two
    // labels with each other keeps the check free of fixed colours.
    EXPECT_LT(contrast(*tag), 0.75 * contrast(*name));
    EXPECT_EQ(tag->palette().color(QPalette::WindowText), secondaryTextColor(*name));

    settings.folders->answer = QStringLiteral("/srv/exports");
    // Clicks the button by its text; the answer set above stands in for the dialog, so the path
    // should reach the record at once.
    for (QPushButton *button : page->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Choose Folder\u2026"))
            QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(record().exportPath, QStringLiteral("/srv/exports"));
    keep("settings-page-import-export-anonymization.png");
}

TEST_F(SettingsPageViewsTest, ThirteenCalloutSwitches)
{
    SettingsPageView *page = open(SettingsPage::quant);
    EXPECT_EQ(titles(*page), QStringList({"PET/SPECT callouts", "CT callouts", "MR callouts"}));
    const QList<SwitchToggle *> toggles = page->findChildren<SwitchToggle *>();
    EXPECT_EQ(toggles.size(), 13);
    for (SwitchToggle *toggle : toggles)
        EXPECT_TRUE(toggle->isChecked()) << toggle->accessibleName().toStdString();
    QTest::mouseClick(controlNamed<SwitchToggle>(*page, QStringLiteral("SD")), Qt::LeftButton);
    // The set lists hidden metrics, so switching one off adds it. The switch is labelled SD but
    // stored as CT.SD; the prefix names the group the metric belongs to.
    EXPECT_EQ(record().hiddenMetrics, std::set<QString>{QStringLiteral("CT.SD")});
    keep("settings-page-quantification-annotations.png");
}

TEST_F(SettingsPageViewsTest, ThePresetEditorSavesDeletesAndPins)
{
    auto *page = open<PresetsPageView>(SettingsPage::presets);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titles(*page), QStringList({"CT windows", "Pinned LUTs"}));
    // The page opens on a draft for a new preset with width 400 and level 40. There is nothing to
    // delete yet, so just saving is possible.
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("0 of 3 custom presets"));
    EXPECT_EQ(page->presetPicker()->currentText(), QStringLiteral("New custom preset"));
    EXPECT_EQ(page->widthField()->text(), QStringLiteral("400"));
    EXPECT_EQ(page->levelField()->text(), QStringLiteral("40"));
    EXPECT_FALSE(page->deleteButton()->isEnabled());
    EXPECT_TRUE(page->saveButton()->isEnabled());
    // A disabled button looks unlike an enabled one.
    EXPECT_NE(widgettest::grab(*page->deleteButton()),
              [&] {
                  page->deleteButton()->setEnabled(true);
                  const QImage enabled = widgettest::grab(*page->deleteButton());
                  page->deleteButton()->setEnabled(false);
                  return enabled;
              }());
    keep("settings-page-presets-manager.png");

    choose(*page->presetPicker(), QStringLiteral("Lung"));
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Lung"));
    EXPECT_EQ(page->widthField()->text(), QStringLiteral("1500"));
    EXPECT_EQ(page->levelField()->text(), QStringLiteral("-600"));
    // Lung is the name of a preset in the list, so saving under it unchanged is refused. The
    // fields keep their contents, so the user can correct the name without typing the numbers
    // again.
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_EQ(openAlerts().size(), 1u);
    EXPECT_EQ(openAlerts().front()->text(), QStringLiteral("Choose a preset name and enter a valid width and level."));
    openAlerts().front()->accept();
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Lung")) << "kept";

    page->nameField()->setFocus();
    page->nameField()->selectAll();
    // The name is typed without Return, so saving has to take the text as it stands in the field.
    // The level is left alone and still holds the -600 from Lung.
    QTest::keyClicks(page->nameField(), QStringLiteral("Chest"));
    type(*page->widthField(), QStringLiteral("1200"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(openAlerts().empty());
    ASSERT_EQ(settings.windows->saved().size(), 1u);
    // The x component of the saved window is the width, here the 1200 typed above.
    EXPECT_EQ(settings.windows->saved()[0].window.x, 1200.0f);
    EXPECT_EQ(page->presetPicker()->currentText(), QStringLiteral("Chest"));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("1 of 3 custom presets"));
    EXPECT_TRUE(page->deleteButton()->isEnabled());
    // Deleting returns the picker to the new preset entry and clears the name, while the width
    // stays at 1200 as the start of the next draft.
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(settings.windows->saved().empty());
    EXPECT_EQ(page->presetPicker()->currentText(), QStringLiteral("New custom preset"));
    EXPECT_TRUE(page->nameField()->text().isEmpty());
    EXPECT_EQ(page->widthField()->text(), QStringLiteral("1200"));

    // Pinning needs no save button: the click on the switch puts the name into the record's
    // favorites directly.
    QTest::mouseClick(controlNamed<SwitchToggle>(*page, QStringLiteral("HotIron")), Qt::LeftButton);
    EXPECT_EQ(record().favorites, std::set<QString>{QStringLiteral("HotIron")});
}
