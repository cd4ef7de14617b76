// Writes the seed corpora of the fuzz targets into <out>/<target>/: small
// DICOM files of all 13 transfer syntaxes (classic, NM tomography and enhanced
// multi-frame layouts) from the tests' builder and Debian's encoders, ZIP
// archives of such files made with Debian's zip, and catalogue and album
// texts from the database's own encoders, and binary property lists from our
// coder and from Python's plistlib, and saved workspaces: the coder tests'
// sample and the hand-written sample turned binary by plistlib.
// Usage: fuzz_seeds <out>

#include "CodecFixtures.h"
#include "TestPaths.h"
#include "support/DicomBuilder.h"
#include "support/SavedWorkspaceSample.h"

#include "base/PropertyList.h"
#include "catalog/StudyAlbum.h"
#include "catalog/StudyRecord.h"
#include "dicom/DICOMReader.h"
#include "measure/SavedAnnotation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

using dicomtest::Bytes;
using dicomtest::DatasetBuilder;

namespace {

// Pairs a file name prefix with a function that builds a header, joins that header with synthetic
// pixels, encodes the result natively or through command-line programs, and stores the bytes
// through one SeedWriter. Intermediate files live at paths handed out by one ToolFixture. The
// DICOM step has to run first, because it fills the list of encoded files from which the ZIP and
// catalogue steps take their inputs; the property list and workspace steps need neither. A failed
// step does not stop the later ones: main gathers the results and turns them into the exit code.
struct Layout {
    const char *name;
    DatasetBuilder (*header)(int columns, int rows, int bitsAllocated, int bitsStored, int frames);
};

// Takes the builder by value and hands the filled copy back, so a layout starts with identity({})
// and adds its own elements. The UIDs are the same in every file; code that needs distinct
// studies, such as writeCatalogueSeeds, has to make them distinct itself.
DatasetBuilder identity(DatasetBuilder builder)
{
    builder.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.20")
        .text(0x00080018, "UI", "1.2.3.4.5.6.7.8.9")
        .text(0x00080020, "DA", "20240105")
        .text(0x00100010, "PN", "Doe^Jane")
        .text(0x00100020, "LO", "P-17")
        .text(0x0020000D, "UI", "1.2.3.4.100")
        .text(0x0020000E, "UI", "1.2.3.4.100.1")
        .text(0x00200011, "IS", "3");
    return builder;
}

// Adds what describes the pixels but not the pixels themselves; nativeFile and rleFile append
// those afterwards and must pass the same size, depth and frame count, or header and data
// disagree. The high bit follows from the stored bits: 12 stored in 16 allocated gives 11. Rows,
// columns and bits go into 16-bit elements, so larger values would wrap.
void pixelModule(DatasetBuilder &builder, int columns, int rows, int bitsAllocated, int bitsStored, int frames)
{
    builder.us(0x00280002, {1}).text(0x00280004, "CS", "MONOCHROME2");
    // A single frame is expressed by leaving the frame count out, so classic files have no such
    // element while the other layouts carry "3".
    if (frames != 1)
        builder.text(0x00280008, "IS", std::to_string(frames));
    builder.us(0x00280010, {std::uint16_t(rows)})
        .us(0x00280011, {std::uint16_t(columns)})
        .text(0x00280030, "DS", "0.75\\0.8")
        .us(0x00280100, {std::uint16_t(bitsAllocated)})
        .us(0x00280101, {std::uint16_t(bitsStored)})
        .us(0x00280102, {std::uint16_t(bitsStored - 1)})
        .us(0x00280103, {0})
        .text(0x00281052, "DS", "-1024")
        .text(0x00281053, "DS", "1.5");
}

// One CT slice per file, placed by its own position and orientation.
DatasetBuilder classic(int columns, int rows, int bitsAllocated, int bitsStored, int frames)
{
    DatasetBuilder builder = identity({});
    builder.text(0x00080008, "CS", "ORIGINAL\\PRIMARY\\AXIAL").text(0x00080060, "CS", "CT");
    builder.text(0x00180050, "DS", "2.5")
        .text(0x00200032, "DS", "-12.5\\-8\\40")
        .text(0x00200037, "DS", "1\\0\\0\\0\\1\\0");
    pixelModule(builder, columns, rows, bitsAllocated, bitsStored, frames);
    return builder;
}

// Reconstructed SPECT: one detector item, slices derived from the slice vector.
DatasetBuilder tomography(int columns, int rows, int bitsAllocated, int bitsStored, int frames)
{
    DatasetBuilder builder = identity({});
    builder.text(0x00080008, "CS", "ORIGINAL\\PRIMARY\\RECON TOMO\\EMISSION").text(0x00080060, "CS", "NM");
    builder.text(0x00180050, "DS", "4").text(0x00180088, "DS", "4");
    DatasetBuilder detector;
    detector.text(0x00200032, "DS", "-30\\-30\\12").text(0x00200037, "DS", "1\\0\\0\\0\\1\\0");
    // Undefined lengths for both the sequence and its item make a parser look for delimiters
    // instead of skipping by a byte count.
    builder.sequence(0x00540022, {detector}, dicomtest::Length::undefined, dicomtest::Length::undefined);
    // The slice vector numbers the frames from 1, so three frames give 1, 2, 3, and the number of
    // slices beside it is 3. Both come from the frame count and have to stay in step with it.
    std::vector<std::uint16_t> slices;
    for (int i = 0; i < frames; ++i)
        slices.push_back(std::uint16_t(i + 1));
    builder.us(0x00540080, slices).us(0x00540081, {std::uint16_t(frames)});
    pixelModule(builder, columns, rows, bitsAllocated, bitsStored, frames);
    return builder;
}

// Enhanced multi-frame: shared and per-frame functional groups.
DatasetBuilder enhanced(int columns, int rows, int bitsAllocated, int bitsStored, int frames)
{
    DatasetBuilder builder = identity({});
    builder.text(0x00080008, "CS", "ORIGINAL\\PRIMARY").text(0x00080060, "CS", "MR");
    DatasetBuilder measures;
    measures.text(0x00280030, "DS", "1.2\\1.2").text(0x00180050, "DS", "3");
    DatasetBuilder orientation;
    // Rows run along +y and columns along -z, which makes the slices sagittal: their normal lies
    // along the x axis, the axis on which the frame positions below advance.
    orientation.text(0x00200037, "DS", "0\\1\\0\\0\\0\\-1");
    DatasetBuilder shared;
    shared.sequence(0x00289110, {measures}).sequence(0x00209116, {orientation});
    builder.sequence(0x52009229, {shared});
    std::vector<DatasetBuilder> perFrame;
    // One item per frame, in frame order. The x position grows by 3 mm, the slice thickness given
    // in the shared group, so frames 0, 1 and 2 lie at x = 0, 3 and 6 without gaps.
    for (int i = 0; i < frames; ++i) {
        DatasetBuilder position;
        position.text(0x00200032, "DS", std::to_string(3 * i) + "\\-20\\15");
        DatasetBuilder content;
        content.text(0x00209056, "SH", "1");
        DatasetBuilder item;
        item.sequence(0x00209113, {position}).sequence(0x00209111, {content});
        perFrame.push_back(item);
    }
    // The per-frame sequence has an undefined length, while the shared one above keeps the
    // builder's default, so a single file exercises both calls.
    builder.sequence(0x52009230, perFrame, dicomtest::Length::undefined);
    pixelModule(builder, columns, rows, bitsAllocated, bitsStored, frames);
    return builder;
}

// The names become file name prefixes and have to stay unique. The order matters too: the ZIP and
// catalogue steps take the first encoded files, which come from the first layout as long as its
// encoders succeed.
const Layout layouts[] = {{"classic", classic}, {"tomography", tomography}, {"enhanced", enhanced}};

// One run of an external encoder. The bit depths describe the native file it is given, so they
// must be ones the chosen process can encode; the arguments go before the input and output paths.
struct ToolSyntax {
    const char *name;
    const char *program;
    QStringList arguments;
    int bitsAllocated;
    int bitsStored;
};

// Baseline JPEG handles only 8-bit samples and extended JPEG at most 12, hence the depths of the
// first two rows. The names end up in file names: "rleTool" differs from the "rle" that rleFile's
// output uses, since an equal name would overwrite that seed.
const ToolSyntax toolSyntaxes[] = {
    {"baseline", "dcmcjpeg", {"+eb"}, 8, 8},
    {"extended", "dcmcjpeg", {"+ee"}, 16, 12},
    {"lossless", "dcmcjpeg", {"+el"}, 16, 16},
    {"losslessSV1", "dcmcjpeg", {"+e1"}, 16, 12},
    {"jpegLS", "dcmcjpls", {"+el"}, 16, 16},
    {"jpegLSNear", "dcmcjpls", {"+en"}, 16, 12},
    {"j2kLossless", "gdcmconv", {"--j2k"}, 16, 16},
    {"j2k", "gdcmconv", {"--j2k", "--lossy", "-r", "10"}, 16, 12},
    {"rleTool", "dcmcrle", {}, 16, 16},
};

// Width and height differ, so swapping them somewhere gives a differently shaped image instead of
// passing unnoticed. The small size keeps the seeds short: a 16-bit frame needs 12 × 10 × 2 = 240
// bytes.
constexpr int columns = 12;
constexpr int rows = 10;
constexpr int frames = 3;

// Builds an uncompressed file: the frames are packed one after another into a single pixel
// element, with no separator, so a reader has to find them from the size in the header. With three
// 16-bit frames that is 3 × 240 = 720 bytes. The transfer syntax is applied only in buildFile,
// once the dataset is complete.
Bytes nativeFile(const Layout &layout, int bitsAllocated, int bitsStored, TransferSyntax syntax)
{
    // The layout is recognised by its header function, not its name. Classic files hold one slice
    // each, so they get one frame whatever the frames constant says.
    const int frameCount = layout.header == classic ? 1 : frames;
    const codectest::ImageSpec spec{columns, rows, bitsAllocated, bitsStored, false, frameCount};
    Bytes pixels;
    for (int frame = 0; frame < frameCount; ++frame) {
        const Bytes packed = dicomtest::packSamples(codectest::testSamples(spec, frame), bitsAllocated / 8);
        pixels.insert(pixels.end(), packed.begin(), packed.end());
    }
    DatasetBuilder builder = layout.header(columns, rows, bitsAllocated, bitsStored, frameCount);
    // Samples wider than 8 bits are written as 16-bit words (OW), the others as bytes (OB).
    builder.nativePixels(pixels, bitsAllocated > 8 ? "OW" : "OB");
    return dicomtest::buildFile(builder, syntax);
}

// Encodes every frame into a fragment of its own and passes the fragments' offsets along, so a
// reader can go straight to a frame. The depth is fixed at 16 bits; the 2 given to the encoder is
// the matching number of bytes per sample.
Bytes rleFile(const Layout &layout)
{
    const int frameCount = layout.header == classic ? 1 : frames;
    const codectest::ImageSpec spec{columns, rows, 16, 16, false, frameCount};
    std::vector<Bytes> fragments;
    for (int frame = 0; frame < frameCount; ++frame)
        fragments.push_back(dicomtest::encodeRLE(codectest::testSamples(spec, frame), 2));
    DatasetBuilder builder = layout.header(columns, rows, 16, 16, frameCount);
    builder.encapsulatedPixels(fragments, dicomtest::fragmentOffsets(fragments));
    return dicomtest::buildFile(builder, TransferSyntax::rle);
}

// Replaces an existing file of that name. A short write counts as a failure, and the file is
// closed on return, so a program started afterwards can read it.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Copies the data, so the result stays valid after a temporary Bytes is gone, as in the calls that
// pass nativeFile's result directly.
QByteArray asBytes(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Stores seeds as <out>/<target>/<name> and counts them. The count is of seeds, not files: a DICOM
// seed goes into three target folders but adds one. A complete run gives 45 DICOM, 2 ZIP, 4
// catalogue, 8 property list and 3 workspace seeds, 62 in all.
class SeedWriter
{
public:
    explicit SeedWriter(const QString &out) : out_(out) {}

    // Creates the target folder when needed. The first failure ends the call, so the seed may
    // already lie in earlier targets' folders although it is not counted.
    bool add(const QStringList &targets, const QString &name, const QByteArray &bytes)
    {
        for (const QString &target : targets) {
            const QString folder = out_ + u'/' + target;
            if (!QDir().mkpath(folder) || !writeBytes(folder + u'/' + name, bytes)) {
                std::fprintf(stderr, "cannot write %s/%s\n", qPrintable(folder), qPrintable(name));
                return false;
            }
        }
        ++written_;
        return true;
    }
    int written() const { return written_; }

private:
    QString out_;
    int written_ = 0;
};

// These targets all take whole DICOM files, so they share one set of seeds.
const QStringList dicomTargets{QStringLiteral("reader"), QStringLiteral("decode"), QStringLiteral("frames")};

// Writes 15 seeds per layout: four native syntaxes, an 8-bit file, one from our own RLE encoder
// and nine from external programs. Appends the path of each file an external program encoded to
// zipInputs; the paths belong to the fixture, so they are of use only while it keeps its files.
bool writeDicomSeeds(SeedWriter &seeds, codectest::ToolFixture &tools, QStringList &zipInputs)
{
    const std::pair<const char *, TransferSyntax> nativeSyntaxes[] = {
        {"implicitLE", TransferSyntax::implicitLE},
        {"explicitLE", TransferSyntax::explicitLE},
        {"deflated", TransferSyntax::deflated},
        {"bigEndian", TransferSyntax::bigEndian},
    };
    // Combining with &= evaluates the call each time, so one failed seed does not keep the others
    // from being written.
    bool ok = true;
    for (const Layout &layout : layouts) {
        const QString prefix = QString::fromLatin1(layout.name) + u'-';
        for (const auto &[name, syntax] : nativeSyntaxes)
            ok &= seeds.add(dicomTargets, prefix + QLatin1String(name) + QStringLiteral(".dcm"),
                            asBytes(nativeFile(layout, 16, 12, syntax)));
        ok &= seeds.add(dicomTargets, prefix + QStringLiteral("explicitLE8.dcm"),
                        asBytes(nativeFile(layout, 8, 8, TransferSyntax::explicitLE)));
        ok &= seeds.add(dicomTargets, prefix + QStringLiteral("rle.dcm"), asBytes(rleFile(layout)));

        for (const ToolSyntax &syntax : toolSyntaxes) {
            // The "-in" keeps the encoder's input apart from its output, which carries the name of
            // the seed.
            const QString source = tools.path(prefix + syntax.name + QStringLiteral("-in.dcm"));
            const QString encoded = tools.path(prefix + syntax.name + QStringLiteral(".dcm"));
            if (!writeBytes(source, asBytes(nativeFile(layout, syntax.bitsAllocated, syntax.bitsStored,
                                                       TransferSyntax::explicitLE))))
                return false;
            if (!tools.run(QString::fromLatin1(syntax.program), syntax.arguments + QStringList{source, encoded})) {
                std::fprintf(stderr, "%s failed: %s\n", syntax.program, qPrintable(tools.lastOutput));
                // A program that is missing or refuses the input costs only its own seed; the run
                // goes on but ends as failed. Failing to write or read a working file, in
                // contrast, ends the whole step.
                ok = false;
                continue;
            }
            QFile file(encoded);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            ok &= seeds.add(dicomTargets, prefix + syntax.name + QStringLiteral(".dcm"), file.readAll());
            // Only files whose encoder succeeded get here, so the later steps can read each path
            // they receive.
            zipInputs.append(encoded);
        }
    }
    return ok;
}

// Packs the same members twice, once stored and once deflated. Fewer than two encoded files are
// fine: with none, the archives hold just the text file.
bool writeZipSeeds(SeedWriter &seeds, codectest::ToolFixture &tools, const QStringList &inputs)
{
    // Stored and deflated members, one in a subfolder, so that the fuzzer
    // can reach names, sizes and the compressed stream alike.
    const QString folder = tools.path(QStringLiteral("zip"));
    // Creates the parent folder as well. It has to come before the copies, since QFile::copy makes
    // no folders.
    QDir().mkpath(folder + QStringLiteral("/series"));
    QStringList members;
    for (int i = 0; i < std::min<int>(2, int(inputs.size())); ++i) {
        // The first file goes into the subfolder and the second to the top, giving
        // series/image0.dcm and image1.dcm.
        const QString member = (i == 0 ? QStringLiteral("series/") : QString()) + QStringLiteral("image%1.dcm").arg(i);
        QFile::copy(inputs[i], folder + u'/' + member);
        members.append(member);
    }
    writeBytes(folder + QStringLiteral("/README.txt"), "not a DICOM file\n");
    members.append(QStringLiteral("README.txt"));
    bool ok = true;
    const std::pair<const char *, QStringList> variants[] = {{"stored", {"-0"}}, {"deflated", {"-9"}}};
    for (const auto &[name, level] : variants) {
        const QString archive = tools.path(QLatin1String(name) + QStringLiteral(".zip"));
        QProcess zip;
        // The members are named relative to this folder, so the archives hold short names without
        // the path of the working folder.
        zip.setWorkingDirectory(folder);
        // The option -q silences the listing and -X leaves out extra file attributes such as owner
        // and times.
        zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-X")} + level +
                                             QStringList{archive} + members);
        // Waits for at most a minute. A program that could not be started also makes
        // waitForFinished return false, so it is reported the same way.
        if (!zip.waitForFinished(60000) || zip.exitCode() != 0) {
            std::fprintf(stderr, "zip failed\n");
            ok = false;
            continue;
        }
        QFile file(archive);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        ok &= seeds.add({QStringLiteral("zip")}, QLatin1String(name) + QStringLiteral(".zip"), file.readAll());
    }
    return ok;
}

// Builds records from up to three encoded files and encodes them as catalogues of all records, of
// one and of none, followed by an album list. Parsing real files fills the records the way a
// dataset does, instead of by hand.
bool writeCatalogueSeeds(SeedWriter &seeds, codectest::ToolFixture &tools, const QStringList &dicomFiles)
{
    std::vector<StudyRecord> records;
    for (const QString &path : dicomFiles.mid(0, 3)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        const Dataset dataset = DICOMReader(SharedBytes::copyOf(bytes.constData(), std::size_t(bytes.size()))).parse();
        // The files share one study UID, so the number of records so far is appended: suffixes 0,
        // 1 and 2 tell the studies apart.
        StudyRecord record(dataset.string(0x0020000D) + QString::number(records.size()), tools.path(QString()),
                           dataset);
        record.add(dataset, path);
        records.push_back(record);
    }
    // The code below uses records[0] without a check. With no encoded file at all the step fails
    // here and writes nothing, not even the album seed.
    if (records.empty())
        return false;
    // Only the first record gets a status, comment and type, so the same catalogue shows records
    // with and without these fields.
    records[0].statusName = QStringLiteral("Reported");
    records[0].statusRGB = std::vector<double>{0.25, 0.5, 1};
    records[0].comment = QStringLiteral("Follow-up in 3 months");
    records[0].typeOverride = QStringLiteral("PET/CT");
    // The merge points at a study in the same catalogue and needs a second record to carry it.
    if (records.size() > 1)
        records[1].mergedInto = records[0].id;

    // The two albums differ in how they choose studies: one by rules with automatic inclusion, the
    // other by listed IDs with the automatic flag left unset rather than false.
    StudyAlbum rules;
    rules.name = QStringLiteral("Oncology");
    rules.rules.modality = QStringLiteral("PT");
    rules.rules.status = QString();
    rules.automaticallyIncludesMatches = true;
    StudyAlbum picked;
    picked.name = QStringLiteral("Teaching");
    picked.includedStudyIDs = QSet<QString>{records[0].id};
    picked.excludedStudyIDs = QSet<QString>{QStringLiteral("1.2.3")};
    picked.automaticallyIncludesMatches = std::nullopt;

    const QStringList target{QStringLiteral("catalog")};
    // The chain stops at the first seed that cannot be written, so later ones are then skipped.
    return seeds.add(target, QStringLiteral("Studies.json"), StudyRecord::encodeCatalogue(records)) &&
           seeds.add(target, QStringLiteral("Studies-one.json"), StudyRecord::encodeCatalogue({records[0]})) &&
           seeds.add(target, QStringLiteral("Studies-empty.json"), StudyRecord::encodeCatalogue({})) &&
           seeds.add(target, QStringLiteral("Albums.json"), StudyAlbum::encodeList({rules, picked}));
}

// Python's plistlib chooses differently from our writer (sorted keys, shared
// scalars, 16-byte integers, naive dates), so its files reach other paths of
// the reader.
constexpr char plistlibSeeds[] = R"(
import datetime, os, plistlib, sys
out = sys.argv[1]
values = {
    'mark': {'version': 1, 'id': '0F8FAD5B-D9CB-469F-A165-70867728950E', 'tool': 'Sphere',
             'normal': [0.0, 0.0, 1.0], 'vertices': [[1.5, 2.5, 3.5]] * 3, 'note': 'Z\u00fcrich \u6e2c\u5b9a',
             'boxes': ['Axial', [10.0, 20.0]], 'collapsed': [], 'anatomicalRegion': True},
    'tracer': {'original': {'doseMBq': 370.0, 'injection': datetime.datetime(2024, 1, 5, 7, 30, 0, 123456),
                            'acquisition': datetime.datetime(1999, 12, 31, 23, 59, 59, 999999),
                            'halfLife': 6586.2, 'correction': 'START', 'zone': '+0100'}},
    'wide': {'n%03d' % i: i * 1000 for i in range(300)},
    'numbers': [0, 255, 256, 65536, 2**32, -1, -2**63, 2**63 - 1, 2**63, 0.1, -0.0, 1e308, b'\x00\xff' * 10],
}
for name, value in values.items():
    with open(os.path.join(out, 'plistlib-' + name + '.plist'), 'wb') as f:
        f.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
)";

