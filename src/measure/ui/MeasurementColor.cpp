#include "measure/ui/MeasurementColor.h"

#include "measure/ImageMeasurement.h"

#include <array>

namespace {

const std::array<QColor, 6> &palette()
{
    static const std::array<QColor, 6> colours{
        QColor::fromRgbF(1.0f, 0.65f, 0.19f), QColor::fromRgbF(0.63f, 1.0f, 0.2f), QColor(Qt::cyan),
        QColor(Qt::yellow),                   QColor::fromRgbF(1.0f, 0.34f, 0.94f), QColor::fromRgbF(1.0f, 0.48f, 0.42f),
    };
    return colours;
}

} // namespace

QColor measurementColor(const ImageMeasurement &mark)
{
    if (mark.tool == DrawTool::annotate || mark.tool == DrawTool::arrow)
        return palette()[0];
    // A ".mark" file may hold a number below 1 or the extremes of the type:
    // the remainder is taken without overflow and folded into 0 … 5.
    const std::int64_t entry = ((mark.number % 6) + 5) % 6;
    return palette()[std::size_t(entry)];
}
