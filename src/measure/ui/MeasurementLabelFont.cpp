#include "measure/ui/MeasurementLabelFont.h"

#include "preferences/WorkstationTheme.h"

#include <QFontMetricsF>

namespace {

constexpr double labelPointSize = 11;

// Adds our substitutes; Qt keeps each substitute of a family once, so this
// adds nothing when the application's style has already made them.
void installFontSubstitutions()
{
    for (const FontSubstitution &substitution : fontSubstitutions)
        QFont::insertSubstitution(QString::fromLatin1(substitution.family),
                                  QString::fromLatin1(substitution.substitute));
}

QFont makeLabelFont()
{
    installFontSubstitutions();
    QFont font(QString::fromLatin1(workstationFontFamily));
    font.setPointSizeF(labelPointSize);
    return font;
}

} // namespace

QFont measurementLabelFont()
{
    static const QFont font = makeLabelFont();
    return font;
}

QSizeF measurementLabelTextSize(const QString &text)
{
    const QFontMetricsF metrics(measurementLabelFont());
    return {metrics.horizontalAdvance(text), metrics.height()};
}

TextMeasurer measurementLabelMeasurer()
{
    return [metrics = QFontMetricsF(measurementLabelFont())](const QString &text) {
        return QSizeF(metrics.horizontalAdvance(text), metrics.height());
    };
}
