/*
 * Builds the page once, in its constructor: each row joins a label from CTMRPage to a form binding
 * for one field of the configuration, so the view keeps no setting values of its own.
 */
#include "settings/ui/CTMRPageView.h"

#include "settings/CTMRPage.h"
#include "settings/ui/FormSection.h"

CTMRPageView::CTMRPageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::ctMR, context, parent)
{
    FormSection &ct = *addSection(QString::fromLatin1(CTMRPage::ctTitle));
    // Decoded as UTF-8, because fromLatin1 would split a character beyond ASCII into one character
    // per byte.
    addToggle(ct, QString::fromUtf8(CTMRPage::thinSlicesLabel), form().setting(&StationConfiguration::thinCT));
    addPicker(ct, QString::fromLatin1(CTMRPage::startupWindowLabel), form().setting(&StationConfiguration::ctStartup),
              PreferencesForm::options(CTMRPage::startupWindows()));

    FormSection &mr = *addSection(QString::fromLatin1(CTMRPage::mrTitle));
    addToggle(mr, QString::fromLatin1(CTMRPage::comparisonGridLabel), form().setting(&StationConfiguration::mrGrid));
    addToggle(mr, QString::fromUtf8(CTMRPage::autoContrastLabel), form().setting(&StationConfiguration::mrContrast));
    addToggle(mr, QString::fromLatin1(CTMRPage::syncLabel), form().setting(&StationConfiguration::mrSync));
    addPicker(mr, QString::fromLatin1(CTMRPage::adcLabel), form().setting(&StationConfiguration::adcColor),
              PreferencesForm::options(CTMRPage::adcColors()));
    // Called last, when both sections have their rows.
    refresh();
}
