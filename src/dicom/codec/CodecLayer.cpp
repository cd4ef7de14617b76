#include "dicom/codec/CodecLayer.h"

// Placeholder until the codec libraries are wired in: every call fails cleanly.

int decodeCompressedFrame(int, const unsigned char *, size_t, int, int, int, int, uint32_t *)
{
    return 0;
}

int decodeJPEGFrame(const unsigned char *, size_t, int, int, int, int, uint32_t *)
{
    return 0;
}

int extractZipArchive(const char *, const char *)
{
    return -1;
}

int deflateRaw(const unsigned char *, size_t, unsigned char **, size_t *)
{
    return -1;
}
