/* GDCM's IJG build for 16-bit samples (lossless, and DCT above 8 bits). Its
 * headers are reached by path so that libjpeg-turbo's never get in the way. */

#include "dicom/codec/JPEGDecoders.h"

#include <stdio.h>

#include <gdcm-3.0/gdcmjpeg/16/jpeglib.h>
#include <gdcm-3.0/gdcmjpeg/16/jerror.h>

#define JPEG_DECODE_FUNCTION decodeJPEGFrameIJG16
#include "JPEGDecoderBody.inc"
