/*
 * Turns the station configuration into the label and value rows of the mouse map. Two small
 * helpers word the wheel direction and the sensitivity, and the list of action titles is built
 * from the MouseAction constants.
 */
#include "preferences/MouseMap.h"

#include "platform/PlatformText.h"
#include "base/TextFormat.h"
#include "preferences/StationConfiguration.h"

const std::vector<QString> &mouseActionTitles()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<QString> titles{
        QString::fromLatin1(MouseAction::pan),          QString::fromLatin1(MouseAction::zoom),
        QString::fromLatin1(MouseAction::windowLevel),  QString::fromLatin1(MouseAction::rotate),
        QString::fromLatin1(MouseAction::scrollSlices), QString::fromLatin1(MouseAction::toggleCrosshairs),
        QString::fromLatin1(MouseAction::contextMenu)};
    return titles;
}

QString wheelDirectionText(bool natural)
{
    // Only the natural wording goes through platformText; the other is used as written.
    return natural ? platformText(QStringLiteral("macOS Natural Scroll")) : QStringLiteral("Standard Radiology");
}

QString sensitivityText(double sensitivity)
{
    // A sensitivity of 1.5 reads "1.50×".
    return formatFixed(sensitivity, 2) + QChar(0x00D7);
}

std::vector<MouseMapRow> mouseMapRows(const StationConfiguration &configuration)
{
    // The four button texts are not looked up in mouseActionTitles(), so a stored text outside
    // that list is shown too.
    return {
        {QStringLiteral("Middle click / scroll-wheel press"), configuration.middle},
        {QStringLiteral("Right-click drag"), configuration.right},
        {QStringLiteral("Side button 4"), configuration.button4},
        {QStringLiteral("Side button 5"), configuration.button5},
        {QStringLiteral("Wheel direction"), wheelDirectionText(configuration.natural)},
        {QStringLiteral("Window / Level sensitivity"), sensitivityText(configuration.sensitivity)},
    };
}
