/*
 * Works out which frames a batch export writes and the camera that draws each one. configure()
 * reduces the source volume to corner points and one stack of slice levels per slice pane. From
 * there range(), frameCount() and frameLevel() number the frames, exportCamera() places a whole
 * view, and frameCamera() cuts the crop out of it at output size. The editing methods turn world
 * points back into slice numbers or crop fractions through the same cameras. Most methods answer
 * for the pane in target(), and four settings write themselves through to the shared preferences
 * once configure() has attached them.
 */
#include "export/BatchPlan.h"

#include "base/TextFormat.h"
#include "volume/Volume.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The exported slices and the preview slabs stay within these bounds (mm).
constexpr float thinnestExportSlices = 0.1f;
constexpr float thickestExportSlices = 200.0f;
// The longer side of an output frame, in pixels.
constexpr double exportFrameSide = 512;
// Used for a target pane that has no stored preview size of at least 1 × 1.
const QSizeF defaultExportPreview{512, 512};
// π one step below its nearest 32-bit value, as the projection angles use it.
constexpr float exportProjectionPi = 3.1415925f;

// Both bounds are inclusive. The same test decides whether a thickness is remembered in the
// preferences and whether a slice export may start, so the two cannot disagree.
bool withinExportSliceBounds(float mm)
{
    return std::isfinite(mm) && mm >= thinnestExportSlices && mm <= thickestExportSlices;
}

// Looks up a per-pane setting without inserting one: a pane missing from the table simply has its
// default, and the const methods can use it.
template <typename Value>
Value planEntry(const std::map<Pane, Value> &table, Pane pane, Value fallback)
{
    const auto entry = table.find(pane);
    return entry != table.end() ? entry->second : fallback;
}

// A view side that divides safely: at least 1, also for a side that is not a number.
double planViewSide(double side)
{
    return side >= 1 ? side : 1;
}

// A zoom that is not a positive finite factor counts as 1.
float usableZoom(float factor)
{
    return factor > 0 && std::isfinite(factor) ? factor : 1.0f;
}

// v turned about a unit axis by an angle in radians, as the unit quaternion
// (axis · sin(ρ/2), cos(ρ/2)) turns it.
Vec3 turnedAbout(Vec3 v, Vec3 axis, float radians)
{
    // Expands the quaternion product into two cross products. Turning (1, 0, 0) about z by π/2
    // gives q = (0, 0, 0.707), w = 0.707 and t = (0, 1.414, 0); then v + t·w = (1, 1, 0), and
    // adding q × t = (-1, 0, 0) leaves (0, 1, 0). The axis must have unit length, or the result is
    // scaled as well as turned.
    const Vec3 q = axis * std::sin(radians / 2);
    const float w = std::cos(radians / 2);
    const Vec3 t = q.cross(v) * 2.0f;
    return v + t * w + q.cross(t);
}

// World directions of a view's right and down sides and of its normal. In the defaults below the
// normal equals right × down.
struct ExportOrientation {
    Vec3 right;
    Vec3 down;
    Vec3 normal;
};

