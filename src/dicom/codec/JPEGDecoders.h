#pragma once

// One JPEG decoder per IJG build: libjpeg-turbo for 8-bit DCT and GDCM's
// IJG builds for lossless and for precisions above 8. Each lives in a C file
// of its own because the builds' headers define the same names and must
// never meet in one translation unit. Same contract as decodeJPEGFrame.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int decodeJPEGFrameTurbo(const unsigned char *data, size_t length, int columns, int rows,
                         int minPrecision, int maxPrecision, uint32_t *out);
int decodeJPEGFrameIJG8(const unsigned char *data, size_t length, int columns, int rows,
                        int minPrecision, int maxPrecision, uint32_t *out);
int decodeJPEGFrameIJG12(const unsigned char *data, size_t length, int columns, int rows,
                         int minPrecision, int maxPrecision, uint32_t *out);
int decodeJPEGFrameIJG16(const unsigned char *data, size_t length, int columns, int rows,
                         int minPrecision, int maxPrecision, uint32_t *out);

#ifdef __cplusplus
}
#endif
