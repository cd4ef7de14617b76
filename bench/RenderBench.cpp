/*
 * Turns command-line options into one volume projection drawn by the CPU ray caster, or times that
 * caster against a slower reference. For a single picture, parse fills Options, loadVolumes finds
 * or makes the volumes, and stateOf and cameraOf feed requestOf, whose scene goes to
 * VolumeRayCaster::render; the maxima and colours are then printed and written. The speed run
 * fills its own Options but builds its requests the same way, so both modes draw equally prepared
 * scenes. Where the OpenGL part is built in, it is handed the same state and camera.
 */
#include "BenchCommand.h"
#include "BenchOutput.h"

#include "base/TextFormat.h"
#include "import/StudyImport.h"
#include "pane/Camera.h"
#include "preferences/StationConfiguration.h"
#include "render/CPUProjectionRequest.h"
#include "render/PaneRenderState.h"
#include "render/ProjectionEngine.h"
#include "render/VolumeRayCaster.h"
#include "support/RealisticCT.h"
#include "support/ReferenceRayCaster.h"
#include "volume/Volume.h"

#ifdef TARNWELL_BENCH_GL
#include "RenderGLBench.h"
#endif

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

// tarnwell-bench render FOLDER | --synthetic CxRxS | --realistic CxRxS [options]
// tarnwell-bench render --speed [--realistic | --flat]
// Renders one maximum-intensity projection on the CPU and prints, per
// channel, the render time and the figures of its per-pixel maxima; --out
// writes the maxima (float32) and the colour image (PPM). --speed times the
// product caster against the one-sample-at-a-time reference on a 512 × 512 ×
// 400 CT: by default a realistic one (a noisy water body with lungs, a spine
// and a bone rim, seeded), with --flat the flat synthetic one on which brick
// skipping passes over nearly everything. It ends with the line
// "engine <cpu|gl> renderer <GL_RENDERER>": the engine that draws projections
// under the default preference on this machine's OpenGL (renderer "none"
// without one). With the GPU library built, --engine gl draws the same scene
// with the OpenGL engine and --engine both compares the two; --speed adds the
// OpenGL figures. Per view, --speed also prints
// "speed cpu-projection <view> 640x640 <seconds>": a 640 × 640 projection
// pane's image on the CPU path, with the workers a pane gets.

