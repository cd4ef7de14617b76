/*
 * Converts finished marks to and from the property lists in which they are stored. On the way out,
 * a record is built from a mark and its volume and then written key by key. On the way in, the
 * steps are separate: fromPropertyList checks the kind and form of the values, and measurement
 * then checks that the record belongs to the loading volume and rebuilds the mark with that
 * volume's identity. The small writers and readers at the top come in pairs that must agree on
 * element order and titles. Failed checks leave as ImportError, so callers get a complete record
 * or mark, or none.
 */
#include "measure/SavedAnnotation.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "measure/ImageMeasurement.h"
#include "volume/Volume.h"

#include <cmath>
#include <limits>

namespace {

using Kind = PropertyList::Kind;

// --- writing -------------------------------------------------------------------

PropertyList realsOf(Vec3 v)
{
    // Widening a float to double is exact, so narrowing the stored value again gives back the same
    // float.
    return PropertyList::reals({double(v.x), double(v.y), double(v.z)});
}

// The lower bound goes first; anchorFrom takes the two by position.
PropertyList anchorOf(const NativeSliceAnchor &anchor)
{
    return PropertyList::dictionary({
        {QStringLiteral("origin"), realsOf(anchor.origin)},
        {QStringLiteral("axis"), realsOf(anchor.axis)},
        {QStringLiteral("bounds"), PropertyList::reals({double(anchor.bounds.lower), double(anchor.bounds.upper)})},
    });
}

// Pane-keyed tables alternate title and value in one array.
PropertyList boxesOf(const std::map<Pane, QPointF> &boxes)
{
    // The map is walked in pane order, so equal maps give equal arrays. An empty map gives an
    // empty array, and the key is still written.
    PropertyList::Array elements;
    for (const auto &[pane, point] : boxes) {
        elements.push_back(PropertyList::string(rawValue(pane)));
        elements.push_back(PropertyList::reals({point.x(), point.y()}));
    }
    return PropertyList::array(std::move(elements));
}

PropertyList panesOf(const std::set<Pane> &panes)
{
    PropertyList::Array elements;
    for (Pane pane : panes)
        elements.push_back(PropertyList::string(rawValue(pane)));
    return PropertyList::array(std::move(elements));
}

// --- reading -------------------------------------------------------------------

// A finite double beyond the float range has no float value (converting it is
// undefined), so a file holding one cannot be read. NaN and the infinities are
// floats like any other and load as they are.
float narrowed(double value, QStringView key)
{
    // Only values too large are refused: 1e39 throws, while 1e-50 quietly becomes 0.
    if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw ImportError(QStringLiteral("The value of “%1” does not fit a single-precision number.").arg(key));
    return float(value);
}

// Indexes three elements without checking, so callers must have asked for three values.
Vec3 vectorOf(const std::vector<double> &values, QStringView key)
{
    return {narrowed(values[0], key), narrowed(values[1], key), narrowed(values[2], key)};
}

Vec3 vector(const PropertyListRecord &record, QStringView key)
{
    return vectorOf(record.reals(key, 3), key);
}

// A missing key gives nothing, but a key that is there with a number beyond the float range still
// throws.
std::optional<Vec3> optionalVector(const PropertyListRecord &record, QStringView key)
{
    if (auto values = record.optionalReals(key, 3))
        return vectorOf(*values, key);
    return std::nullopt;
}

// Turns a stored title into its enum value. The last argument completes the error sentence and so
// brings its own article, as in “Foo” in “pane” is not a pane.
template <typename E>
E titled(const PropertyList &value, QStringView key, const char *what)
{
    const QString *title = value.asString();
    if (!title)
        throw ImportError(QStringLiteral("The value of “%1” is not a string.").arg(key));
    if (auto found = fromRawValue<E>(*title))
        return *found;
    throw ImportError(QStringLiteral("“%1” in “%2” is not %3.").arg(*title, key, QLatin1String(what)));
}

Pane paneFrom(const PropertyList &value, QStringView key)
{
    return titled<Pane>(value, key, "a pane");
}

// The anchor as a whole may be missing, which gives nothing. Once it is there, its three entries
// are read as required ones, so a partly filled anchor is not taken for a missing one.
std::optional<NativeSliceAnchor> anchorFrom(const PropertyListRecord &record)
{
    const auto stored = record.optionalRecord(u"anchor");
    if (!stored)
        return std::nullopt;
    const Vec3 origin = vector(*stored, u"origin");
    const Vec3 axis = vector(*stored, u"axis");
    const std::vector<double> bounds = stored->reals(u"bounds", 2);
    const auto anchor = NativeSliceAnchor::fromStored(
        origin, axis, {narrowed(bounds[0], u"bounds"), narrowed(bounds[1], u"bounds")});
    // An empty result from fromStored is reported as reversed bounds, so that has to stay its only
    // reason to refuse.
    if (!anchor)
        throw ImportError(QStringLiteral("The bounds of “anchor” are reversed."));
    return anchor;
}

// Any number of vertices is accepted, none included; whether the count suits the tool is not
// checked here.
std::vector<Vec3> verticesFrom(const PropertyListRecord &record)
{
    const PropertyList::Array &elements = record.array(u"vertices");
    std::vector<Vec3> vertices;
    vertices.reserve(elements.size());
    for (const PropertyList &element : elements)
        vertices.push_back(vectorOf(PropertyListRecord::reals(element, 3, u"vertices"), u"vertices"));
    return vertices;
}

std::map<Pane, QPointF> boxesFrom(const PropertyListRecord &record)
{
    const PropertyList::Array &elements = record.array(u"boxes");
    // An even count is what keeps the i + 1 below within the array: three elements would make the
    // second pair read past the end.
    if (elements.size() % 2 != 0)
        throw ImportError(QStringLiteral("The value of “boxes” does not alternate panes and points."));
    std::map<Pane, QPointF> boxes;
    for (std::size_t i = 0; i < elements.size(); i += 2) {
        const std::vector<double> point = PropertyListRecord::reals(elements[i + 1], 2, u"boxes");
        // If a pane appears twice, the later point replaces the earlier one. The coordinates stay
        // doubles and skip the float range check.
        boxes[paneFrom(elements[i], u"boxes")] = QPointF(point[0], point[1]);
    }
    return boxes;
}

// Repeated titles collapse into one entry, and the order in the file does not matter.
std::set<Pane> panesFrom(const PropertyListRecord &record, QStringView key)
{
    std::set<Pane> panes;
    for (const PropertyList &element : record.array(key))
        panes.insert(paneFrom(element, key));
    return panes;
}

QUuid identifierFrom(const PropertyListRecord &record)
{
    const QString text = record.string(u"id");
    if (auto id = parseUuid(text))
        return *id;
    throw ImportError(QStringLiteral("The value of “id” is not a mark identifier."));
}

} // namespace