// The view of a pane that has no base camera. Only the projection reads theta, in radians, and
// turns about the z axis: at 0 it matches the coronal view, at π/2 the sagittal one.
ExportOrientation exportDefaultOrientation(Pane pane, float theta)
{
    switch (pane) {
    case Pane::axial: return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case Pane::sagittal: return {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};
    case Pane::mip: {
        const Vec3 right{std::cos(theta), std::sin(theta), 0};
        const Vec3 down{0, 0, -1};
        return {right, down, right.cross(down)};
    }
    default: return {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    }
}

// The direction in which slice numbers grow when there is no base camera. For the sagittal pane it
// is opposite to the default view normal (-1, 0, 0), which is why scrollSlice() compares the two
// directions before it steps.
Vec3 exportDefaultAxis(Pane pane)
{
    switch (pane) {
    case Pane::sagittal: return {1, 0, 0};
    case Pane::coronal: return {0, 1, 0};
    default: return {0, 0, 1};
    }
}

// Shortest text that reads back as the same float, with at least one digit
// after the point ("250.0"); independent of the process locale.
QString shortestFloatText(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // Whole numbers come out of to_chars without a point, so 250 gains ".0". Exponent forms such
    // as "1e+10", infinities and NaN stay as they are.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString fixedPointText(Vec3 v)
{
    const auto one = [](float c) { return formatFixed(double(c), 6); };
    return one(v.x) + QStringLiteral(", ") + one(v.y) + QStringLiteral(", ") + one(v.z);
}

} // namespace

// Copies just the geometry the plan needs, so a plan can be configured and kept without holding on
// to the Volume itself.
ExportVolumeShape ExportVolumeShape::of(const Volume &volume)
{
    ExportVolumeShape shape;
    shape.name = volume.name;
    shape.center = volume.center();
    shape.corners = volume.corners();
    const Vec3 last = volume.maxIndex();
    // Each bit of k picks the first or last voxel index along one axis: k = 5 gives (last.x, 0,
    // last.z). stackAlong() measures its extent between these points and not between the volume's
    // corners.
    for (int k = 0; k < 8; ++k)
        shape.cornerVoxels[std::size_t(k)] =
            volume.worldPoint({(k & 1) ? last.x : 0, (k & 2) ? last.y : 0, (k & 4) ? last.z : 0});
    // nativeSlicePoints is filled below only when the volume lists depths. Left empty, it makes
    // stackAlong() space the slices evenly.
    shape.inverseAxes = volume.inverseAxes;
    shape.spacing = volume.spacing;
    shape.sliceNormal = volume.axes.column(0).cross(volume.axes.column(1)).normalized();
    if (!volume.depths.empty())
        for (std::int64_t k = 0; k < volume.size[2]; ++k)
            shape.nativeSlicePoints.push_back(volume.worldPoint({0, 0, float(k)}));
    return shape;
}

// Until configure() attaches preferences these handlers do nothing, so a plan made by copy() never
// changes the stored choices.
BatchPlan::BatchPlan()
{
    format.onDidSet([this](const BatchFormat &) {
        if (preferences)
            preferences->format = format();
    });
    overlays.onDidSet([this](const bool &) {
        if (preferences)
            preferences->overlays = overlays();
    });
    // A thickness outside the export bounds stays in the plan, where isExportable() refuses it,
    // but the last usable value is what the preferences keep.
    thickness.onDidSet([this](const float &) {
        if (preferences && withinExportSliceBounds(thickness()))
            preferences->thickness = thickness();
    });
    namePattern.onDidSet([this](const QString &) {
        if (preferences)
            preferences->namePattern = namePattern();
    });
}

BatchPlan::~BatchPlan() = default;

const std::vector<Pane> &BatchPlan::targets()
{
    static const std::vector<Pane> list{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
    return list;
}

// The panes for which configure() builds a stack. The projection is not among them, so methods
// that need a stack have to handle its absence.
const std::array<Pane, 3> &BatchPlan::stackPanes()
{
    static const std::array<Pane, 3> panes{Pane::axial, Pane::sagittal, Pane::coronal};
    return panes;
}

// Null when the pane has no stack. The pointer refers into the stacks map, so it must not be kept
// across a call that replaces the map, such as restore().
const ExportStack *BatchPlan::stackOf(Pane pane) const
{
    const auto found = stacks.find(pane);
    return found != stacks.end() ? &found->second : nullptr;
}

// --- Configuration -----------------------------------------------------------

ExportStack BatchPlan::stackAlong(const ExportVolumeShape &volume, Vec3 axis)
{
    // Starting from opposite infinities lets the first real level replace both, and fmin and fmax
    // skip levels that are not numbers. If none was usable, lo stays above hi and both are set to
    // 0 below.
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (const Vec3 &corner : volume.cornerVoxels) {
        const float level = axis.dot(corner);
        lo = std::fmin(lo, level);
        hi = std::fmax(hi, level);
    }
    if (!(lo <= hi))
        lo = hi = 0;
    const float extent = hi - lo;
    // The native pitch: the spacing along the axis in the volume's own frame.
    // A zero spacing makes the quotient infinite and the pitch 0.
    const Vec3 own = volume.inverseAxes * axis;
    // Counts the voxels crossed per unit of length along one volume axis. The length of the three
    // counts is the stride, and its inverse the pitch: with spacing (0.5, 0.5, 3) and the axis
    // along z, the stride is 1/3 and the pitch 3.
    const auto quotient = [](float component, float spacing) {
        // Tested before the spacing, so that 0 / 0 cannot put a NaN into the stride.
        if (component == 0)
            return 0.0f;
        return spacing != 0 ? component / spacing : std::numeric_limits<float>::infinity();
    };
    const float stride =
        Vec3{quotient(own.x, volume.spacing.x), quotient(own.y, volume.spacing.y), quotient(own.z, volume.spacing.z)}
            .length();
    const float pitch = stride > 0 && std::isfinite(stride) ? 1 / stride : 0;
    // A pitch of 0 or one that is not a number leaves a single slice.
    const double steps = pitch > 0 ? double(extent) / double(pitch) : std::nan("");
    // The corner voxels lie on the first and last slices, so there is one slice more than there
    // are steps: an extent of 30 at pitch 3 is 10 steps and 11 slices.
    const std::int64_t count = roundedInto(steps, 0, std::numeric_limits<std::int32_t>::max(), 0) + 1;

    // Along the volume's own slice direction, either way round and within about 0.08 degrees, the
    // real slice positions are used, even if unevenly spaced. Any other axis gets even levels.
    if (!volume.nativeSlicePoints.empty() && std::fabs(axis.dot(volume.sliceNormal)) > 0.999999f) {
        std::vector<float> levels;
        levels.reserve(volume.nativeSlicePoints.size());
        for (const Vec3 &point : volume.nativeSlicePoints)
            levels.push_back(axis.dot(point));
        // The axis may run against the storage order. Sorting makes slice numbers grow along the
        // axis and makes front() the lowest level.
        std::sort(levels.begin(), levels.end());
        // Braced initialisers are evaluated from left to right, so front() and size() are read
        // before levels is moved away. Moving it to an earlier place in the list would break both.
        return {axis, levels.front(), pitch, std::int64_t(levels.size()), std::move(levels)};
    }
    // Stretches the pitch so that the last slice falls on hi: an extent of 31 at pitch 3 rounds to
    // 11 slices, which then lie 3.1 apart.
    const float uniformPitch = count > 1 ? extent / float(count - 1) : pitch;
    return {axis, lo, uniformPitch, count, {}};
}

void BatchPlan::configure(const ExportVolumeShape &source, const QString &modality,
                          const std::optional<ExportVolumeShape> &projection, std::map<Pane, Camera> baseCameras,
                          std::shared_ptr<BatchPreferences> defaults)
{
    // Stored before the stacks are built, because each stack takes its axis from the normal of its
    // pane's base camera.
    bases = std::move(baseCameras);
    center = source.center;
    corners.assign(source.corners.begin(), source.corners.end());
    // Without a separate projection volume the rotating view frames the source itself.
    const ExportVolumeShape &projected = projection ? *projection : source;
    projectionCenter = projected.center;
    projectionCorners.assign(projected.corners.begin(), projected.corners.end());

    for (const Pane pane : stackPanes()) {
        const auto base = bases.find(pane);
        const Vec3 axis = base != bases.end() ? base->second.normal : exportDefaultAxis(pane);
        stacks[pane] = stackAlong(source, axis);
    }
    sourceName = source.name;
    modalityName = modality;

    // Without defaults the plan keeps its present settings and the handlers stop writing back.
    preferences = std::move(defaults);
    if (preferences) {
        // Copied first: each assignment writes back through to them.
        const BatchPreferences chosen = *preferences;
        format.set(chosen.format);
        overlays.set(chosen.overlays);
        thickness.set(chosen.thickness);
        namePattern.set(chosen.namePattern);
        // The remembered width applies only while the target has no stored crop; normalizedCrop()
        // reads it there.
        restoredWidth = chosen.cropWidth;
    }
}

void BatchPlan::configure(const Volume &source, const QString &modality, const Volume *projection,
                          std::map<Pane, Camera> baseCameras, std::shared_ptr<BatchPreferences> defaults)
{
    configure(ExportVolumeShape::of(source), modality,
              projection ? std::optional(ExportVolumeShape::of(*projection)) : std::nullopt, std::move(baseCameras),
              std::move(defaults));
}

// --- Derived values ------------------------------------------------------------

QString BatchPlan::localThickness(float mm)
{
    const double value = double(mm);
    if (!std::isfinite(value))
        return QLocale().toString(value);
    // Rounding to thousandths removes the tail a float shows as a double: 0.1f is about
    // 0.1000000015 and is written as 0.1, with the locale's decimal sign.
    return QLocale().toString(std::round(value * 1000) / 1000, 'f', QLocale::FloatingPointShortest);
}

QString BatchPlan::expandedName() const
{
    QString name = namePattern();
    // The projection shows one volume, the emission one where there is one,
    // whose modality comes first ("PT" of "PT/CT"): its movie is named for it.
    const QString modality = target() == Pane::mip ? modalityName.section(u'/', 0, 0) : modalityName;
    // Only these four placeholders are known. Any other text in braces stays in the name as typed.
    name.replace(QStringLiteral("{modality}"), modality);
    name.replace(QStringLiteral("{series}"), sourceName);
    name.replace(QStringLiteral("{plane}"), rawValue(target()));
    name.replace(QStringLiteral("{thickness}"), localThickness(thickness()));
    return name;
}

// The projection is judged by its rotation step and the slice panes by their thickness; the
// setting a target does not use cannot block it. A name that expands to nothing but spaces blocks
// both.
bool BatchPlan::isExportable() const
{
    if (expandedName().trimmed().isEmpty())
        return false;
    if (target() == Pane::mip)
        return rotationStep() >= 1 && rotationStep() <= 360;
    return withinExportSliceBounds(thickness());
}

std::int64_t BatchPlan::frameCount() const
{
    if (target() == Pane::mip) {
        // The maximum guards the division against a step of 0 or less. The quotient below rounds
        // 360 / step up: a step of 100 gives 459 / 100 = 4 frames, at 0, 100, 200 and 300 degrees.
        const std::int64_t step = std::max<std::int64_t>(rotationStep(), 1);
        return step >= 360 ? 1 : (step + 359) / step;
    }
    const ExportStack *stack = stackOf(target());
    const float mm = thickness();
    if (!stack || !std::isfinite(mm) || mm < thinnestExportSlices)
        return 0;
    const ExportSliceRange r = range();
    const double span = double(stack->level(r.upper)) - double(stack->level(r.lower));
    // The small addend keeps rounding errors from losing the last frame: a quotient of 9.999999
    // still counts as 10 whole steps and so 11 frames.
    const double quotient = span / double(mm) + 0.00001;
    if (!std::isfinite(quotient))
        return 0;
    // Lower bound and fallback are both -1, so after adding 1 a range that runs backwards yields 0
    // frames. The upper bound leaves room for the same 1.
    return flooredInto(quotient, -1, std::numeric_limits<std::int32_t>::max() - 1, -1) + 1;
}

// The unit depends on the target: degrees for the projection, a position in mm along the stack
// axis for slices. A range starting at level -100 with 5 mm slices puts frame 3 at -85. The frame
// number is not checked against frameCount().
float BatchPlan::frameLevel(std::int64_t frame) const
{
    if (target() == Pane::mip) {
        std::int64_t product = 0;
        if (__builtin_mul_overflow(frame, rotationStep(), &product))
            return startAngle() + float(double(frame) * double(rotationStep()));
        return startAngle() + float(product);
    }
    const ExportStack *stack = stackOf(target());
    const float first = stack ? stack->level(range().lower) : 0.0f;
    return first + float(frame) * thickness();
}

// A frozen plan for an export that must not follow later edits. It gets no preferences, so setting
// its values writes nothing back.
std::unique_ptr<BatchPlan> BatchPlan::copy() const
{
    auto frozen = std::make_unique<BatchPlan>();
    frozen->target.set(target());
    frozen->format.set(format());
    frozen->overlays.set(overlays());
    frozen->thickness.set(thickness());
    frozen->rotationStep.set(rotationStep());
    // The name is expanded now because the copy does not receive the series and modality names the
    // placeholders need.
    frozen->namePattern.set(expandedName());
    frozen->restoredWidth = restoredWidth;
    frozen->slices.set(slices());
    frozen->ranges.set(ranges());
    frozen->stacks = stacks;
    frozen->corners = corners;
    frozen->center = center;
    frozen->projectionCorners = projectionCorners;
    frozen->projectionCenter = projectionCenter;
    frozen->bases = bases;
    frozen->previewSizes.set(previewSizes());
    frozen->roll.set(roll());
    frozen->flips.set(flips());
    frozen->zoom.set(zoom());
    frozen->pan.set(pan());
    frozen->crops.set(crops());
    frozen->startAngle.set(startAngle());
    return frozen;
}

// --- Frame geometry ---------------------------------------------------------------

QSizeF BatchPlan::previewSize() const
{
    const auto stored = previewSizes().find(target());
    // A size under one point (a pane never laid out) would export 1 × 1 frames.
    if (stored == previewSizes().end() || !(stored->second.width() >= 1) || !(stored->second.height() >= 1))
        return defaultExportPreview;
    return stored->second;
}

// The view of a whole pane before cropping. A given value is an angle in degrees for the
// projection and a level in mm for a slice pane. Without one, a slice pane uses its shown slice,
// then the target's preview frame, then the level of the reference point.
Camera BatchPlan::exportCamera(Pane pane, std::optional<float> value, QSizeF size) const
{
    const float theta = value ? *value * exportProjectionPi / 180.0f : 0.0f;
    const auto base = bases.find(pane);
    const Camera *baseCamera = base != bases.end() ? &base->second : nullptr;
    const ExportOrientation orientation =
        baseCamera ? ExportOrientation{baseCamera->right, baseCamera->down, baseCamera->normal} : exportDefaultOrientation(pane, theta);

    // Saved files can carry any number: a roll or pan that is not finite
    // counts as 0, a zoom that is not a positive finite factor as 1.
    const float storedRoll = planEntry(roll(), pane, 0.0f);
    const float rho = std::isfinite(storedRoll) ? storedRoll : 0.0f;
    const Vec3 right = turnedAbout(orientation.right, orientation.normal, rho);
    const Vec3 down = turnedAbout(orientation.down, orientation.normal, rho);

    const bool projection = pane == Pane::mip;
    const Vec3 volumeCenter = projection ? projectionCenter : center;
    // A base camera's own centre wins over the volume's, so the export keeps the in-plane position
    // of the view it was taken from.
    const Vec3 reference = baseCamera ? baseCamera->center : volumeCenter;

    Vec3 c = reference;
    if (const ExportStack *stack = stackOf(pane)) {
        const Vec3 axis = stack->axis;
        float level = axis.dot(reference);
        if (value)
            level = *value;
        else if (const auto shown = slices().find(pane); shown != slices().end())
            level = stack->level(shown->second);
        else if (pane == target() && frameCount() >= 1)
            level = frameLevel(previewFrame());
        // Moves along the axis only: with axis z, reference (10, 20, 30) and level 45 the centre
        // becomes (10, 20, 45). The projection has no stack and stays at its reference.
        c = reference + axis * (level - axis.dot(reference));
    }

    // Starting at 1 keeps the scale positive when there are no corners or all of them coincide.
    float ex = 1;
    float ey = 1;
    for (const Vec3 &corner : projection ? projectionCorners : corners) {
        const Vec3 d = corner - volumeCenter;
        // For the projection this is the distance from the vertical axis and not the extent seen
        // at the present angle, so the size of the picture does not pulse from frame to frame.
        const float horizontal = projection ? std::sqrt(d.x * d.x + d.y * d.y) : std::fabs(right.dot(d));
        const float vertical = std::fabs(down.dot(d));
        // fmax ignores an operand that is not a number.
        ex = std::fmax(ex, 2 * horizontal);
        ey = std::fmax(ey, 2 * vertical);
    }
    const double width = planViewSide(size.width());
    const double height = planViewSide(size.height());
    // The larger of the two ratios makes both directions fit: 300 × 400 mm in 512 × 512 needs 400
    // / 512 = 0.78 mm per point, to which the default view adds a 2 % margin.
    float scale = float(std::max(double(ex) / width, double(ey) / height));
    // A base camera replaces the fitted scale and keeps its visible height: 0.5 mm per point over
    // 800 points becomes 1 mm over 400. With a height of 1 or less, its scale counts as the full
    // height.
    if (baseCamera) {
        const double baseHeight = baseCamera->size.height();
        scale = baseHeight > 1 ? float(double(baseCamera->scale) * baseHeight / height)
                               : float(double(baseCamera->scale) / height);
    } else {
        scale *= 1.02f;
    }
    scale /= usableZoom(planEntry(zoom(), pane, 1.0f));

    Vec2 shift = planEntry(pan(), pane, Vec2{0, 0});
    shift = {std::isfinite(shift.x) ? shift.x : 0.0f, std::isfinite(shift.y) ? shift.y : 0.0f};
    const Vec2 flip = planEntry(flips(), pane, Vec2{1, 1});
    Camera camera;
    // Flips mirror only the camera's directions. The centre is shifted along the unflipped ones,
    // so flipping leaves the panned position in place, and the normal keeps its side.
    camera.right = right * flip.x;
    camera.down = down * flip.y;
    camera.normal = orientation.normal;
    camera.center = c + right * shift.x + down * shift.y;
    camera.scale = scale;
    camera.size = size;
    camera.sliceThickness = thickness();
    camera.perspective = 0;
    return camera;
}

// Cuts the crop out of the preview view and enlarges it to output size. A crop of 256 × 128 points
// gives f = 2, a 512 × 256 frame and half the mm per pixel, so the field of view is unchanged.
Camera BatchPlan::frameCamera(std::int64_t frame) const
{
    const Camera c = exportCamera(target(), frameLevel(frame), previewSize());
    const QRectF r = cropFrame();
    // fmax takes the other side when one is not a number.
    const double f = exportFrameSide / planViewSide(std::fmax(r.width(), r.height()));
    constexpr std::int64_t largest = 1 << 20;
    const auto side = [f](double points) { return double(roundedInto(points * f, 1, largest, 1)); };
    Camera result;
    result.right = c.right;
    result.down = c.down;
    result.normal = c.normal;
    result.center = c.point(r.center());
    result.scale = float(double(c.scale) / f);
    result.size = QSizeF(side(r.width()), side(r.height()));
    result.sliceThickness = thickness();
    result.perspective = 0;
    return result;
}

// The frame nearest the base camera's centre, or the middle of the range without one. It must not
// go through exportCamera(), which calls it to find a level.
std::int64_t BatchPlan::previewFrame() const
{
    const ExportStack *stack = stackOf(target());
    const std::int64_t frames = frameCount();
    if (target() == Pane::mip || !stack || frames < 1)
        return 0;
    const ExportSliceRange r = range();
    const float low = stack->level(r.lower);
    const auto base = bases.find(target());
    const float reference =
        base != bases.end() ? stack->axis.dot(base->second.center) : (low + stack->level(r.upper)) / 2;
    // Dividing is sound here because a frame count of at least 1 already implies a finite
    // thickness no thinner than the export minimum.
    return roundedInto(double(reference - low) / double(thickness()), 0, frames - 1, 0);
}

// Reads the level back from the camera, so it follows the same choice between shown slice and
// preview frame. Empty for a target without a stack.
std::optional<float> BatchPlan::targetLevel() const
{
    const ExportStack *stack = stackOf(target());
    if (!stack)
        return std::nullopt;
    return stack->axis.dot(exportCamera(target(), std::nullopt, previewSize()).center);
}

QRectF BatchPlan::normalizedCrop() const
{
    if (const auto stored = crops().find(target()); stored != crops().end())
        return stored->second;
    if (target() == Pane::mip)
        return {0, 0, 1, 1};
    const Camera c = exportCamera(target(), std::nullopt, previewSize());
    // Multiplying the zoom back in cancels the division in exportCamera(), so zooming the preview
    // does not resize the default crop.
    const double unzoomed = double(c.scale) * double(usableZoom(planEntry(zoom(), target(), 1.0f)));
    // A remembered width from a damaged file that is not a number is ignored.
    const double width = restoredWidth && std::isfinite(*restoredWidth)
                             ? *restoredWidth
                             : cropFraction(c.right, c.size.width(), unzoomed);
    const double height = cropFraction(c.down, c.size.height(), unzoomed);
    return {(1 - width) / 2, (1 - height) / 2, width, height};
}

// The share of a view side that the volume covers: 300 mm at 0.75 mm per point is 400 points, or
// 0.78 of 512. The result is held between 0.05 and 0.98, which leaves a rim in which the crop's
// edges can be seen.
double BatchPlan::cropFraction(Vec3 direction, double viewLength, double scale) const
{
    double extent = 1;
    if (!corners.empty()) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const Vec3 &corner : corners) {
            const double level = double(direction.dot(corner));
            lo = std::fmin(lo, level);
            hi = std::fmax(hi, level);
        }
        extent = hi - lo;
    }
    double fraction = extent / scale;
    if (viewLength > 1)
        fraction /= viewLength;
    // A fraction that is not a number (no extent, no scale) frames almost all.
    if (std::isnan(fraction))
        return 0.98;
    return std::clamp(fraction, 0.05, 0.98);
}

