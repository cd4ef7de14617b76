/*
 * Builds one section of wheel, sensitivity and mouse action controls and fills them with a closing
 * refresh().
 */
#include "settings/ui/MousePageView.h"

#include "preferences/MouseMap.h"
#include "settings/ui/FormSection.h"

MousePageView::MousePageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::keys, context, parent), model_(context.form)
{
    FormSection &mouse = *addSection(QString::fromLatin1(MousePage::sectionTitle));
    addPicker(mouse, QString::fromLatin1(MousePage::wheelLabel), model_.wheel(), MousePage::wheelOptions());
    const StationPreferences *preferences = &services().preferences;
    addSlider(
        mouse, [preferences] { return MousePage::sensitivityLabel(preferences->snapshot()->sensitivity); },
        MousePage::sensitivityScale, form().setting(&StationConfiguration::sensitivity));
    // Each table row pairs a label with the configuration field it edits, so the pickers share one
    // list of action titles and differ only in where they store the choice.
    for (const MousePage::ActionRow &row : MousePage::actionRows())
        addPicker(mouse, QString::fromLatin1(row.label), form().setting(row.field),
                  PreferencesForm::options(mouseActionTitles()));
    refresh();
}
