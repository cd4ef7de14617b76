#pragma once

#include <QString>

#include <memory>
#include <set>
#include <vector>

struct Volume;

// Which emission reconstruction of a study the workstation offers first:
// attenuation-corrected before non-corrected, volumes before single slices.
namespace EmissionRanking {

// 1 attenuation corrected, 0 undetermined, −1 not corrected, from a series
// name and its correction and image-type words.
int attenuationCorrection(const QString &name, const std::set<QString> &corrections);

// The PT and NM volumes of a list, in display order. With preferCorrected, a
// non-corrected volume is dropped when a corrected multi-slice volume of the
// same study and modality exists. Stable: equal volumes keep their order.
std::vector<std::shared_ptr<Volume>> ranked(const std::vector<std::shared_ptr<Volume>> &volumes,
                                            bool preferCorrected);

} // namespace EmissionRanking
