#include "support/MARPhantom.h"

#include <cmath>

namespace martest {

float Phantom::rodDistance(std::int64_t column, std::int64_t row, int side) const
{
    return std::hypot((float(column) - centre()) * spacing - float(side) * rodOffset, (float(row) - centre()) * spacing);
}

bool Phantom::inBody(std::int64_t column, std::int64_t row) const
{
    const float x = (float(column) - centre()) * spacing / bodyX;
    const float y = (float(row) - centre()) * spacing / bodyY;
    return x * x + y * y <= 1.0f;
}

std::vector<float> Phantom::truth() const
{
    std::vector<float> values(std::size_t(size * size), 0.0f);
    for (std::int64_t r = 0; r < size; ++r) {
        for (std::int64_t c = 0; c < size; ++c) {
            float sum = 0;
            for (int v = 0; v < 4; ++v) {
                for (int u = 0; u < 4; ++u) {
                    const float x = (float(c) + (float(u) - 1.5f) / 4.0f - centre()) * spacing;
                    const float y = (float(r) + (float(v) - 1.5f) / 4.0f - centre()) * spacing;
                    const bool rod = std::hypot(x + rodOffset, y) <= rodRadius || std::hypot(x - rodOffset, y) <= rodRadius;
                    const bool body = (x / bodyX) * (x / bodyX) + (y / bodyY) * (y / bodyY) <= 1.0f;
                    sum += rod ? rodHU : body ? 0.0f : -1000.0f;
                }
            }
            values[std::size_t(r * size + c)] = sum / 16.0f;
        }
    }
    return values;
}

std::vector<float> Phantom::scanned(MARSlicePipeline &pipeline, float loss) const
{
    const std::vector<float> object = truth();
    MARSlicePipeline::Slice slice =
        MARSlicePipeline::allocate(MARSlicePipeline::layout(size, size, spacing, spacing));
    for (std::int64_t r = 0; r < size; ++r) {
        for (std::int64_t c = 0; c < size; ++c) {
            const auto i = std::size_t(r * size + c);
            // Channels 2 and 3 mark the two rods, so that their projections
            // tell which rays cross both.
            slice.attenuation[i] = {MARSlicePipeline::attenuationOf(object[i]), 0.0f,
                                    rodDistance(c, r, -1) <= rodRadius + spacing ? 1.0f : 0.0f,
                                    rodDistance(c, r, 1) <= rodRadius + spacing ? 1.0f : 0.0f};
        }
    }
    pipeline.radon(slice);
    for (auto &bin : slice.sino)
        if (bin[2] > 0 && bin[3] > 0)
            bin[0] *= 1.0f - loss;
    // Nothing in the metal channel: no ray is bridged, the views pass whole.
    pipeline.repairTrace(slice, true, false);
    pipeline.fftStage(slice, slice.forward, false);
    pipeline.sheppLogan(slice);
    pipeline.fftStage(slice, slice.inverse, true);
    pipeline.backproject(slice);
    std::vector<float> values = slice.delta;
    for (float &v : values)
        v -= 1000.0f; // whole views come back as HU + 1000
    return values;
}

} // namespace martest
