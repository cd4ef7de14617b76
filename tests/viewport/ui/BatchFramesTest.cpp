/*
 * Encodes a synthetic colour ramp as PNG and as JPEG and compares the decoded pixels with the
 * source. The frame holds blue, green, red and alpha bytes while both decoders return red first,
 * so each comparison mirrors the channel index. PNG has to match exactly, JPEG only on average,
 * and an empty frame has to throw.
 */
#include "viewport/ui/BatchFrames.h"

#include "base/ImportError.h"
#include "support/DicomTools.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <array>
#include <cstdlib>

namespace {

// A frame with smooth colour ramps, as renders have: blue, green, red, alpha.
RenderedImage rampFrame(int width, int height)
{
    // The factors are widened before they are multiplied, so the product is not computed in int.
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // Multiplying before dividing keeps the ramp in integers: at width 64 the last column
            // gives 63 × 255 / 64 = 251.
            p[0] = std::uint8_t(x * 255 / width);
            p[1] = std::uint8_t(y * 255 / height);
            p[2] = std::uint8_t((x + y) * 255 / (width + height));
            p[3] = 255;
        }
    return {width, height, SharedBytes::adopt(std::move(bytes))};
}

} // namespace

TEST(BatchFrameFiles, PngIsExactRgbAndJpegIsCloseJfif)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const RenderedImage frame = rampFrame(64, 40);

    // PNG: 8-bit RGB, read back by Python's own reader, equal pixel for pixel.
    const QString png = folder.filePath(QStringLiteral("IM00001.png"));
    {
        // The file lives in its own block so that it is flushed and closed before the reader opens
        // it.
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(BatchFrames::encodeImage(frame, BatchFormat::png));
    }
    const auto pixels = dicomtest::readPng(png);
    ASSERT_TRUE(pixels.has_value());
    ASSERT_EQ(pixels->width, 64);
    ASSERT_EQ(pixels->height, 40);
    std::size_t mismatches = 0;
    // Channel c of the decoded pixel is byte 2 - c of the source: red is 0 against 2, blue 2
    // against 0.
    for (std::size_t i = 0; i < 64u * 40u; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            mismatches += pixels->rgb[i * 3 + c] != frame.bytes.data()[i * 4 + 2 - c];
    EXPECT_EQ(mismatches, 0u);

    // JPEG: a JFIF file whose pixels stay within 2 per channel on average.
    const QByteArray jpeg = BatchFrames::encodeImage(frame, BatchFormat::jpeg);
    ASSERT_GT(jpeg.size(), 11);
    EXPECT_EQ(jpeg.left(2), QByteArray("\xFF\xD8"));
    // The length is given because the identifier ends in a zero byte, at which a plain literal
    // would be cut.
    EXPECT_EQ(jpeg.mid(6, 5), QByteArray("JFIF\0", 5));
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    const QImage decoded = reader.read().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(decoded.size(), QSize(64, 40));
    std::array<double, 3> difference{};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t *source = frame.bytes.data() + (std::size_t(y) * 64 + std::size_t(x)) * 4;
            // Rows are fetched singly, since QImage may pad them.
            const uchar *read = decoded.constScanLine(y) + x * 3;
            for (int c = 0; c < 3; ++c)
                difference[std::size_t(c)] += std::abs(int(read[c]) - int(source[2 - c]));
        }
    for (const double sum : difference)
        EXPECT_LE(sum / (64.0 * 40.0), 2.0);

    EXPECT_THROW(BatchFrames::encodeImage(RenderedImage{}, BatchFormat::png), ImportError);
}