// Writes four seeds with our own coder, then lets plistlibSeeds write its files into a working
// folder and copies them over. Their "plistlib-" prefix keeps Python's mark file from overwriting
// ours.
bool writePropertyListSeeds(SeedWriter &seeds, codectest::ToolFixture &tools)
{
    const QStringList target{QStringLiteral("plist")};
    PropertyList preset;
    preset.insert(QStringLiteral("name"), PropertyList::string(QStringLiteral("Wide Bone")));
    preset.insert(QStringLiteral("window"), PropertyList::reals({2500, 480}));
    PropertyList box;
    box.insert(QStringLiteral("center"), PropertyList::reals({12.5, -3}));
    box.insert(QStringLiteral("collapsed"), PropertyList::boolean(false));
    PropertyList boxes;
    boxes.insert(QStringLiteral("MPR/Axial"), box);
    boxes.insert(QStringLiteral("MIP/Axial"), box);
    // Even entries are dates and odd ones integers: entry 0 is the date 0, entry 1 the integer 1
    // << 20 = 1048576. With 300 elements there are more objects than one byte can number.
    PropertyList::Array many;
    for (int i = 0; i < 300; ++i)
        many.push_back(i % 2 ? PropertyList::integer(std::int64_t(i) << 20) : PropertyList::date(i * 0.5));
    PropertyList mixed;
    mixed.insert(QStringLiteral("many"), PropertyList::array(std::move(many)));
    // Text outside ASCII has to be stored as UTF-16, and the emoji takes a surrogate pair there.
    mixed.insert(QStringLiteral("text"), PropertyList::string(QString::fromUtf8("Zürich 測定 😀")));
    // A binary property list keeps lengths up to 14 in the marker byte; 20 bytes need a separate
    // length.
    mixed.insert(QStringLiteral("data"), PropertyList::data(QByteArray(20, '\x7F')));
    mixed.insert(QStringLiteral("boxes"), boxes);
    SavedAnnotation mark;
    mark.id = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    mark.study = QStringLiteral("1.2.3");
    mark.stack = QStringLiteral("stack");
    mark.number = 1;
    mark.tool = DrawTool::closedPolygon;
    mark.normal = {0, 0, 1};
    mark.vertices = {{1, 2, 3}, {4, 5, 6}};
    mark.anchor = NativeSliceAnchor{{0, 0, 0}, {0, 0, 1}, {1.5f, 2.5f}};
    mark.perpendicularFraction = 0.25f;
    mark.labelAxis = Vec3{1, 0, 0};
    mark.boxes = {{Pane::axial, QPointF(10, 20)}, {Pane::fused, QPointF(-1, 2)}};
    mark.collapsed = {Pane::mip};
    bool ok = seeds.add(target, QStringLiteral("mark.plist"), mark.toPropertyList().toBinary()) &&
              seeds.add(target, QStringLiteral("preset.plist"), preset.toBinary()) &&
              seeds.add(target, QStringLiteral("boxes.plist"), boxes.toBinary()) &&
              seeds.add(target, QStringLiteral("mixed.plist"), mixed.toBinary());

    // The listing below takes every file it finds, so the script gets a folder of its own.
    const QString folder = tools.path(QStringLiteral("plistlib"));
    QDir().mkpath(folder);
    // Under -c the first argument after the script is sys.argv[1], which the script uses as its
    // output folder.
    if (!tools.run(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(plistlibSeeds), folder})) {
        std::fprintf(stderr, "plistlib failed: %s\n", qPrintable(tools.lastOutput));
        return false;
    }
    // Listing the folder means that a value added to the script becomes a seed without a change
    // here. Sorting by name keeps the order fixed.
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        QFile in(file.filePath());
        ok &= in.open(QIODevice::ReadOnly) && seeds.add(target, file.fileName(), in.readAll());
    }
    return ok;
}