namespace {

const char *const usageText =
    "usage: tarnwell-bench render FOLDER | --synthetic CxRxS | --realistic CxRxS [--volume N] [--emission N]\n"
    "       [--view coronal|sagittal|axial] [--angle DEG] [--size WxH] [--scale MM]\n"
    "       [--window WIDTH,LEVEL] [--emission-window LOW,HIGH] [--palette NAME] [--fusion F]\n"
    "       [--step MM] [--threads N|all] [--engine cpu|gl|both] [--out PREFIX]\n"
    "       tarnwell-bench render --speed [--realistic | --flat]\n";

// 2 is the exit code for a wrong command line; a folder without volumes gives 1.
int usage()
{
    std::fputs(usageText, stderr);
    return 2;
}

// An unset optional leaves the choice to a later step: the volume to loadVolumes, the scale to
// cameraOf, the window to the volume's default, the step to the request.
struct Options {
    QString folder;
    std::optional<std::array<std::int64_t, 3>> synthetic;
    bool realistic = false; // the synthetic CT is the realistic one, not the flat one
    std::optional<int> volume;
    std::optional<int> emission;
    QString view = QStringLiteral("coronal");
    double angle = 0;
    int width = 900;
    int height = 900;
    std::optional<float> scale;
    std::optional<Vec2> window;
    std::optional<ClosedRange> emissionWindow;
    Palette palette = Palette::metal;
    float fusion = 0.5f;
    std::optional<float> step;
    RayWorkers workers;
    QString engine = QStringLiteral("cpu");
    QString out;
};

// Read in the C locale, so the decimal separator is a point on every system. Qt also accepts inf
// and nan as numbers, which the finite check turns away.
std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Both bounds are themselves allowed. The callers choose them small enough for the result to fit
// an int.
std::optional<std::int64_t> whole(const QString &text, std::int64_t least, std::int64_t most)
{
    bool ok = false;
    const qlonglong value = QLocale::c().toLongLong(text, &ok);
    if (!ok || value < least || value > most)
        return std::nullopt;
    return value;
}

// Exactly one separator is required: 400,40 gives 400 and 40, while 400 alone or 400,40,1 gives
// nothing.
std::optional<std::pair<double, double>> pair(const QString &text, QChar separator)
{
    const QStringList parts = text.split(separator);
    if (parts.size() != 2)
        return std::nullopt;
    const auto a = number(parts[0]);
    const auto b = number(parts[1]);
    if (!a || !b)
        return std::nullopt;
    return std::pair{*a, *b};
}

// Applies one option and its value; false for anything unknown or malformed.
bool apply(Options &o, const QString &name, const QString &value)
{
    if (name == u"--synthetic" || name == u"--realistic") {
        // When both options are given, the later one decides the kind of CT as well as its size.
        o.realistic = name == u"--realistic";
        const QStringList parts = value.split(u'x');
        if (parts.size() != 3)
            return false;
        std::array<std::int64_t, 3> size{};
        for (int i = 0; i < 3; ++i) {
            // split keeps empty parts, so 512xx400 passes the count of three and is refused here,
            // as an empty text is no number.
            const auto n = whole(parts[i], 1, 4096);
            if (!n)
                return false;
            size[std::size_t(i)] = *n;
        }
        o.synthetic = size;
    } else if (name == u"--volume" || name == u"--emission") {
        const auto n = whole(value, 0, 1 << 20);
        if (!n)
            return false;
        (name == u"--volume" ? o.volume : o.emission) = int(*n);
    } else if (name == u"--view") {
        if (value != u"coronal" && value != u"sagittal" && value != u"axial")
            return false;
        o.view = value;
    } else if (name == u"--angle") {
        const auto a = number(value);
        if (!a)
            return false;
        o.angle = *a;
    } else if (name == u"--size") {
        const QStringList parts = value.split(u'x');
        // The count is tested before each part is read, so a text without an x never indexes past
        // the list and ends in the refusal below.
        const auto w = parts.size() == 2 ? whole(parts[0], 1, 4096) : std::nullopt;
        const auto h = parts.size() == 2 ? whole(parts[1], 1, 4096) : std::nullopt;
        if (!w || !h)
            return false;
        o.width = int(*w);
        o.height = int(*h);
    } else if (name == u"--scale" || name == u"--step" || name == u"--fusion") {
        // A scale must be positive; a step of 0 and a fusion of 0 mean something.
        const auto v = number(value);
        if (!v || *v < 0 || (name == u"--scale" && *v == 0))
            return false;
        if (name == u"--scale")
            o.scale = float(*v);
        else if (name == u"--step")
            o.step = float(*v);
        else
            o.fusion = float(*v);
    } else if (name == u"--window") {
        const auto p = pair(value, u',');
        if (!p)
            return false;
        o.window = Vec2{float(p->first), float(p->second)};
    } else if (name == u"--emission-window") {
        const auto p = pair(value, u',');
        // Equal ends are accepted; only a reversed range is refused.
        if (!p || p->first > p->second)
            return false;
        o.emissionWindow = ClosedRange{p->first, p->second};
    } else if (name == u"--palette") {
        const auto palette = fromRawValue<Palette>(value);
        if (!palette)
            return false;
        o.palette = *palette;
    } else if (name == u"--threads") {
        // The word all is resolved to the processor count at once, so the option stores an
        // explicit number either way.
        const auto n = value == u"all" ? std::optional<std::int64_t>(RayWorkers::availableProcessors())
                                       : whole(value, 1, 1024);
        if (!n)
            return false;
        o.workers.exactly = int(*n);
    } else if (name == u"--engine") {
#ifdef TARNWELL_BENCH_GL
        if (value != u"cpu" && value != u"gl" && value != u"both")
            return false;
#else
        // Without the OpenGL part built in, asking for it is an error rather than a silent fall
        // back to the CPU.
        if (value != u"cpu")
            return false;
#endif
        o.engine = value;
    } else if (name == u"--out") {
        if (value.isEmpty())
            return false;
        o.out = value;
    } else {
        return false;
    }
    return true;
}

std::optional<Options> parse(const QStringList &arguments)
{
    Options o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (!argument.startsWith(u"--")) {
            if (!o.folder.isEmpty())
                return std::nullopt;
            o.folder = argument;
            continue;
        }
        // Each option takes exactly one value, so a trailing option without one fails. The value
        // is taken as it stands, which lets --angle -30 through although it begins with a dash.
        if (i + 1 >= arguments.size() || !apply(o, argument, arguments[i + 1]))
            return std::nullopt;
        ++i;
    }
    // True when both sources are missing (true == true) or both are given (false == false), so
    // exactly one of a folder and a synthetic size must be present.
    if (o.folder.isEmpty() == !o.synthetic)
        return std::nullopt;
    return o;
}

