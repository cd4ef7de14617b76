/* libjpeg-turbo for 8-bit DCT frames (baseline and extended). */

#include "dicom/codec/JPEGDecoders.h"

#include <stdio.h>

#include <jpeglib.h>
#include <jerror.h>

#define JPEG_DECODE_FUNCTION decodeJPEGFrameTurbo
#include "JPEGDecoderBody.inc"
