/*
 * Checks which colour a mark gets from its tool and number: region, volume and length marks cycle
 * through six colours, while arrows and annotations stay orange whatever their number.
 */
#include "measure/ui/MeasurementColor.h"

#include "measure/ImageMeasurement.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct ColourCase {
    DrawTool tool;
    std::int64_t number;
    QColor expected;
};

const QColor orange = QColor::fromRgbF(1.0f, 0.65f, 0.19f);

} // namespace

TEST(MeasurementColorTest, NumbersCycleThroughSixColoursAndAnnotationsAreOrange)
{
    // The cycle is a floored remainder of the number by 6, with 0 taking the sixth colour. So -4
    // lands on 2, as -4 + 6 = 2, and the smallest 64-bit value leaves 4, yellow. Subtracting 1
    // from that value first would overflow.
    const ColourCase cases[] = {
        {DrawTool::voi, 1, orange},
        {DrawTool::voi, 7, orange},
        {DrawTool::roi, 2, QColor::fromRgbF(0.63f, 1.0f, 0.2f)},
        {DrawTool::measure, 3, QColor(Qt::cyan)},
        {DrawTool::measure, 4, QColor(Qt::yellow)},
        {DrawTool::voi, 5, QColor::fromRgbF(1.0f, 0.34f, 0.94f)},
        {DrawTool::voi, 6, QColor::fromRgbF(1.0f, 0.48f, 0.42f)},
        {DrawTool::arrow, 2, orange},
        {DrawTool::annotate, 5, orange},
        // Numbers a damaged file may hold still pick an entry of the table.
        {DrawTool::voi, 0, QColor::fromRgbF(1.0f, 0.48f, 0.42f)},
        {DrawTool::voi, -4, QColor::fromRgbF(0.63f, 1.0f, 0.2f)},
        {DrawTool::voi, std::numeric_limits<std::int64_t>::min(), QColor(Qt::yellow)},
        {DrawTool::voi, std::numeric_limits<std::int64_t>::max(), orange},
    };
    for (const ColourCase &c : cases) {
        ImageMeasurement mark;
        mark.tool = c.tool;
        mark.number = c.number;
        EXPECT_EQ(measurementColor(mark), c.expected) << "number " << c.number;
    }
}