// ---- Volumes ------------------------------------------------------------------

// The synthetic body: air outside an elliptic cylinder, a dense rim, a metal
// rod through the middle half of the slices, and a soft-tissue pattern.
std::shared_ptr<Volume> syntheticCT(std::array<std::int64_t, 3> size)
{
    const auto [columns, rows, slices] = size;
    Volume::Parameters p;
    p.name = QStringLiteral("Synthetic");
    p.modality = QStringLiteral("CT");
    p.unit = QStringLiteral("HU");
    p.size = size;
    // The 0.7 is repeated in the x and y formulas below; they must change together, or the body
    // gets another size in mm.
    p.spacing = {0.7f, 0.7f, 1.0f};
    p.voxels.resize(std::size_t(columns * rows * slices));
    for (std::int64_t k = 0; k < slices; ++k) {
        // With 400 slices the rod runs from slice 100 to 299. With a single slice both limits are
        // 0, so there is no rod.
        const bool rodSlice = k >= slices / 4 && k < 3 * slices / 4;
        for (std::int64_t j = 0; j < rows; ++j) {
            // Distance from the middle of the grid in mm: with 512 rows, row 0 lies at -255.5 ×
            // 0.7 = -178.85.
            const double y = (double(j) - double(rows - 1) / 2) * 0.7;
            for (std::int64_t i = 0; i < columns; ++i) {
                const double x = (double(i) - double(columns - 1) / 2) * 0.7;
                // Equals 1 on an ellipse with half axes of 170 and 120 mm. The rim begins at 0.85,
                // which is √0.85 ≈ 0.92 of the way out, so it is about 13 mm thick along x and 9
                // mm along y.
                const double body = (x / 170) * (x / 170) + (y / 120) * (y / 120);
                // The remainder lies in 0 to 40, which gives 20 to 60 HU. The pattern is the same
                // on each run, and neighbouring voxels differ along all three axes, so the tissue
                // is nowhere constant.
                float value = float(40 + (73 * i + 151 * j + 37 * k) % 41 - 20);
                if (body > 1)
                    value = -1000;
                else if (rodSlice && (x - 40) * (x - 40) + y * y <= 1.5 * 1.5)
                    value = 3000;
                else if (body > 0.85)
                    value = 1000;
                // Columns run fastest, then rows, then slices.
                p.voxels[std::size_t((k * rows + j) * columns + i)] = value;
            }
        }
    }
    return Volume::create(std::move(p));
}

bool isAnatomical(const Volume &volume)
{
    return volume.modality == u"CT" || volume.modality == u"MR";
}

// The emission stays null unless --emission names a volume of the folder; stateOf then chooses a
// plain anatomy pane.
struct Volumes {
    std::shared_ptr<Volume> anatomy;
    std::shared_ptr<Volume> emission;
};