QRectF BatchPlan::cropFrame() const
{
    const QRectF crop = normalizedCrop();
    const QSizeF size = previewSize();
    return {crop.x() * size.width(), crop.y() * size.height(), crop.width() * size.width(),
            crop.height() * size.height()};
}

QString BatchPlan::geometryDescription() const
{
    if (target() == Pane::mip || !isExportable())
        return rawValue(target());
    const Camera c = exportCamera(target(), std::nullopt, previewSize());
    const QRectF r = cropFrame();
    const Vec3 origin = c.point(r.topLeft());
    const ExportStack *stack = stackOf(target());
    const std::int64_t slice = stack ? stack->slice(stack->axis.dot(c.center)) : 1;
    // Points times mm per point: a crop 400 points wide at 0.5 covers 200 mm.
    const float fieldWidth = float(r.width()) * c.scale;
    const float fieldHeight = float(r.height()) * c.scale;
    return QStringLiteral("Slice ") + QString::number(slice) + QStringLiteral(". ") + QString::number(frameCount())
           + QStringLiteral(" export frames. Crop origin LPS mm ") + fixedPointText(origin)
           + QStringLiteral(". Row direction ") + fixedPointText(c.right) + QStringLiteral(". Column direction ")
           + fixedPointText(c.down) + QStringLiteral(". Field of view mm ") + shortestFloatText(fieldWidth)
           + QStringLiteral(" \u00D7 ") + shortestFloatText(fieldHeight) + QStringLiteral(".");
}

