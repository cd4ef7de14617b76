/*
 * Encodes synthetic frames as PNG and reads the files back with two independent readers. A Python
 * script checks the structure, the test support's PNG reader the pixels. Frames without pixels, or
 * with fewer bytes than their size calls for, must be refused with an empty result.
 */
#include "export/FramePNG.h"

#include "support/DicomTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <random>

namespace {

// Noise in the left half (the worst case for the left-neighbour filter's
// wrapping differences), ramps in the right half; blue, green, red, 255.
RenderedImage noisyFrame(int width, int height)
{
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // In a frame one pixel wide, width / 2 is 0 and the whole frame is ramp.
            for (int c = 0; c < 3; ++c)
                p[c] = x < width / 2 ? std::uint8_t(random()) : std::uint8_t((x * (c + 1) + y * 7) % 256);
            p[3] = 255;
        }
    return {width, height, SharedBytes::adopt(std::move(bytes))};
}

// Python's zlib checks every chunk's CRC and prints the header's fields.
QString chunkCheck(const QString &path)
{
    // A chunk is a 4-byte length, a 4-byte kind, the data and a 4-byte CRC over kind and data,
    // hence the step of 12 + n. A failed assert ends the script with a non-zero exit code.
    const QString script = QStringLiteral(
        "import struct, sys, zlib\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "o, kinds = 8, []\n"
        "while o < len(d):\n"
        "    n, k = struct.unpack('>I4s', d[o:o + 8])\n"
        "    assert zlib.crc32(d[o + 4:o + 8 + n]) == struct.unpack('>I', d[o + 8 + n:o + 12 + n])[0], k\n"
        "    if k == b'IHDR': w, h, depth, colour, _, _, lace = struct.unpack('>IIBBBBB', d[o + 8:o + 21])\n"
        "    kinds.append(k.decode()); o += 12 + n\n"
        "print(w, h, depth, colour, lace, ','.join(kinds))\n");
    const dicomtest::ToolResult result =
        dicomtest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    return result.exitCode == 0 ? result.output.trimmed() : QStringLiteral("failed: ") + result.output;
}

} // namespace

TEST(FramePNG, FilesArePlainRGBWithTheFramesPixelsAndSoundChunks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        int width;
        int height;
    };
    // An odd size, the smallest possible frame and a tall narrow one.
    for (const Case c : {Case{37, 23}, Case{1, 1}, Case{2, 300}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const RenderedImage frame = noisyFrame(c.width, c.height);
        const std::optional<QByteArray> encoded = FramePNG::encode(frame);
        ASSERT_TRUE(encoded.has_value());
        const QString path = folder.filePath(QStringLiteral("frame.png"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(*encoded), encoded->size());
        }
        // After the size come bit depth 8, colour type 2 (RGB without alpha) and 0 for no
        // interlacing, then exactly one chunk of each kind.
        EXPECT_EQ(chunkCheck(path), QStringLiteral("%1 %2 8 2 0 IHDR,IDAT,IEND").arg(c.width).arg(c.height));
        const auto pixels = dicomtest::readPng(path);
        ASSERT_TRUE(pixels.has_value());
        ASSERT_EQ(pixels->width, c.width);
        ASSERT_EQ(pixels->height, c.height);
        EXPECT_EQ(dicomtest::mismatchesAgainstBGRA(*pixels, frame.bytes.data()), 0u);
    }
}

TEST(FramePNG, EmptyOrShortImagesAreRefused)
{
    EXPECT_FALSE(FramePNG::encode(RenderedImage{}).has_value());
    RenderedImage shortFrame = noisyFrame(8, 8);
    // Eight rows of eight pixels are 256 bytes; nine rows would need 288, so the encoder would
    // read past the end if it trusted the height.
    shortFrame.height = 9;
    EXPECT_FALSE(FramePNG::encode(shortFrame).has_value());
}
