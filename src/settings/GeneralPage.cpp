/*
 * Serves the controls for look, security and cine speed by reading the current preferences
 * snapshot and sending edits back through the form. An edit runs on a copy of the record inside
 * the form's change, which raises the alert when storing fails. The page caches no setting, so a
 * read after a write shows what the record then holds.
 */
#include "settings/GeneralPage.h"

#include "preferences/WorkstationTheme.h"
#include "settings/PreferencesForm.h"

#include <cmath>

const std::vector<QString> &GeneralPage::themes()
{
    static const std::vector<QString> list{QStringLiteral("Dark Mode"), QStringLiteral("Light Mode"),
                                           QStringLiteral("System")};
    return list;
}

const std::vector<QString> &GeneralPage::launchChoices()
{
    static const std::vector<QString> list{QStringLiteral("Launcher"), QStringLiteral("Reopen Last Study")};
    return list;
}

const std::vector<QString> &GeneralPage::lengthUnits()
{
    static const std::vector<QString> list{QStringLiteral("mm"), QStringLiteral("cm")};
    return list;
}

QString GeneralPage::cineLabel(std::int64_t fps)
{
    return QStringLiteral("Cine playback \u00B7 %1 fps").arg(fps);
}

GeneralPage::GeneralPage(PreferencesForm &form, std::function<bool()> forcedAdministratorCheck)
    : form_(form), forcedAdministratorCheck_(std::move(forcedAdministratorCheck))
{
}

bool GeneralPage::showsCustomColor() const
{
    return form_.preferences().snapshot()->accent == WorkstationAccent::custom;
}

AccentRGB GeneralPage::customAccentColor() const
{
    return accentColor(*form_.preferences().snapshot());
}

bool GeneralPage::setCustomAccentColor(const AccentRGB &rgb)
{
    // The components are checked before the write, so one bad value leaves the whole colour as it
    // was. NaN needs the finite test because it compares false with both 0 and 1.
    for (const double component : rgb)
        if (!std::isfinite(component) || component < 0 || component > 1)
            return false;
    form_.change([&rgb](StationConfiguration &record) {
        for (NamedAccent &saved : record.savedAccents)
            if (record.selectedAccentID && saved.id == *record.selectedAccentID) {
                saved.rgb = rgb;
                // Leaves the edit, not the method: customAccentRGB stays untouched once a saved
                // accent took the colour. An unset or unmatched id falls through to it.
                return;
            }
        record.customAccentRGB = rgb;
    });
    return true;
}

bool GeneralPage::canSaveAccentName() const
{
    return form_.preferences().snapshot()->canUseAccentName(form_.accentTitle());
}

void GeneralPage::saveAccentName()
{
    const QString name = form_.accentTitle();
    form_.change([&name](StationConfiguration &record) { record.saveAccent(name); });
    form_.setAccentTitle(QString());
}

bool GeneralPage::setSecurity(bool on)
{
    // The check runs only when switching on, and an empty function counts as a refusal. A refusal
    // writes nothing and answers the stored value.
    if (on && !(forcedAdministratorCheck_ && forcedAdministratorCheck_()))
        return form_.preferences().snapshot()->security;
    form_.change([on](StationConfiguration &record) { record.security = on; });
    return on;
}

void GeneralPage::stepFPS(int steps)
{
    const double now = double(form_.preferences().snapshot()->fps);
    // Rounds before the integer conversion, which alone would cut 15.9999 to 15.
    const auto next = std::int64_t(std::lround(fpsRange.stepped(now, steps)));
    form_.setting(&StationConfiguration::fps).write(next);
}