// --- Slice range and crop editing ---------------------------------------------------

ExportSliceRange BatchPlan::range() const
{
    // Slice numbers start at 1 and both ends are included. Without a stored range the whole stack
    // is exported.
    if (const auto stored = ranges().find(target()); stored != ranges().end())
        return stored->second;
    if (const ExportStack *stack = stackOf(target()))
        return {1, stack->usableCount()};
    return {1, 1};
}

// Moves one end of the range and shows the slice it reaches. The ends may meet but not cross: in
// 10 to 40, dragging the lower end to 50 stops at 40.
void BatchPlan::setRangeEnd(std::int64_t slice, bool lower)
{
    const ExportStack *stack = stackOf(target());
    const std::int64_t n = stack ? stack->usableCount() : 1;
    const ExportSliceRange current = range();
    ExportSliceRange moved = current;
    if (lower)
        moved.lower = std::min(std::max<std::int64_t>(slice, 1), current.upper);
    else
        moved.upper = std::max(std::min(slice, n), current.lower);
    if (!(moved == current))
        ranges.modify([&](auto &table) { table[target()] = moved; });
    showSlice(lower ? moved.lower : moved.upper);
}

void BatchPlan::setRangeEnd(Vec3 point, bool lower)
{
    const ExportStack *stack = stackOf(target());
    if (!stack)
        return;
    setRangeEnd(stack->slice(stack->axis.dot(point)), lower);
}