// Exit code in `failure` when the folder gives nothing to draw.
std::optional<Volumes> loadVolumes(const Options &o, int &failure)
{
    // Both synthetic kinds set the size, so the realistic one must be tested first.
    if (o.synthetic && o.realistic)
        return Volumes{dicomtest::realisticCT(dicomtest::realisticCTOfSize(*o.synthetic)), nullptr};
    if (o.synthetic)
        return Volumes{syntheticCT(*o.synthetic), nullptr};
    const StudyImport study = StudyImport::load(o.folder);
    const auto &all = study.volumes;
    if (all.empty()) {
        std::fprintf(stderr, "no volume in %s\n", qPrintable(o.folder));
        failure = 1;
        return std::nullopt;
    }
    // Gives nothing both for an unset number and for one past the last volume, so the check below
    // tests the option itself first to tell them apart.
    const auto index = [&](std::optional<int> n) -> std::optional<std::size_t> {
        if (n && std::size_t(*n) >= all.size())
            return std::nullopt;
        return n ? std::optional(std::size_t(*n)) : std::nullopt;
    };
    // A number past the last volume counts as a wrong command line: it prints the usage and gives
    // 2, not the 1 of an empty folder.
    if ((o.volume && !index(o.volume)) || (o.emission && !index(o.emission))) {
        failure = usage();
        return std::nullopt;
    }
    Volumes v;
    if (o.volume)
        v.anatomy = all[*index(o.volume)];
    else {
        // Without --volume the first CT or MR is taken, or the first volume of whatever kind if
        // there is neither.
        const auto found = std::find_if(all.begin(), all.end(), [](const auto &volume) { return isAnatomical(*volume); });
        v.anatomy = found != all.end() ? *found : all.front();
    }
    if (o.emission)
        v.emission = all[*index(o.emission)];
    return v;
}

// ---- The view ---------------------------------------------------------------

Camera cameraOf(const Options &o, const Volume &volume)
{
    Camera c;
    if (o.view == u"sagittal") {
        c.normal = {-1, 0, 0};
        c.right = {0, 1, 0};
        c.down = {0, 0, -1};
    } else if (o.view == u"axial") {
        c.normal = {0, 0, 1};
        c.right = {1, 0, 0};
        c.down = {0, 1, 0};
    } else {
        c.normal = {0, 1, 0};
        c.right = {1, 0, 0};
        c.down = {0, 0, -1};
    }
    const double radians = o.angle * std::numbers::pi / 180;
    const float cosine = float(std::cos(radians));
    const float sine = float(std::sin(radians));
    // Turns right and normal about the down axis. The new right is kept aside because the next
    // line still needs the old one. At 90 degrees the coronal right (1, 0, 0) becomes (0, 1, 0)
    // and the normal (0, 1, 0) becomes (-1, 0, 0), which is the sagittal view up to rounding.
    const Vec3 right = c.right * cosine + c.normal * sine;
    c.normal = c.normal * cosine - c.right * sine;
    c.right = right;
    c.center = volume.center();
    const Vec3 extent = volume.extent();
    // By default the longest side of the volume fits the shorter side of the picture. A CT of
    // 358.4 × 358.4 × 400 mm at 900 × 900 pixels gives 400 / 900 ≈ 0.44 mm per pixel.
    c.scale = o.scale.value_or(std::max({extent.x, extent.y, extent.z}) / float(std::min(o.width, o.height)));
    c.size = QSizeF(o.width, o.height);
    return c;
}

PaneRenderState stateOf(const Options &o, const Volumes &v)
{
    PaneRenderState state;
    state.anatomy = v.anatomy;
    state.renderedAnatomy = v.anatomy;
    state.emission = v.emission;
    state.role = v.emission ? Pane::fused : Pane::anatomy;
    state.palette = o.palette;
    const Volume::Window window = v.anatomy->defaultWindow;
    state.intensity.anatomicalSetting.values = o.window.value_or(Vec2{window.width, window.level});
    // Without the option, the range that the new state starts with is kept.
    if (o.emissionWindow)
        state.intensity.emission = *o.emissionWindow;
    state.effectiveAlpha = o.fusion;
    state.showsProjection = true;
    return state;
}

CPUProjectionRequest requestOf(const Options &o, const Volumes &v)
{
    CPUProjectionRequest request =
        CPUProjectionRequest::make(stateOf(o, v), cameraOf(o, *v.anatomy), StationConfiguration());
    // Replaced after the request is made, so the option overrides the steps that make chose, for
    // both channels alike. A step of 0 is passed on as a value; only an unset option leaves the
    // request as it was.
    if (o.step) {
        request.scene.step = *o.step;
        request.scene.emissionStep = *o.step;
    }
    return request;
}

// ---- Output -------------------------------------------------------------------

