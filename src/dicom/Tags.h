#pragma once

// The data elements this program reads or writes, each named once. Names
// follow the element keywords, shortened where the meaning stays plain; a
// sequence is named after its items ("frameContent" for the Frame Content
// Sequence).

#include <cstdint>

// A DICOM tag as one integer: group << 16 | element.
using Tag = std::uint32_t;

constexpr Tag makeTag(std::uint16_t group, std::uint16_t element)
{
    return (Tag(group) << 16) | element;
}

namespace tags {

inline constexpr Tag metaGroupLength = 0x00020000;                  // File Meta Information Group Length
inline constexpr Tag metaVersion = 0x00020001;                      // File Meta Information Version
inline constexpr Tag mediaSOPClassUID = 0x00020002;                 // Media Storage SOP Class UID
inline constexpr Tag mediaSOPInstanceUID = 0x00020003;              // Media Storage SOP Instance UID
inline constexpr Tag transferSyntaxUID = 0x00020010;                // Transfer Syntax UID
inline constexpr Tag implementationClassUID = 0x00020012;           // Implementation Class UID

inline constexpr Tag specificCharacterSet = 0x00080005;             // Specific Character Set
inline constexpr Tag imageType = 0x00080008;                        // Image Type
inline constexpr Tag sopClassUID = 0x00080016;                      // SOP Class UID
inline constexpr Tag sopInstanceUID = 0x00080018;                   // SOP Instance UID
inline constexpr Tag studyDate = 0x00080020;                        // Study Date
inline constexpr Tag seriesDate = 0x00080021;                       // Series Date
inline constexpr Tag acquisitionDate = 0x00080022;                  // Acquisition Date
inline constexpr Tag contentDate = 0x00080023;                      // Content Date
inline constexpr Tag acquisitionDateTime = 0x0008002A;              // Acquisition DateTime
inline constexpr Tag studyTime = 0x00080030;                        // Study Time
inline constexpr Tag seriesTime = 0x00080031;                       // Series Time
inline constexpr Tag acquisitionTime = 0x00080032;                  // Acquisition Time
inline constexpr Tag contentTime = 0x00080033;                      // Content Time
inline constexpr Tag accessionNumber = 0x00080050;                  // Accession Number
inline constexpr Tag modality = 0x00080060;                         // Modality
inline constexpr Tag modalitiesInStudy = 0x00080061;                // Modalities in Study
inline constexpr Tag conversionType = 0x00080064;                   // Conversion Type
inline constexpr Tag manufacturer = 0x00080070;                     // Manufacturer
inline constexpr Tag institutionName = 0x00080080;                  // Institution Name
inline constexpr Tag referringPhysicianName = 0x00080090;           // Referring Physician's Name
inline constexpr Tag codeValue = 0x00080100;                        // Code Value
inline constexpr Tag codeMeaning = 0x00080104;                      // Code Meaning
inline constexpr Tag timezoneOffset = 0x00080201;                   // Timezone Offset From UTC
inline constexpr Tag studyDescription = 0x00081030;                 // Study Description
inline constexpr Tag seriesDescription = 0x0008103E;                // Series Description
inline constexpr Tag derivationDescription = 0x00082111;            // Derivation Description

inline constexpr Tag patientName = 0x00100010;                      // Patient's Name
inline constexpr Tag patientID = 0x00100020;                        // Patient ID
inline constexpr Tag issuerOfPatientID = 0x00100021;                // Issuer of Patient ID
inline constexpr Tag patientBirthDate = 0x00100030;                 // Patient's Birth Date
inline constexpr Tag patientSex = 0x00100040;                       // Patient's Sex
inline constexpr Tag patientAge = 0x00101010;                       // Patient's Age
inline constexpr Tag patientSize = 0x00101020;                      // Patient's Size
inline constexpr Tag patientWeight = 0x00101030;                    // Patient's Weight

inline constexpr Tag timePointID = 0x00120050;                      // Clinical Trial Time Point ID
inline constexpr Tag timePointDescription = 0x00120051;             // Clinical Trial Time Point Description

inline constexpr Tag sequenceName = 0x00180024;                     // Sequence Name
inline constexpr Tag radiopharmaceutical = 0x00180031;              // Radiopharmaceutical
inline constexpr Tag sliceThickness = 0x00180050;                   // Slice Thickness
inline constexpr Tag echoNumbers = 0x00180086;                      // Echo Numbers
inline constexpr Tag spacingBetweenSlices = 0x00180088;             // Spacing Between Slices
inline constexpr Tag protocolName = 0x00181030;                     // Protocol Name
inline constexpr Tag frameTime = 0x00181063;                        // Frame Time
inline constexpr Tag frameTimeVector = 0x00181065;                  // Frame Time Vector
inline constexpr Tag radiopharmaceuticalStartTime = 0x00181072;     // Radiopharmaceutical Start Time
inline constexpr Tag radionuclideTotalDose = 0x00181074;            // Radionuclide Total Dose
inline constexpr Tag radionuclideHalfLife = 0x00181075;             // Radionuclide Half Life
inline constexpr Tag radiopharmaceuticalStartDateTime = 0x00181078; // Radiopharmaceutical Start DateTime
inline constexpr Tag convolutionKernel = 0x00181210;                // Convolution Kernel
inline constexpr Tag actualFrameDuration = 0x00181242;              // Actual Frame Duration
inline constexpr Tag viewPosition = 0x00185101;                     // View Position
inline constexpr Tag frameAcquisitionDateTime = 0x00189074;         // Frame Acquisition DateTime

inline constexpr Tag studyInstanceUID = 0x0020000D;                 // Study Instance UID
inline constexpr Tag seriesInstanceUID = 0x0020000E;                // Series Instance UID
inline constexpr Tag studyID = 0x00200010;                          // Study ID
inline constexpr Tag seriesNumber = 0x00200011;                     // Series Number
inline constexpr Tag laterality = 0x00200060;                       // Laterality
inline constexpr Tag instanceNumber = 0x00200013;                   // Instance Number
inline constexpr Tag patientOrientation = 0x00200020;               // Patient Orientation
inline constexpr Tag imagePosition = 0x00200032;                    // Image Position (Patient)
inline constexpr Tag imageOrientation = 0x00200037;                 // Image Orientation (Patient)
inline constexpr Tag frameOfReferenceUID = 0x00200052;              // Frame of Reference UID
inline constexpr Tag positionReferenceIndicator = 0x00201040;       // Position Reference Indicator
inline constexpr Tag temporalPositionIdentifier = 0x00200100;       // Temporal Position Identifier
inline constexpr Tag stackID = 0x00209056;                          // Stack ID
inline constexpr Tag frameContent = 0x00209111;                     // Frame Content Sequence
inline constexpr Tag planePosition = 0x00209113;                    // Plane Position Sequence
inline constexpr Tag planeOrientation = 0x00209116;                 // Plane Orientation Sequence
inline constexpr Tag temporalPositionIndex = 0x00209128;            // Temporal Position Index

inline constexpr Tag samplesPerPixel = 0x00280002;                  // Samples per Pixel
inline constexpr Tag photometric = 0x00280004;                      // Photometric Interpretation
inline constexpr Tag planarConfiguration = 0x00280006;              // Planar Configuration
inline constexpr Tag numberOfFrames = 0x00280008;                   // Number of Frames
inline constexpr Tag rows = 0x00280010;                             // Rows
inline constexpr Tag columns = 0x00280011;                          // Columns
inline constexpr Tag pixelSpacing = 0x00280030;                     // Pixel Spacing
inline constexpr Tag correctedImage = 0x00280051;                   // Corrected Image
inline constexpr Tag bitsAllocated = 0x00280100;                    // Bits Allocated
inline constexpr Tag bitsStored = 0x00280101;                       // Bits Stored
inline constexpr Tag highBit = 0x00280102;                          // High Bit
inline constexpr Tag pixelRepresentation = 0x00280103;              // Pixel Representation
inline constexpr Tag burnedInAnnotation = 0x00280301;               // Burned In Annotation
inline constexpr Tag windowCenter = 0x00281050;                     // Window Center
inline constexpr Tag windowWidth = 0x00281051;                      // Window Width
inline constexpr Tag rescaleIntercept = 0x00281052;                 // Rescale Intercept
inline constexpr Tag rescaleSlope = 0x00281053;                     // Rescale Slope
inline constexpr Tag pixelMeasures = 0x00289110;                    // Pixel Measures Sequence
inline constexpr Tag pixelValueTransformation = 0x00289145;         // Pixel Value Transformation Sequence

inline constexpr Tag studyComments = 0x00324000;                    // Study Comments

inline constexpr Tag radiopharmaceuticalInformation = 0x00540016;   // Radiopharmaceutical Information Sequence
inline constexpr Tag detectorVector = 0x00540020;                   // Detector Vector
inline constexpr Tag detectorInformation = 0x00540022;              // Detector Information Sequence
inline constexpr Tag phaseVector = 0x00540030;                      // Phase Vector
inline constexpr Tag phaseInformation = 0x00540032;                 // Phase Information Sequence
inline constexpr Tag numberOfFramesInPhase = 0x00540033;            // Number of Frames in Phase
inline constexpr Tag phaseDelay = 0x00540036;                       // Phase Delay
inline constexpr Tag pauseBetweenFrames = 0x00540038;               // Pause Between Frames
inline constexpr Tag sliceVector = 0x00540080;                      // Slice Vector
inline constexpr Tag numberOfSlices = 0x00540081;                   // Number of Slices
inline constexpr Tag timeSliceVector = 0x00540100;                  // Time Slice Vector
inline constexpr Tag viewCode = 0x00540220;                         // View Code Sequence
inline constexpr Tag radionuclideCode = 0x00540300;                 // Radionuclide Code Sequence
inline constexpr Tag radiopharmaceuticalCode = 0x00540304;          // Radiopharmaceutical Code Sequence
inline constexpr Tag units = 0x00541001;                            // Units
inline constexpr Tag suvType = 0x00541006;                          // SUV Type
inline constexpr Tag attenuationCorrectionMethod = 0x00541101;      // Attenuation Correction Method
inline constexpr Tag decayCorrection = 0x00541102;                  // Decay Correction

inline constexpr Tag sharedGroups = 0x52009229;                     // Shared Functional Groups Sequence
inline constexpr Tag perFrameGroups = 0x52009230;                   // Per-frame Functional Groups Sequence

inline constexpr Tag extendedOffsetTable = 0x7FE00001;              // Extended Offset Table
inline constexpr Tag pixelData = 0x7FE00010;                        // Pixel Data

inline constexpr Tag item = 0xFFFEE000;                             // Item
inline constexpr Tag itemDelimitation = 0xFFFEE00D;                 // Item Delimitation Item
inline constexpr Tag sequenceDelimitation = 0xFFFEE0DD;             // Sequence Delimitation Item

} // namespace tags