// Moves the whole range without changing its length. The ends, offset and shown slice are all
// counted from where the drag began, so repeated calls during one drag do not add up.
void BatchPlan::shiftRange(std::int64_t lower, std::int64_t upper, std::int64_t offset, std::int64_t shownSlice)
{
    const ExportStack *stack = stackOf(target());
    if (!stack)
        return;
    const std::int64_t n = stack->usableCount();
    // The ends where the drag began lie in the stack; clamping them first keeps
    // the arithmetic below far from overflow.
    const std::int64_t lo = std::clamp<std::int64_t>(lower, 1, n);
    const std::int64_t hi = std::clamp<std::int64_t>(upper, lo, n);
    // Limits the shift at both ends of the stack. With 100 slices and a range of 10 to 40, an
    // offset of 80 becomes 60 (70 to 100) and one of -20 becomes -9 (1 to 31).
    const std::int64_t shift = std::max(std::min(offset, n - hi), 1 - lo);
    const ExportSliceRange moved{lo + shift, hi + shift};
    if (moved == range())
        return;
    ranges.modify([&](auto &table) { table[target()] = moved; });
    const std::int64_t shown = std::clamp<std::int64_t>(std::clamp<std::int64_t>(shownSlice, 1, n) + shift,
                                                        moved.lower, moved.upper);
    showSlice(shown);
}

