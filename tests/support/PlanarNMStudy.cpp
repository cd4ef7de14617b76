/*
 * Builds nuclear-medicine DICOM files in memory from a formula for the counts, and decodes such a
 * file back into a series. The static and dynamic files come from one builder that takes its
 * samples from planarCounts, so a test can work out the expected value of a pixel without reading
 * the file. Both files carry the same study UID but their own series and instance UIDs, which
 * makes them two series of one study.
 */
#include "support/PlanarNMStudy.h"

#include "dicom/DICOMReader.h"
#include "support/DicomTools.h"

#include <QDir>

#include <string>

namespace dicomtest {

namespace planarnmstudy {

Bytes planarFile(bool dynamic, int frames, const std::string &view)
{
    MonochromePixels pixels;
    pixels.columns = planarSide;
    pixels.rows = planarSide;
    // Samples go in frame by frame and row by row with x running fastest, the order of native
    // multi-frame pixel data.
    for (int frame = 0; frame < frames; ++frame)
        for (int y = 0; y < planarSide; ++y)
            for (int x = 0; x < planarSide; ++x)
                pixels.samples.push_back(planarCounts(x, y, frame));

    DatasetBuilder b;
    b.text(0x00080008, "CS", dynamic ? "ORIGINAL\\PRIMARY\\DYNAMIC\\EMISSION" : "ORIGINAL\\PRIMARY\\STATIC\\EMISSION");
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.20");
    b.text(0x00080018, "UI", dynamic ? "1.2.826.0.1.3680043.9.7781.3.1" : "1.2.826.0.1.3680043.9.7781.2.1");
    b.text(0x00080020, "DA", "20240110");
    b.text(0x00080030, "TM", "090000");
    b.text(0x00080060, "CS", "NM");
    b.text(0x0008103E, "LO", dynamic ? "Renal Dynamic" : "Bone Anterior");
    b.text(0x00100010, "PN", "Doe^Jane");
    b.text(0x00100020, "LO", "P-17");
    if (dynamic)
        b.text(0x00181242, "IS", "1000");
    b.text(0x00185101, "CS", "ANT");
    if (!view.empty()) {
        DatasetBuilder code;
        // Names other than "posterior" get G-A101, so a third view name would carry the anterior
        // code beside its own meaning.
        code.text(0x00080100, "SH", view == "posterior" ? "G-A106" : "G-A101");
        code.text(0x00080102, "SH", "SRT");
        code.text(0x00080104, "LO", view);
        DatasetBuilder detector;
        detector.sequence(0x00540220, {code});
        b.sequence(0x00540022, {detector});
    }
    b.text(0x0020000D, "UI", planarStudyUID);
    b.text(0x0020000E, "UI", dynamic ? "1.2.826.0.1.3680043.9.7781.3" : "1.2.826.0.1.3680043.9.7781.2");
    b.text(0x00200011, "IS", dynamic ? "3" : "2");
    b.text(0x00200013, "IS", "1");
    pixels.writeGeometry(b, frames);
    b.text(0x00280030, "DS", "4\\4");
    pixels.writeBitLayout(b);
    b.text(0x00541001, "CS", "CNTS");
    pixels.writeNativePixels(b, frames);
    return buildFile(b, TransferSyntax::explicitLE);
}

} // namespace planarnmstudy

std::uint32_t planarCounts(int x, int y, int frame)
{
    // Comparing the squared distance with 8² = 64 includes the edge, so (32, 30) still belongs to
    // the disc. Frame 11 has 540 counts there, while the integer division makes the ramp 5 at x =
    // 0 and 12 at x = 63.
    const int dx = x - 24;
    const int dy = y - 30;
    if (dx * dx + dy * dy <= 64)
        return std::uint32_t(100 + 40 * frame);
    return std::uint32_t(5 + x / 8);
}

Bytes staticPlanarFile(const std::string &view)
{
    return planarnmstudy::planarFile(false, 1, view);
}

Bytes dynamicPlanarFile(int frames, const std::string &view)
{
    return planarnmstudy::planarFile(true, frames, view);
}

ReferenceSeries planarSeriesOf(const Bytes &file)
{
    const Dataset dataset = DICOMReader(shared(file)).parse();
    ReferenceSeries series;
    series.id = dataset.string(tags::seriesInstanceUID);
    series.study = dataset.string(tags::studyInstanceUID);
    series.modality = QStringLiteral("NM");
    series.frames = ReferenceCapture::decode(dataset, true, 0, true);
    for (ReferenceCapture &capture : series.frames)
        capture.buildPlanarVolume(dataset);
    return series;
}

bool writePlanarNMFiles(const QString &folder, int frames, bool namedViews)
{
    const QDir dir(folder);
    // The && stops at the first failure, so dynamic.dcm is not attempted when static.dcm cannot be
    // written.
    return writeFileAt(dir.filePath(QStringLiteral("static.dcm")), staticPlanarFile(namedViews ? "anterior" : "")) &&
           writeFileAt(dir.filePath(QStringLiteral("dynamic.dcm")),
                       dynamicPlanarFile(frames, namedViews ? "posterior" : ""));
}

} // namespace dicomtest
