/*
 * Measures what a change of position, zoom or slice on one workspace costs in a grid of eight
 * linked workspaces, and then what computing a camera for each of them costs. runPanes redirects
 * the stored settings, builds the Grid and hands small lambdas to timeChanges. That function first
 * has Grid compare the rows before and after one change and count the signals sent, then times the
 * repeated changes.
 */
#include "BenchCommand.h"
#include "BenchOutput.h"

#include "platform/UserDefaults.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int rowCount = 8;
const QSizeF paneSize{400, 300};

// Every voxel is 1, since nothing here draws and only the geometry counts. The spacing is extent
// over size, so 64 columns across 500 mm are 7.8125 mm apart, and the origin lies at minus half
// the extent.
std::shared_ptr<Volume> box(const QString &modality, const QString &unit, const QString &frame,
                            std::array<std::int64_t, 3> size, Vec3 extent)
{
    Volume::Parameters p;
    p.modality = modality;
    p.unit = unit;
    p.frame = frame;
    p.study = QStringLiteral("1.2.840.99");
    p.size = size;
    p.spacing = extent.dividedBy(Vec3{float(size[0]), float(size[1]), float(size[2])});
    p.origin = -extent * 0.5f;
    p.voxels.assign(std::size_t(size[0] * size[1] * size[2]), 1.0f);
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

// A synchronized 2 × 4 comparison with scan-linked rows; each slot shows a
// CT and a PET on a frame of reference of its own.
struct Grid {
    // The rows receive raw pointers to this workspace, so it must stay alive as long as they are
    // used.
    std::shared_ptr<Workspace> primary = std::make_shared<Workspace>();
    std::vector<std::shared_ptr<Workspace>> rows;
    int signals = 0;
    // Declared last and so destroyed first, which cuts the connections whose lambdas use this Grid
    // before its other members go.
    QObject context;

    Grid()
    {
        // The 2 × 4 slots must match rowCount, as the loop below fills slots 0 to 7.
        primary->rows().preset.set(PaneGridPreset{2, 4, false});
        primary->rows().comparing.set(true);
        primary->rows().scanOffset.set(0.0f);
        for (int slot = 0; slot < rowCount; ++slot) {
            auto row = std::make_shared<Workspace>();
            row->primaryOwner = primary.get();
            row->marks().annotationOwner = primary.get();
            row->marks().patientNotes = primary->marks().patientNotes;
            const QString frame = QStringLiteral("1.2.3.%1").arg(slot);
            row->anatomy.set(box(QStringLiteral("CT"), QStringLiteral("HU"), frame, {64, 64, 64}, {500, 500, 1500}));
            row->nuclear.set(box(QStringLiteral("PT"), QStringLiteral("SUVbw"), frame, {32, 32, 64}, {600, 600, 1500}));
            row->views().viewportSizes = {{row->focusedPane(), paneSize}};
            primary->rows().assignedPanes.modify([&](auto &all) { all[slot] = row; });
            rows.push_back(row);
        }
        // Connected after the setup, so building the grid counts no signals.
        for (Workspace *workspace : primary->allWorkspaces())
            QObject::connect(workspace, &Workspace::viewChanged, &context, [this] { ++signals; });
    }

    std::vector<Vec3> locations() const
    {
        std::vector<Vec3> result;
        for (const auto &row : rows)
            result.push_back(row->views().sliceLocationFor(row->focusedPane()));
        return result;
    }

    // Panes whose location differs after one change, and the signals it sent.
    template <typename Change>
    std::pair<double, double> effectOf(const Change &change)
    {
        const std::vector<Vec3> before = locations();
        const std::vector<std::map<Pane, float>> zoomsBefore = zooms();
        signals = 0;
        change();
        const std::vector<Vec3> after = locations();
        const std::vector<std::map<Pane, float>> zoomsAfter = zooms();
        int moved = 0;
        // Row 0 is where the changes are made, so only the other seven can count, each once even
        // if both its location and its zoom differ.
        for (std::size_t i = 1; i < after.size(); ++i)
            if (!(after[i] == before[i]) || zoomsAfter[i] != zoomsBefore[i])
                ++moved;
        return {double(moved), double(signals)};
    }

    std::vector<std::map<Pane, float>> zooms() const
    {
        std::vector<std::map<Pane, float>> result;
        for (const auto &row : rows)
            result.push_back(row->views().zoom());
        return result;
    }
};

// The probe runs change(1) and the loop starts with change(0), so a caller that alternates on i %
// 2 does not repeat its last value. Prints name, count, total ms, µs per change, rows moved and
// signals; 50 ms for 10000 changes gives 5 µs.
template <typename Change>
void timeChanges(Grid &grid, const char *name, int count, const Change &change)
{
    // The effect of one change is measured apart from the timing.
    const auto [moved, signalCount] = grid.effectOf([&] { change(1); });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        change(i);
    const double ms = elapsedMilliseconds(timer);
    printLine(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                  .arg(QLatin1String(name))
                  .arg(count)
                  .arg(generalText(ms, 6))
                  .arg(generalText(ms * 1000 / count, 4))
                  .arg(generalText(moved, 4))
                  .arg(generalText(signalCount, 4)));
}

int runPanes(const QStringList &arguments)
{
    const int count = arguments.isEmpty() ? 10000 : arguments.first().toInt();
    // toInt gives 0 for text that is no number, so that ends here too.
    if (count <= 0)
        return 2;
    QTemporaryDir store;
    // Must precede the first Workspace, so that settings read or saved through the standard
    // defaults stay in the temporary folder, which outlives the grid.
    UserDefaults::useFileForStandard(store.filePath(QStringLiteral("bench.ini")));

    Grid grid;
    Workspace &source = *grid.rows.front();
    const Pane pane = source.focusedPane();
    const Vec3 points[2] = {{10, -20, 100}, {-30, 40, -250}};
    timeChanges(grid, "location", count, [&](int i) { source.views().setPaneLocation(points[i % 2], pane); });
    timeChanges(grid, "zoom", count, [&](int i) { source.views().setZoom(i % 2 ? 1.5f : 1.0f, pane); });
    timeChanges(grid, "step", count, [&](int i) { source.views().stepSlice(i % 2 ? -1 : 1); });

    QElapsedTimer timer;
    timer.start();
    // Summing the scales and returning by the sum keeps the camera loop from being optimized away.
    float sink = 0;
    for (int i = 0; i < count; ++i)
        for (const auto &row : grid.rows)
            sink += row->views().camera(row->focusedPane(), paneSize).scale;
    const double ms = elapsedMilliseconds(timer);
    // Widened before multiplying, as count times 8 can exceed an int.
    const auto cameras = std::int64_t(count) * rowCount;
    printLine(QStringLiteral("camera\t%1\t%2\t%3")
                  .arg(cameras)
                  .arg(generalText(ms, 6))
                  .arg(generalText(ms * 1000 / double(cameras), 4)));
    return sink > 0 ? 0 : 1;
}

} // namespace

TARNWELL_BENCH_COMMAND("panes", "[changes]", runPanes);