void BatchPlan::showSlice(std::int64_t slice)
{
    const ExportStack *stack = stackOf(target());
    if (!stack)
        return;
    const QSizeF size = previewSize();
    // The level is passed explicitly because slices() still holds the old slice at this point.
    const Camera c = exportCamera(target(), stack->level(slice), size);
    const Vec3 middle = c.point(cropFrame().center());
    std::map<Pane, std::int64_t> next = slices();
    // The other panes follow to the slices that pass through the middle of the crop, so all of
    // them cut the same point.
    for (const auto &[pane, each] : stacks)
        next[pane] = each.slice(each.axis.dot(middle));
    if (next != slices())
        slices.set(std::move(next));
}

void BatchPlan::syncSlices(Vec3 point)
{
    std::map<Pane, std::int64_t> next = slices();
    for (const auto &[pane, each] : stacks)
        next[pane] = each.slice(each.axis.dot(point));
    slices.set(std::move(next));
}

void BatchPlan::scrollSlice(Pane pane, float amount)
{
    const ExportStack *stack = stackOf(pane);
    if (!stack || !std::isfinite(amount))
        return;
    // Collects fractions of a slice per pane: three amounts of 0.4 make 1.2, which moves one slice
    // and keeps 0.2. The remainder is stored before the early return, or slow scrolling would
    // never move.
    const float total = amount + planEntry(wheelRemainders, pane, 0.0f);
    const float whole = std::trunc(total);
    wheelRemainders[pane] = total - whole;
    if (whole == 0)
        return;
    const auto stored = previewSizes().find(pane);
    const QSizeF size = stored != previewSizes().end() ? stored->second : previewSize();
    const Camera c = exportCamera(pane, std::nullopt, size);
    const std::int64_t current = stack->slice(stack->axis.dot(c.center));
    const std::int64_t n = stack->usableCount();
    // |whole| is clamped to the stack before it becomes an integer.
    const std::int64_t steps = roundedInto(double(whole), -n, n, 0);
    // A positive amount goes along the view normal. Where the normal runs against the stack axis,
    // that means towards lower slice numbers.
    const std::int64_t step = stack->axis.dot(c.normal) > 0 ? steps : -steps;
    slices.modify([&](auto &table) { table[pane] = std::clamp<std::int64_t>(current + step, 1, n); });
}

