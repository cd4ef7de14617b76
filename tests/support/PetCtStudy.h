#pragma once

// A small PET/CT study written as DICOM files into a folder, as a scanner
// would leave it: a CT of 32 × 32 × 24 voxels with a dense disc inside a
// water-like body, and a PET of 16 × 16 × 12 voxels in the same frame of
// reference with a hot sphere, calibrated for SUV (70 kg, 370 MBq of F-18
// injected one hour before the acquisition).

#include <QString>

namespace dicomtest {

// Writes ct-NN.dcm and pt-NN.dcm into folder (which must exist); false when a
// file cannot be written.
bool writePetCtStudy(const QString &folder);

} // namespace dicomtest
