#pragma once

// The small C interface to the image and archive libraries. Nothing thrown
// crosses it: the decoders return 1 on success and 0 on failure, the archive
// and deflate functions 0 on success and -1 on failure.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CODEC_JPEG = 0, CODEC_JPEG2000 = 1, CODEC_JPEGLS = 2 };

// Decodes one frame of exactly columns x rows samples of one component whose
// precision lies in minPrecision...maxPrecision into out. Reentrant.
int decodeCompressedFrame(int codec, const unsigned char *data, size_t length, int columns, int rows,
                          int minPrecision, int maxPrecision, uint32_t *out);
int decodeJPEGFrame(const unsigned char *data, size_t length, int columns, int rows, int minPrecision,
                    int maxPrecision, uint32_t *out);

// A read position in a caller-owned buffer, the user data of the JPEG 2000
// stream callbacks below (their signatures are OpenJPEG's).
struct CodecMemoryStream {
    const unsigned char *data;
    size_t length;
    size_t position;
};

// Bytes copied, or (size_t)-1 at the end of the stream.
size_t memoryStreamRead(void *buffer, size_t count, void *stream);
// count (which may be negative) when the new position stays inside the buffer, else -1.
int64_t memoryStreamSkip(int64_t count, void *stream);
// 1 when 0 <= position <= length, else 0.
int memoryStreamSeek(int64_t position, void *stream);

// Extracts the regular files of a ZIP archive below an existing folder,
// never outside it and never over an existing file.
int extractZipArchive(const char *archivePath, const char *destinationFolder);

// Why an extraction ended before the end of its archive.
enum ZipExtractionStop {
    zipStopNone = 0,
    zipStopSpace,     // the bytes written would pass totalBytes, or the disk is full
    zipStopExpansion, // an entry grew beyond expansion times its packed bytes
    zipStopRequested, // stopRequested answered nonzero
    zipStopPath,      // an entry's path, or the target path, is too long
    zipStopRead,      // the archive could not be read (detail: the archive library's text)
    zipStopWrite,     // a folder or file could not be made or written (detail: the system's text)
};

// Bounds of one extraction, each 0 for none. Past them the extraction ends
// with -1, like any other failure, leaving the entries it wrote whole; the
// entry being written when it ended is removed. Whatever the bounds, an
// entry whose size the archive states is written no further than that size.
struct ZipExtractionLimits {
    // Bytes written for the whole archive. An entry whose size the archive
    // states is not begun when it would pass them.
    uint64_t totalBytes;
    // How many times the archive bytes it was read from one entry may grow
    // to, once it has written its first MiB (a ZIP bomb grows a thousandfold).
    uint64_t expansion;
    // Asked between chunks; nonzero ends the extraction.
    int (*stopRequested)(void *context);
    void *context;
    // Asked for each regular entry with its path and its first bytes (132,
    // fewer only for a shorter entry) before anything of it is written; 0
    // passes the entry over, unwritten. Null takes every entry.
    int (*acceptEntry)(const char *entryPath, const unsigned char *head, size_t length, void *context);
    // Asked for an entry that acceptEntry took and whose size the archive
    // states, once its first bytes are in its file at filePath: 1 writes the
    // rest, 0 passes the entry over (its file is removed), -1 ends the
    // extraction. While it judges it may call more(upTo, moreContext), which
    // writes the entry up to upTo bytes and answers 0 once they are in the
    // file, 1 when the entry ends before them, -1 when the extraction must
    // end (a bound, a stop, a failed write). Null takes every entry whole.
    int (*judgeEntry)(const char *filePath, const char *entryPath, uint64_t statedSize,
                      int (*more)(uint64_t upTo, void *moreContext), void *moreContext, void *context);
    // Set on return: a ZipExtractionStop, and for a failed read or write the
    // archive library's or the system's text.
    int stopped;
    char detail[256];
};

// extractZipArchive within limits (none when limits is null), telling in
// them why it stopped.
int extractZipArchiveWithin(const char *archivePath, const char *destinationFolder,
                            struct ZipExtractionLimits *limits);

// Raw deflate (no header); the caller frees *output with free().
int deflateRaw(const unsigned char *input, size_t length, unsigned char **output, size_t *outputLength);

#ifdef __cplusplus
}
#endif