void BatchPlan::dragCropEdge(bool horizontal, bool lower, Vec3 point)
{
    const Camera c = exportCamera(target(), std::nullopt, previewSize());
    const QPointF at = c.project(point);
    const double coordinate = horizontal ? at.x() : at.y();
    const double length = horizontal ? c.size.width() : c.size.height();
    double q = coordinate;
    double e = 0.05;
    if (length >= 1) {
        q = coordinate / length;
        // The crop keeps at least 3 points between its edges, or 5 % of the side if that is less:
        // 3 / 512 = 0.006 on a 512 point side, but 0.05 on one of 40 points.
        e = std::min(3 / length, 0.05);
    }
    if (!std::isfinite(q))
        return;
    const QRectF current = normalizedCrop();
    const double a = horizontal ? current.left() : current.top();
    const double b = horizontal ? current.left() + current.width() : current.top() + current.height();
    double start = a;
    double end = b;
    if (lower)
        start = std::max(std::min(q, b - e), 0.0);
    else
        end = std::min(std::max(q, a + e), 1.0);
    QRectF next = current;
    if (horizontal) {
        // The position goes first because QRectF::setX() keeps the right edge and so changes the
        // width; setWidth() then fixes the final value.
        next.setX(start);
        next.setWidth(end - start);
    } else {
        next.setY(start);
        next.setHeight(end - start);
    }
    if (next == current)
        return;
    // Only the width is remembered between plans; height and position are worked out again for
    // each volume.
    if (horizontal && preferences)
        preferences->cropWidth = next.width();
    // Stored before showSlice(), which reads the crop's new middle to move the other panes.
    crops.modify([&](auto &table) { table[target()] = next; });
    if (const ExportStack *stack = stackOf(target()))
        if (const std::optional<float> level = targetLevel())
            showSlice(stack->slice(*level));
}

