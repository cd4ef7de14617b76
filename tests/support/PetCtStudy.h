#pragma once

// A small PET/CT study written as DICOM files into a folder, as a scanner
// would leave it: a CT of 32 × 32 × 24 voxels with a dense disc inside a
// water-like body, and a PET of 16 × 16 × 12 voxels in the same frame of
// reference with a hot sphere, calibrated for SUV (70 kg, 370 MBq of F-18
// injected one hour before the acquisition).

#include <QString>

#include <string>

namespace dicomtest {

// Header texts that a site's files carry besides the essentials; empty ones
// are left out.
struct PetCtHeader {
    std::string institution;     // Institution Name (0008,0080)
    std::string birthDate;       // Patient's Birth Date (0010,0030), with no Patient's Age beside it
    std::string nuclideMeaning;  // the code meaning of the PET's radionuclide, as "^18^Fluorine"
};

// How the PET of a study is calibrated, as its header states it: the
// patient's weight, the injected activity, the time from injection to the
// series start, the nuclide's half-life, and the activity of the hot sphere.
struct PetCalibration {
    double weightKg = 70;
    double doseBq = 370e6;
    double uptakeSeconds = 3600;
    double halfLifeSeconds = 6586.2;
    int hotConcentration = 20000; // Bq/ml
};

// The calibration of study 1's PET or of study 2's, which differs in all but
// the uptake time and the half-life.
PetCalibration petCalibration(int study);

// Writes ct-NN.dcm and pt-NN.dcm into folder (which must exist); false when a
// file cannot be written. Study 1 is the study above; study 2 is the same
// patient scanned again a month later (its own study, series and frame
// identifiers), which makes study 1 the prior a comparison needs. In study 2
// the patient is heavier, given less activity and the sphere hotter
// (petCalibration).
bool writePetCtStudy(const QString &folder, int study = 1, const PetCtHeader &header = {});

// A planar nuclear-medicine study of the same patient: one series of
// `images` static 32 × 32 detector images (nm-NN.dcm), each with a hot spot
// of a few hundred counts on a low background.
bool writePlanarNMStudy(const QString &folder, int images);

} // namespace dicomtest