void writePicture(const QString &prefix, int width, int height, const std::vector<std::uint8_t> &bgra)
{
    if (prefix.isEmpty())
        return;
    QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1();
    // The picture comes as four bytes per pixel in the order blue, green, red, alpha. PPM wants
    // red, green, blue, so offsets 2, 1 and 0 are written and the alpha is dropped.
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        ppm.append(char(bgra[i + 2]));
        ppm.append(char(bgra[i + 1]));
        ppm.append(char(bgra[i]));
    }
    const QString path = prefix + QStringLiteral(".cpu.ppm");
    // A failed write is only reported on stderr; the exit code does not depend on it.
    if (!writeWholeFile(path, ppm.constData(), ppm.size()))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void printChannel(const Options &o, const char *channel, int workers, double seconds,
                  const std::vector<float> &maxima)
{
    printMaximaLine("cpu", channel, o.width, o.height, QString::number(workers), seconds, maxima, o.out);
}

int renderImage(const Options &o)
{
    int failure = 0;
    const auto volumes = loadVolumes(o, failure);
    if (!volumes)
        return failure;
    const CPUProjectionRequest request = requestOf(o, *volumes);
    // The division rounds up, so a last band with fewer rows counts too. Settling the count here
    // makes the printed number the very one the caster is given.
    const int workers = o.workers.count((o.height + VolumeRayCaster::bandRows - 1) / VolumeRayCaster::bandRows);
    // Both stay empty when only OpenGL draws, as the CPU block is then passed over.
    RayMaxima maxima;
    std::vector<std::uint8_t> bytes;
    if (o.engine != u"gl") {
        QElapsedTimer timer;
        timer.start();
        bytes = VolumeRayCaster::render(request.scene, o.width, o.height, std::stop_token(), &maxima,
                                        RayWorkers{.exactly = workers});
        // One render fills the maxima of both channels, so the two lines printed below carry the
        // same time.
        const double seconds = elapsedSeconds(timer);
        if (request.scene.anatomy)
            printChannel(o, "anatomy", workers, seconds, maxima.anatomy);
        if (request.scene.emission)
            printChannel(o, "emission", workers, seconds, maxima.emission);
        writePicture(o.out, o.width, o.height, bytes);
    }
#ifdef TARNWELL_BENCH_GL
    if (o.engine != u"cpu") {
        const PaneRenderState state = stateOf(o, *volumes);
        const Camera camera = cameraOf(o, *volumes->anatomy);
        // Emission counts as present here only with a fusion above 0, while the printing above
        // needs just the channel itself.
        const CPUBenchImage cpu{bytes, maxima, request.scene.anatomy.has_value(),
                                request.scene.emission && request.scene.fusion > 0};
        // The CPU image goes along only for both. With gl nothing was drawn above, so a null
        // pointer says there is nothing to compare.
        return renderWithOpenGL({state, camera, o.step, o.out}, o.engine == u"both" ? &cpu : nullptr);
    }
#endif
    return 0;
}

// ---- Speed --------------------------------------------------------------------

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return elapsedSeconds(timer);
}

