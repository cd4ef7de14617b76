#pragma once

// Small volumes for the inspector's tests: one study and frame of
// reference, no metal slices (switching the reduction on starts no work),
// and optionally the patient's SUV normalisation factors.

#include "volume/Volume.h"

#include <memory>
#include <optional>
#include <vector>

namespace inspectortest {

inline std::shared_ptr<Volume> volume(const QString &modality, const QString &unit,
                                      std::optional<SUVNormalizations> normalizations = std::nullopt)
{
    Volume::Parameters p;
    p.modality = modality;
    p.unit = unit;
    p.frame = QStringLiteral("1.2.3");
    p.study = QStringLiteral("1.2.840.1");
    p.size = {4, 4, 4};
    p.voxels = std::vector<float>(64, 1.0f);
    p.normalizations = normalizations;
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

} // namespace inspectortest
