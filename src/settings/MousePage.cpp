/*
 * Translates between the mouse settings in the preferences record and what the pickers and the
 * slider label show. The button rows carry pointers to record fields, so one piece of code can
 * bind them all through the form. The wheel direction is a bool in the record but a text in its
 * picker, and wheel() converts both ways.
 */
#include "settings/MousePage.h"

#include "preferences/MouseMap.h"

namespace {

// These two texts are picker values and are not stored: wheelOptions() and wheel() must use the
// same ones, or a pick would not match its item.
const QString standardWheel = QStringLiteral("standard");
const QString naturalWheel = QStringLiteral("natural");

} // namespace

const std::vector<MousePage::ActionRow> &MousePage::actionRows()
{
    static const std::vector<ActionRow> rows{
        {"Middle Click / Scroll-Wheel Press", &StationConfiguration::middle},
        {"Right Click Drag", &StationConfiguration::right},
        {"Button 4", &StationConfiguration::button4},
        {"Button 5", &StationConfiguration::button5},
    };
    return rows;
}

const std::vector<PickerOption> &MousePage::wheelOptions()
{
    static const std::vector<PickerOption> options{{wheelDirectionText(false), standardWheel},
                                                   {wheelDirectionText(true), naturalWheel}};
    return options;
}

QString MousePage::sensitivityLabel(double sensitivity)
{
    return QStringLiteral("Window / Level sensitivity \u00B7 ") + sensitivityText(sensitivity);
}

PreferenceBinding<QString> MousePage::wheel()
{
    const PreferenceBinding<bool> natural = form_.setting(&StationConfiguration::natural);
    // Copies the two functions of the bool binding, which point to the form and not to this page.
    // A text other than "natural" writes false, the standard direction.
    return {[read = natural.read] { return read() ? naturalWheel : standardWheel; },
            [write = natural.write](const QString &value) { write(value == naturalWheel); }};
}
