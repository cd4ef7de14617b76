// tarnwell-bench save-image [--target slice|mip] [SIZE]
// Opens a realistic CT (SIZE voxels per side as N or XxYxZ; 512x512x400 by
// default) in a workspace and runs the "Save" command's image save of one
// pane as the window does (1024 × 1024 PNG, the process's OpenGL engine;
// under xvfb-run, like render-gl): the CT pane's slice and the 3D MIP, or the
// one --target names. The slice pane is drawn once before, as the window has
// shown it. Prints per target
//   save-image <target> <W>x<H> <s> s longest main-thread gap <ms> ms
// where the gap is the largest between the ticks of a 16 ms main-thread timer
// from the command to the file written.

#include "BenchCommand.h"
#include "BenchOutput.h"
#include "MainThreadHeartbeat.h"

#include "base/TextFormat.h"
#include "import/StudyImport.h"
#include "pane/Camera.h"
#include "platform/UserDefaults.h"
#include "render/gl/GLEngine.h"
#include "render/gl/ProjectionRenderer.h"
#include "support/RealisticCT.h"
#include "viewport/ui/WorkspaceImages.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <vector>

namespace {

int saveImageUsage()
{
    std::fprintf(stderr, "usage: tarnwell-bench save-image [--target slice|mip] [SIZE]\n");
    return 2;
}

// N or XxYxZ, each 2 … 2048.
std::optional<std::array<std::int64_t, 3>> saveImageVolumeSize(const QString &text)
{
    const QStringList parts = text.split(u'x');
    if (parts.size() != 1 && parts.size() != 3)
        return std::nullopt;
    std::array<std::int64_t, 3> size{};
    for (std::size_t i = 0; i < 3; ++i) {
        bool ok = false;
        size[i] = parts.value(parts.size() == 1 ? 0 : qsizetype(i)).toLongLong(&ok);
        if (!ok || size[i] < 2 || size[i] > 2048)
            return std::nullopt;
    }
    return size;
}

// Saves the focused pane as "Save" does and prints its line; exit code.
int saveOnePane(Workspace &workspace, Pane pane, const char *target)
{
    workspace.focus(pane);
    const ProjectionRenderer::PaneCamera camera = [&workspace](Pane p, QSizeF size) {
        return workspace.views().camera(p, size);
    };
    const EngineOutcome &gpu = GLEngine::shared();
    if (!gpu.engine()) {
        std::fprintf(stderr, "no OpenGL engine\n");
        return 1;
    }
    if (pane != Pane::mip)
        renderImage(*gpu.engine(), workspace, pane, camera(pane, QSizeF(512, 512)));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.png"));
    const auto choose = [path](const QString &) { return path; };
    std::optional<QString> failure;
    bool over = false;
    QEventLoop loop;
    MainThreadHeartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    heartbeat.start();
    QFuture<std::optional<QString>> saved = ProjectionRenderer::savePNG(workspace, camera, choose, gpu);
    QObject context;
    saved.then(&context, [&](const std::optional<QString> &message) {
        failure = message;
        over = true;
        loop.quit();
    });
    if (!over)
        loop.exec();
    const double seconds = elapsedSeconds(clock);
    heartbeat.stopAfterNextTick();
    if (failure || QFileInfo(path).size() <= 0) {
        std::fprintf(stderr, "%s\n", qPrintable(failure.value_or(QStringLiteral("nothing written"))));
        return 1;
    }
    const int side = ProjectionRenderer::pngSide;
    printLine(QStringList{QStringLiteral("save-image"), QString::fromLatin1(target),
                          QStringLiteral("%1x%2").arg(side).arg(side), formatFixed(seconds, 3) + QStringLiteral(" s"),
                          QStringLiteral("longest main-thread gap"),
                          QStringLiteral("%1 ms").arg(heartbeat.largestGap())}
                  .join(u'\t'));
    return 0;
}

int runSaveImage(const QStringList &arguments)
{
    std::vector<std::pair<Pane, const char *>> targets{{Pane::anatomy, "slice"}, {Pane::mip, "mip"}};
    dicomtest::RealisticCTSpec spec;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        if (option == u"--target" && i + 1 < arguments.size()) {
            const QString name = arguments[++i];
            if (name == u"slice")
                targets = {{Pane::anatomy, "slice"}};
            else if (name == u"mip")
                targets = {{Pane::mip, "mip"}};
            else
                return saveImageUsage();
        } else if (const auto size = saveImageVolumeSize(option)) {
            spec = dicomtest::realisticCTOfSize(*size);
        } else {
            return saveImageUsage();
        }
    }

    // The station's defaults, not the user's.
    QTemporaryDir store;
    UserDefaults::useFileForStandard(store.filePath(QStringLiteral("bench.ini")));

    StudyImport study;
    study.volumes.push_back(dicomtest::realisticCT(spec));
    Workspace workspace;
    workspace.studies().applyImport(study, QString(), false);
    if (!workspace.volume(Pane::anatomy)) {
        std::fprintf(stderr, "the CT did not open\n");
        return 1;
    }
    for (const auto &[pane, name] : targets)
        if (const int code = saveOnePane(workspace, pane, name))
            return code;
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("save-image", "[--target slice|mip] [SIZE]", runSaveImage);