// Study and stack are taken from the volume, not the mark, because they are what measurement
// compares on loading. The two source identifiers shrink to flags that say only whether each was
// set, since the loading volume supplies its own id. The version keeps its default of 1 and the
// reference frame stays unset.
SavedAnnotation::SavedAnnotation(const ImageMeasurement &mark, const Volume &volume)
    : id(mark.id),
      study(volume.annotationStudy),
      stack(volume.annotationKey()),
      number(mark.number),
      seriesNumber(mark.seriesNumber),
      tool(mark.tool),
      normal(mark.normal),
      a(mark.a),
      b(mark.b),
      right(mark.drawingRight),
      vertices(mark.vertices),
      pane(mark.sourcePane),
      plane(mark.sourcePlane),
      rotation(mark.sourceRotation),
      anchor(mark.sliceAnchor),
      projectionArrow(mark.projectionArrow),
      perpendicularFraction(mark.perpendicularFraction),
      note(mark.note),
      labelAxis(mark.annotationLabelAxis),
      labelScale(mark.annotationScale),
      anatomicalRegion(mark.ctSourceID.has_value()),
      emissionRegion(mark.emissionSourceID.has_value()),
      boxes(mark.statisticsBoxAnchors),
      collapsed(mark.collapsedStatisticsPanes)
{
}

// Rebuilds the mark against the loading volume in three stages: refuse a record that does not
// belong to it, copy the stored fields, then set what depends on the volume. The statistics are
// not filled in here.
ImageMeasurement SavedAnnotation::measurement(const std::shared_ptr<Volume> &volume) const
{
    // The null test comes first, as the later comparisons read through the pointer. A missing
    // volume thus gives the same error as a mismatch.
    if (!volume || version != 1 || study != volume->annotationStudy || stack != volume->annotationKey()
        || number <= 0)
        throw ImportError(QStringLiteral("Saved annotation does not match the loaded series."));

    ImageMeasurement mark;
    mark.id = id;
    mark.number = number;
    mark.seriesNumber = seriesNumber;
    mark.tool = tool;
    mark.normal = normal;
    mark.a = a;
    mark.b = b;
    mark.sliceAnchor = anchor;
    mark.perpendicularFraction = perpendicularFraction;
    mark.projectionArrow = projectionArrow;
    mark.note = note;
    // Volume ids are not part of the record, so the mark gets the id of the volume being loaded,
    // here and for the sources flagged below.
    mark.drawingVolumeID = volume->id;
    mark.annotationLabelAxis = labelAxis;
    mark.annotationScale = labelScale;
    mark.vertices = vertices;
    mark.drawingRight = right;
    mark.sourcePane = pane;
    mark.sourcePlane = plane;
    mark.sourceRotation = rotation;
    if (anatomicalRegion)
        mark.ctSourceID = volume->id;
    if (emissionRegion)
        mark.emissionSourceID = volume->id;
    mark.collapsedStatisticsPanes = collapsed;
    mark.statisticsBoxAnchors = boxes;

    // The mark shares ownership of its target volume. For marks that meet neither this condition
    // nor the next, the target is left as a new mark has it.
    if (volume->detectorView)
        mark.targetVolume = volume;
    // Annotations and arrows on slices follow the volume they are shown on,
    // not the slice they were drawn on.
    if (mark.annotationAnchor()) {
        // Has to follow the copying above, which would otherwise put the stored anchor back.
        mark.sliceAnchor.reset();
        mark.targetVolume = volume;
    }
    return mark;
}

