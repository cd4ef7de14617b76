// The child of the test that kills a batch export: writes a 400-frame DICOM
// batch export of a small CT into a folder, one frame every few
// milliseconds, printing "frame <n>" after each, so that the test can kill
// it with SIGKILL in the middle of its run.
// Usage: batch_exporter <destination>
// Exit status 0 when the export finished, 1 when it failed.

#include "base/ImportError.h"
#include "export/BatchPlan.h"
#include "export/BatchWriter.h"
#include "volume/DerivedVolumeCapture.h"
#include "volume/Volume.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: batch_exporter <destination>\n");
        return 1;
    }
    constexpr int frames = 400;
    std::vector<float> voxels(16 * 12 * frames);
    for (std::size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = float(i % 97) * 10.0f;
    const std::shared_ptr<Volume> volume = Volume::create({.name = QStringLiteral("CT 1 mm"),
                                                           .modality = QStringLiteral("CT"),
                                                           .size = {16, 12, frames},
                                                           .spacing = {1, 1, 1},
                                                           .voxels = std::move(voxels)});
    BatchPlan plan;
    plan.configure(*volume, QStringLiteral("CT"), nullptr, {}, nullptr);
    plan.target.set(Pane::axial);
    plan.thickness.set(1.0f);
    plan.ranges.set({{Pane::axial, {1, frames}}});
    plan.format.set(BatchFormat::dicom);
    plan.namePattern.set(QStringLiteral("Killed"));

    BatchWriter::Run run;
    run.plan = &plan;
    run.capture = derivedCapture(*volume);
    run.destination = QString::fromLocal8Bit(argv[1]);
    run.frames = [](std::int64_t, const Camera &camera) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int width = int(camera.size.width());
        const int height = int(camera.size.height());
        return RenderedImage{width, height,
                             SharedBytes::adopt(std::vector<std::uint8_t>(std::size_t(width) * height * 4, 128))};
    };
    run.progress = [](std::int64_t done) {
        std::printf("frame %lld\n", static_cast<long long>(done));
        std::fflush(stdout);
    };
    try {
        BatchWriter::exportFrames(run);
    } catch (const ImportError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
    return 0;
}
