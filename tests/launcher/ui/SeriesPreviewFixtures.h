/*
 * Makes synthetic DICOM series for the preview tests. An ImageFile describes one monochrome image,
 * imageBytes turns it into the bytes of an explicit little endian file, and writeImage puts those
 * bytes into a test's temporary folder. The path that comes back is then entered into a
 * SeriesIndex, which uses it as the key of the instance.
 */
#pragma once

// DICOM files of one series and its index, for the series preview's tests.

#include "catalog/SeriesIndex.h"
#include "dicom/Tags.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"

#include <QTemporaryDir>

#include <cstdint>
#include <functional>

namespace seriespreviewtest {

inline const QString seriesUID = QStringLiteral("1.2.826.0.1.3680043.9.8.1");

struct ImageFile {
    QString modality = QStringLiteral("OT");
    int columns = 8;
    int rows = 8;
    int frames = 1;
    QString seriesUID = seriespreviewtest::seriesUID;
    std::int64_t instance = 1;
    bool withPosition = false;
    // The stored value of a pixel; a ramp by default so that nothing is uniform.
    std::function<std::uint32_t(int frame, int x, int y)> value = [](int, int x, int y) {
        // At the default 8 by 8 size the largest value is 7 * 13 + 7 * 7 = 140. For larger images
        // the modulo keeps values below 4000, and so within the 12 stored bits set in imageBytes.
        return std::uint32_t((x * 13 + y * 7) % 4000);
    };
};

inline dicomtest::Bytes imageBytes(const ImageFile &image)
{
    dicomtest::DatasetBuilder builder;
    builder.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .text(0x00080018, "UI", "1.2.826.0.1.3680043.9.8.2." + std::to_string(image.instance))
        .text(tags::modality, "CS", image.modality.toStdString())
        .text(tags::seriesInstanceUID, "UI", image.seriesUID.toStdString())
        .text(0x00200013, "IS", std::to_string(image.instance));
    // Position, orientation and spacing go in together. The instance number is the z coordinate,
    // so instances 1 and 2 lie 1 mm apart.
    if (image.withPosition)
        builder.text(tags::imagePosition, "DS", "0\\0\\" + std::to_string(image.instance))
            .text(0x00200037, "DS", "1\\0\\0\\0\\1\\0")
            .text(0x00280030, "DS", "1\\1");
    dicomtest::MonochromePixels pixels;
    pixels.columns = image.columns;
    pixels.rows = image.rows;
    pixels.bits = 16;
    pixels.stored = 12;
    pixels.high = 11;
    // Samples go in frame by frame, then row by row with x fastest, the order of native pixel
    // data.
    for (int frame = 0; frame < image.frames; ++frame)
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.columns; ++x)
                pixels.samples.push_back(image.value(frame, x, y));
    pixels.writeGeometry(builder, image.frames);
    pixels.writeBitLayout(builder);
    pixels.writeNativePixels(builder, image.frames);
    return dicomtest::buildFile(builder, TransferSyntax::explicitLE);
}

inline QString writeImage(const QTemporaryDir &folder, const QString &name, const ImageFile &image)
{
    return dicomtest::writeFile(folder, name, imageBytes(image));
}

inline void addInstance(SeriesIndex &series, const QString &file, std::int64_t order, std::int64_t frames = 1)
{
    // The frame count is taken from the caller and is not compared with the file.
    series.images.insert(file, SeriesIndex::Instance{file, order, frames});
}

inline SeriesIndex seriesNamed(const QString &id, const QString &name, const QString &modality = QStringLiteral("CT"))
{
    SeriesIndex series;
    series.id = id;
    series.name = name;
    series.modality = modality;
    return series;
}

} // namespace seriespreviewtest