// Writes the record under the keys that fromPropertyList reads; a key renamed on one side only
// would make saved marks unreadable or drop an optional value. Unset optional fields are left out
// altogether, and their missing key reads back as unset.
PropertyList SavedAnnotation::toPropertyList() const
{
    PropertyList record;
    const auto put = [&](const char *key, PropertyList value) {
        record.insert(QLatin1String(key), std::move(value));
    };
    put("version", PropertyList::integer(version));
    put("id", PropertyList::string(uuidText(id)));
    put("study", PropertyList::string(study));
    put("stack", PropertyList::string(stack));
    // Not set on a record built from a mark. One that was read from a file keeps its value and
    // passes it on here.
    if (referenceFrame)
        put("referenceFrame", PropertyList::string(*referenceFrame));
    put("number", PropertyList::integer(number));
    put("seriesNumber", PropertyList::integer(seriesNumber));
    put("tool", PropertyList::string(rawValue(tool)));
    put("normal", realsOf(normal));
    put("a", realsOf(a));
    put("b", realsOf(b));
    put("right", realsOf(right));
    PropertyList::Array points;
    points.reserve(vertices.size());
    for (Vec3 vertex : vertices)
        points.push_back(realsOf(vertex));
    // Written even when empty, because the reader requires the key. The same holds for the boxes
    // and the collapsed panes.
    put("vertices", PropertyList::array(std::move(points)));
    put("pane", PropertyList::string(rawValue(pane)));
    put("plane", PropertyList::string(rawValue(plane)));
    // The scalar part goes last; the reader assigns the four numbers by position.
    put("rotation",
        PropertyList::reals({double(rotation.x), double(rotation.y), double(rotation.z), double(rotation.w)}));
    if (anchor)
        put("anchor", anchorOf(*anchor));
    // Three states are kept apart: a missing key means unset, which is not the same as a stored
    // false.
    if (projectionArrow)
        put("projectionArrow", PropertyList::boolean(*projectionArrow));
    if (perpendicularFraction)
        put("perpendicularFraction", PropertyList::real(double(*perpendicularFraction)));
    put("note", PropertyList::string(note));
    if (labelAxis)
        put("labelAxis", realsOf(*labelAxis));
    put("labelScale", PropertyList::real(double(labelScale)));
    put("anatomicalRegion", PropertyList::boolean(anatomicalRegion));
    put("emissionRegion", PropertyList::boolean(emissionRegion));
    put("boxes", boxesOf(boxes));
    put("collapsed", panesOf(collapsed));
    return record;
}

// Reads the keys in a fixed order and stops at the first that fails, so a record with several
// faults is reported by the earliest one. The checks cover each value by itself; whether the
// record suits a volume is left to measurement.
SavedAnnotation SavedAnnotation::fromPropertyList(const PropertyList &value)
{
    const PropertyListRecord record(value);
    SavedAnnotation saved;
    // Any integer passes here. A record of version 2 with valid keys loads, and is refused only
    // when measurement is called; a number of 0 or below fares the same.
    saved.version = record.integer(u"version");
    saved.id = identifierFrom(record);
    saved.study = record.string(u"study");
    saved.stack = record.string(u"stack");
    saved.referenceFrame = record.optionalString(u"referenceFrame");
    saved.number = record.integer(u"number");
    saved.seriesNumber = record.integer(u"seriesNumber");
    saved.tool = titled<DrawTool>(record.value(u"tool"), u"tool", "a drawing tool");
    saved.normal = vector(record, u"normal");
    saved.a = vector(record, u"a");
    saved.b = vector(record, u"b");
    saved.right = vector(record, u"right");
    saved.vertices = verticesFrom(record);
    saved.pane = paneFrom(record.value(u"pane"), u"pane");
    saved.plane = paneFrom(record.value(u"plane"), u"plane");
    // The four numbers are taken as stored, with only the float range checked; the quaternion is
    // not normalised.
    const std::vector<double> q = record.reals(u"rotation", 4);
    saved.rotation = {narrowed(q[0], u"rotation"), narrowed(q[1], u"rotation"), narrowed(q[2], u"rotation"),
                      narrowed(q[3], u"rotation")};
    saved.anchor = anchorFrom(record);
    saved.projectionArrow = record.optionalBoolean(u"projectionArrow");
    // Tests whether the key was there, not the value, so a stored fraction of 0 is kept.
    if (auto fraction = record.optionalReal(u"perpendicularFraction"))
        saved.perpendicularFraction = narrowed(*fraction, u"perpendicularFraction");
    saved.note = record.string(u"note");
    saved.labelAxis = optionalVector(record, u"labelAxis");
    saved.labelScale = narrowed(record.real(u"labelScale"), u"labelScale");
    saved.anatomicalRegion = record.boolean(u"anatomicalRegion");
    saved.emissionRegion = record.boolean(u"emissionRegion");
    // The last two keys are required like most others, so a file that lacks either is refused even
    // when everything before it was read.
    saved.boxes = boxesFrom(record);
    saved.collapsed = panesFrom(record, u"collapsed");
    return saved;
}
