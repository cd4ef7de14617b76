/*
 * Builds the activity, display and fusion sections, mixing controls bound straight to
 * configuration fields with two number fields whose text is made and committed by the model. The
 * constructor ends with refresh(), and a change of locale runs it again so that the numbers are
 * written anew.
 */
#include "settings/ui/PETPageView.h"

#include "settings/ui/FormSection.h"
#include "settings/ui/SUVNormalizationPicker.h"

#include <QEvent>

PETPageView::PETPageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::pet, context, parent), model_(context.form)
{
    FormSection &activity = *addSection(QString::fromLatin1(PETPage::activityTitle));
    addPicker(activity, QString::fromLatin1(PETPage::activityLabel), form().setting(&StationConfiguration::doseUnit),
              PreferencesForm::options(PETPage::doseUnits()));
    auto *normalization = new SUVNormalizationPicker(services().preferences, services().gate);
    // The picker works on the preferences directly and not through a form binding, so its failures
    // are passed to the form's message by hand.
    normalization->setFailureReport([this](const QString &message) { form().setMessage(message); });
    activity.addRow(QString::fromLatin1(SUVNormalizationChoice::title), normalization);
    addToggle(activity, QString::fromLatin1(PETPage::correctedLabel), form().setting(&StationConfiguration::corrected));

    FormSection &display = *addSection(QString::fromLatin1(PETPage::displayTitle));
    addPicker(display, QString::fromLatin1(PETPage::lutLabel), form().setting(&StationConfiguration::lut),
              PETPage::lutOptions());
    // The model supplies the text to show and takes back what was typed, so the view does no
    // number parsing of its own.
    minimum_ = addNumberField(
        display, QString::fromLatin1(PETPage::minimumLabel), [this] { return model_.minimumText(); },
        [this](const QString &text) { model_.commitMinimum(text); });
    maximum_ = addNumberField(
        display, QString::fromLatin1(PETPage::maximumLabel), [this] { return model_.maximumText(); },
        [this](const QString &text) { model_.commitMaximum(text); });

    FormSection &fusion = *addSection(QString::fromLatin1(PETPage::fusionTitle));
    const StationPreferences *preferences = &services().preferences;
    addSlider(
        fusion, [preferences] { return PETPage::balanceLabel(preferences->snapshot()->balance); },
        PETPage::balanceScale, form().setting(&StationConfiguration::balance));
    refresh();
}

void PETPageView::changeEvent(QEvent *event)
{
    // The event still goes on to the base class below, since this only adds to its handling.
    if (event->type() == QEvent::LocaleChange)
        refresh();
    SettingsPageView::changeEvent(event);
}
