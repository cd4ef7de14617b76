/*
 * Builds the display page's three sections, with rows generated from the lists of layout groups
 * and overlay items, so a new list entry gains a row without a change here. Grid pickers go
 * through the page model, the other controls through form bindings.
 */
#include "settings/ui/DisplayPageView.h"

#include "preferences/PaneGridPreset.h"
#include "settings/ui/FormSection.h"

DisplayPageView::DisplayPageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::display, context, parent), model_(context.form)
{
    FormSection &layout = *addSection(QString::fromLatin1(DisplayPage::startupLayoutTitle));
    for (const QString &group : startupLayoutGroups())
        addPicker(layout, group, model_.grid(group), PreferencesForm::options(DisplayPage::gridLabels()));

    FormSection &overlays = *addSection(QString::fromLatin1(DisplayPage::cornerOverlaysTitle));
    for (const QString &item : StationConfiguration::overlayItems())
        addToggle(overlays, item, form().membership(&StationConfiguration::hiddenOverlays, item, true));
    addPicker(overlays, QString::fromLatin1(DisplayPage::textSizeLabel), form().setting(&StationConfiguration::overlaySize),
              PreferencesForm::options(DisplayPage::textSizes()));

    FormSection &crosshairs = *addSection(QString::fromLatin1(DisplayPage::crosshairsTitle));
    // The caption functions outlive this constructor, so they capture the pointer by value and
    // take a fresh snapshot at each call.
    const StationPreferences *preferences = &services().preferences;
    addValueRow(crosshairs, QString::fromLatin1(DisplayPage::crosshairColorLabel),
                [preferences] { return DisplayPage::crosshairColorText(*preferences->snapshot()); });
    addSlider(
        crosshairs, [preferences] { return DisplayPage::gapLabel(preferences->snapshot()->gap); },
        DisplayPage::gapScale, form().setting(&StationConfiguration::gap));
    addSlider(
        crosshairs, [preferences] { return DisplayPage::strokeLabel(preferences->snapshot()->lineWidth); },
        DisplayPage::strokeScale, form().setting(&StationConfiguration::lineWidth));
    // Runs once all rows and their caption functions are in place.
    refresh();
}
