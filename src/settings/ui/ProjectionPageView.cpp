/*
 * Builds a page of two sections whose controls read the stored preferences and write changes back
 * through the model or a form binding. User input goes to the model or binding first; the controls
 * take their new look when the page's refreshers run.
 */
#include "settings/ui/ProjectionPageView.h"

#include "settings/ui/FormSection.h"
#include "settings/ui/SegmentedControl.h"

ProjectionPageView::ProjectionPageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::vrt, context, parent), model_(context.form)
{
    FormSection &projection = *addSection(QString::fromLatin1(ProjectionPage::projectionTitle));
    QStringList engines;
    for (const ComputeEngine engine : allCases<ComputeEngine>())
        engines.append(rawValue(engine));
    engine_ = new SegmentedControl(QString::fromLatin1(ProjectionPage::engineLabel), engines);
    projection.addRow(QString::fromLatin1(ProjectionPage::engineLabel), engine_);
    // The index can be used directly because the segments were added in the order of allCases().
    connect(engine_, &SegmentedControl::activated, this,
            [this](int index) { model_.setEngine(allCases<ComputeEngine>()[std::size_t(index)]); });
    onRefresh([this] {
        const auto cases = allCases<ComputeEngine>();
        const auto at = std::find(cases.begin(), cases.end(), model_.engine());
        // An engine missing from the list leaves no segment selected.
        engine_->setSelected(at == cases.end() ? -1 : int(at - cases.begin()));
    });
    addPicker(projection, QString::fromLatin1(ProjectionPage::qualityLabel),
              form().setting(&StationConfiguration::quality), PreferencesForm::options(ProjectionPage::qualities()));

    FormSection &rotation = *addSection(QString::fromLatin1(ProjectionPage::rotationTitle));
    // A pointer is captured by value, so the label closures stay valid after the constructor
    // returns; the preferences must outlive the page.
    const StationPreferences *preferences = &services().preferences;
    addSlider(
        rotation, [preferences] { return ProjectionPage::trackballLabel(preferences->snapshot()->rotationSensitivity); },
        ProjectionPage::trackballScale, form().setting(&StationConfiguration::rotationSensitivity));
    addStepper(
        rotation, [preferences] { return ProjectionPage::cineStepLabel(preferences->snapshot()->cineStep); },
        ProjectionPage::cineStepRange, [preferences] { return preferences->snapshot()->cineStep; },
        [this](int steps) { model_.stepCine(steps); });
    // onRefresh() only registers the engine's refresher, so this call gives the segments their
    // first selection.
    refresh();
}
