/*
 * Turns the theme's plain font and colour values into Qt ones, and ties a widget's repainting to
 * the shared preferences.
 */
#include "preferences/ui/WorkstationStyle.h"

#include "preferences/StationPreferences.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <mutex>

namespace {

void installFontSubstitutions()
{
    // The substitution table belongs to the whole process, so filling it once, before the first
    // font is made, is enough.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const FontSubstitution &substitution : fontSubstitutions)
            QFont::insertSubstitution(QString::fromLatin1(substitution.family),
                                      QString::fromLatin1(substitution.substitute));
    });
}

double logicalDotsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

} // namespace

// Qt makes points into pixels by dpi / 72, and the factor here cancels that: at 96 dpi a size of
// 12 becomes 9 points, which Qt draws as 12 pixels.
QFont workstationFont(const WorkstationFont &font)
{
    installFontSubstitutions();
    QFont result(QString::fromLatin1(font.family));
    // The design's point is one logical pixel.
    result.setPointSizeF(font.pointSize * 72.0 / logicalDotsPerInch());
    return result;
}

QColor toColor(const AccentRGB &rgb)
{
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
}

QColor atOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QColor currentAccentColor()
{
    return toColor(accentColor(StationPreferences::current()));
}

QColor secondaryTextColor(const QWidget &widget)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

void repaintOnPreferenceChanges(QWidget *widget)
{
    // The widget is the connection's context, so its destruction ends the connection and the
    // captured pointer is not used after that.
    QObject::connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, widget,
                     [widget] {
                         // Children are looked up at each change, so those added later are
                         // included.
                         widget->update();
                         for (QWidget *child : widget->findChildren<QWidget *>())
                             child->update();
                     });
}