// Adds a full session, a minimal one with a single study and a single leaf as its root, and the
// hand-written XML sample converted to the binary form.
bool writeSavedWorkspaceSeeds(SeedWriter &seeds, codectest::ToolFixture &tools)
{
    const QStringList target{QStringLiteral("workspace")};
    savedworkspace::Session small;
    small.studies = {QStringLiteral("1.2.3")};
    small.root = savedworkspacesample::leaf(Pane::fused);
    bool ok = seeds.add(target, QStringLiteral("full.plist"), savedworkspacesample::fullSession().toBinary()) &&
              seeds.add(target, QStringLiteral("small.plist"), small.toBinary());

    const QString binary = tools.path(QStringLiteral("handwritten.plist"));
    const QString xml = QStringLiteral(TARNWELL_TEST_DIR "/workspace/data/SavedWorkspace.xml");
    // plistlib recognises the XML format by itself when loading; only the output format has to be
    // named.
    if (!tools.run(QStringLiteral("python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import plistlib, sys\n"
                                   "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                   "open(sys.argv[2], 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n"),
                    xml, binary})) {
        std::fprintf(stderr, "plistlib failed: %s\n", qPrintable(tools.lastOutput));
        return false;
    }
    QFile in(binary);
    // The converted sample is added only when both earlier seeds were written.
    return ok && in.open(QIODevice::ReadOnly) && seeds.add(target, QStringLiteral("handwritten.plist"), in.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <output folder>\n");
        return 2;
    }
    // Has to outlive all the steps, because encodedFiles holds paths that came from it.
    codectest::ToolFixture tools;
    if (!tools.isValid())
        return 1;
    SeedWriter seeds(QString::fromLocal8Bit(argv[1]));
    QStringList encodedFiles;
    bool ok = writeDicomSeeds(seeds, tools, encodedFiles);
    // Each step runs even if an earlier one failed, so a run without some of the encoders still
    // leaves a partial corpus, and the exit code 1 tells that it is incomplete.
    ok &= writeZipSeeds(seeds, tools, encodedFiles);
    ok &= writeCatalogueSeeds(seeds, tools, encodedFiles);
    ok &= writePropertyListSeeds(seeds, tools);
    ok &= writeSavedWorkspaceSeeds(seeds, tools);
    std::printf("%d seeds written\n", seeds.written());
    return ok ? 0 : 1;
}