int speed(bool realistic)
{
    // The other options keep their defaults, so the picture is 900 × 900 and coronal, with its
    // scale derived from the volume. The size set below serves the flat CT; the realistic one is
    // made at its own default size.
    Options o;
    o.synthetic = std::array<std::int64_t, 3>{512, 512, 400};
    const Volumes volumes{realistic ? dicomtest::realisticCT() : syntheticCT(*o.synthetic), nullptr};
    const int all = RayWorkers::availableProcessors();
    const int bands = (o.height + VolumeRayCaster::bandRows - 1) / VolumeRayCaster::bandRows;
    for (const double angle : {0.0, 30.0}) {
        o.angle = angle;
        const CPUProjectionRequest request = requestOf(o, volumes);
        for (const int workers : {1, all}) {
            const RayWorkers exactly{.exactly = workers};
            // The fastest of three rounds is kept, since other work on the machine can only make a
            // round slower.
            double best = std::numeric_limits<double>::infinity();
            for (int round = 0; round < 3; ++round)
                best = std::min(best, timed([&] {
                    VolumeRayCaster::render(request.scene, o.width, o.height, std::stop_token(), nullptr, exactly);
                }));
            // Counted by the reference, not by the caster. The rate printed last therefore credits
            // the caster with samples that it skipped.
            std::uint64_t samples = 0;
            // Run once, unlike the caster, and with the same worker count, so the ratio compares
            // the two methods rather than their threads.
            const double reference = timed([&] {
                dicomtest::ReferenceRayCaster::render(request.scene, o.width, o.height, std::stop_token(), nullptr,
                                                      exactly.count(bands), &samples);
            });
            // After the labels come workers, caster seconds, reference seconds, their ratio and
            // million samples per second. With 0.05 s against 1 s and 500 million samples, the
            // last two are 20.00 and 10000.0.
            printLine(QStringList{QStringLiteral("speed"),
                                  angle == 0 ? QStringLiteral("coronal") : QStringLiteral("coronal@30"),
                                  QStringLiteral("512x512x400"), QStringLiteral("900x900"),
                                  QString::number(exactly.count(bands)), formatFixed(best, 6),
                                  formatFixed(reference, 6), formatFixed(reference / best, 2),
                                  formatFixed(double(samples) / best / 1e6, 1)}
                          .join(u'\t'));
        }
        // What a 640 × 640 projection pane waits for where projections take
        // the CPU path (software OpenGL or the CPU preference): the caster
        // with the workers a pane gets.
        Options pane = o;
        // The copy keeps the angle, but the smaller picture needs a request of its own: the
        // default scale depends on the size, and 400 mm over 640 pixels gives 0.625 mm per pixel
        // instead of 0.44.
        pane.width = pane.height = 640;
        const CPUProjectionRequest paneRequest = requestOf(pane, volumes);
        double paneBest = std::numeric_limits<double>::infinity();
        for (int round = 0; round < 3; ++round)
            paneBest = std::min(paneBest, timed([&] {
                VolumeRayCaster::render(paneRequest.scene, pane.width, pane.height, std::stop_token(), nullptr);
            }));
        printLine(QStringList{QStringLiteral("speed"), QStringLiteral("cpu-projection"),
                              angle == 0 ? QStringLiteral("coronal") : QStringLiteral("coronal@30"),
                              QStringLiteral("640x640"), formatFixed(paneBest, 6)}
                      .join(u'\t'));
#ifdef TARNWELL_BENCH_GL
        printOpenGLSpeed(stateOf(o, volumes), cameraOf(o, *volumes.anatomy),
                         angle == 0 ? QStringLiteral("coronal") : QStringLiteral("coronal@30"));
#endif
    }
    // Stays empty in a build without the OpenGL part; it is passed on like that and printed as
    // none.
    QString renderer;
#ifdef TARNWELL_BENCH_GL
    renderer = openGLRenderer();
#endif
    // Asks with the GPU as the preference, so an answer of cpu is due to the renderer and not to a
    // setting.
    const bool cpu = projectionEngine(ComputeEngine::gpu, renderer) == ComputeEngine::cpu;
    printLine(QStringList{QStringLiteral("engine"), cpu ? QStringLiteral("cpu") : QStringLiteral("gl"),
                          QStringLiteral("renderer"), renderer.isEmpty() ? QStringLiteral("none") : renderer}
                  .join(u'\t'));
    return 0;
}

} // namespace

static int runRender(const QStringList &arguments)
{
    // value(0) gives an empty string for an empty list, so a call without arguments falls through
    // to parse and gets the usage. The speed run takes only the exact forms below; with other
    // options added it is refused.
    if (arguments.value(0) == u"--speed") {
        if (arguments.size() == 1 || arguments == QStringList{QStringLiteral("--speed"), QStringLiteral("--realistic")})
            return speed(true);
        if (arguments == QStringList{QStringLiteral("--speed"), QStringLiteral("--flat")})
            return speed(false);
        return usage();
    }
    const auto options = parse(arguments);
    if (!options)
        return usage();
    return renderImage(*options);
}

TARNWELL_BENCH_COMMAND("render", "FOLDER | --synthetic CxRxS | --realistic CxRxS [options] | --speed [--realistic | --flat]",
                       runRender);
