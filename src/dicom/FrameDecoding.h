#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Decodes one DICOM RLE Lossless frame (one segment per byte of a sample,
// most significant byte first) into zero-initialised samples, one per pixel.
// Throws ImportError.
void decodeRLEFrame(std::span<const std::uint8_t> bytes, int bytesPerSample,
                    std::vector<std::uint32_t> &samples);