// --- Saved form -----------------------------------------------------------------------

BatchPlan::Saved BatchPlan::snapshot() const
{
    // Values are matched by position, so a field added to Saved needs its value at the same place
    // here and its assignment in restore().
    return Saved{target(),      format(),        overlays(),       thickness(),   startAngle(), rotationStep(),
                 slices(),      ranges(),        stacks,           corners,       projectionCorners,
                 center,        projectionCenter, bases,           previewSizes(), flips(),     pan(),
                 roll(),        zoom(),          crops(),          restoredWidth, namePattern(), sourceName,
                 modalityName};
}

void BatchPlan::restore(const Saved &saved)
{
    // Values are taken as saved; exportCamera() and previewSize() deal with numbers that are not
    // finite when they read them. With preferences attached, the format, overlays, thickness and
    // name pattern set here are also written through to them.
    target.set(saved.target);
    format.set(saved.format);
    overlays.set(saved.overlays);
    thickness.set(saved.thickness);
    startAngle.set(saved.startAngle);
    rotationStep.set(saved.rotationStep);
    slices.set(saved.slices);
    ranges.set(saved.ranges);
    stacks = saved.stacks;
    corners = saved.corners;
    projectionCorners = saved.projectionCorners;
    center = saved.center;
    projectionCenter = saved.projectionCenter;
    bases = saved.bases;
    previewSizes.set(saved.previewSizes);
    flips.set(saved.flips);
    pan.set(saved.pan);
    roll.set(saved.roll);
    zoom.set(saved.zoom);
    crops.set(saved.crops);
    restoredWidth = saved.restoredWidth;
    namePattern.set(saved.namePattern);
    sourceName = saved.sourceName;
    modalityName = saved.modalityName;
}
