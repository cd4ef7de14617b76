/*
 * Turns a saved session, a tree of panes with their views, tabs and batch plans, into a property
 * list and back. The toPropertyList functions build one dictionary per record from small encoders;
 * the read functions mirror them key by key, carrying a Node that pairs each value with its key
 * path. Reading is strict: a missing required key, a wrong kind or a number out of range throws an
 * ImportError naming the path, so no half-read session is returned. The limits on depth, slots and
 * the number of panes are checked during and after the reading of the tree. A key must be spelled
 * alike on both sides.
 */
#include "workspace/SavedWorkspace.h"

#include "base/ImportError.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace savedworkspace {

namespace {

// --- Writing ----------------------------------------------------------------------

PropertyList real(float value)
{
    // Widening a float to double is exact, so readFloat gets the same value back when it narrows
    // it.
    return PropertyList::real(double(value));
}

PropertyList text(const QString &value)
{
    return PropertyList::string(value);
}

PropertyList vec2(Vec2 value)
{
    return PropertyList::reals({double(value.x), double(value.y)});
}

PropertyList vec3(Vec3 value)
{
    return PropertyList::reals({double(value.x), double(value.y), double(value.z)});
}

PropertyList quaternion(Quaternion value)
{
    return PropertyList::reals({double(value.x), double(value.y), double(value.z), double(value.w)});
}

PropertyList size(const QSizeF &value)
{
    return PropertyList::reals({value.width(), value.height()});
}

PropertyList uuid(const QUuid &id)
{
    // Gives the 36-character form with hyphens that readUuid insists on; the reader takes either
    // letter case.
    return text(id.toString(QUuid::WithoutBraces).toUpper());
}

template <typename E>
PropertyList raw(E value)
{
    return text(rawValue(value));
}

// Works on whatever container has a size and can be iterated, so vectors, sets and string lists
// share it. The elements keep the container's order, which for a set is its sorted order.
template <typename T, typename Encode>
PropertyList list(const T &values, Encode encode)
{
    PropertyList::Array elements;
    elements.reserve(values.size());
    for (const auto &value : values)
        elements.push_back(encode(value));
    return PropertyList::array(std::move(elements));
}

PropertyList integers(const auto &values)
{
    return list(values, [](auto value) { return PropertyList::integer(value); });
}

// Writes a flat array in which each pane is followed by its value: two panes give four elements.
// The map's order makes the output the same for equal tables. readPaneTable is the counterpart and
// depends on the alternation.
template <typename T, typename Encode>
PropertyList paneTable(const std::map<Pane, T> &table, Encode encode)
{
    PropertyList::Array elements;
    elements.reserve(table.size() * 2);
    for (const auto &[pane, value] : table) {
        elements.push_back(raw(pane));
        elements.push_back(encode(value));
    }
    return PropertyList::array(std::move(elements));
}

// The records the model also keeps as JSON go through their JSON coders. Their
// values are finite numbers, texts, truth values and lists, all of which a
// property list holds, except that a JSON writer would have turned a NaN into
// null: the value is built from the QJsonValue in memory, which keeps it.
PropertyList viaJson(const QJsonObject &object)
{
    // A record that cannot be converted stops the writing with an exception, rather than leaving a
    // gap that the reader would later report as damage.
    std::optional<PropertyList> converted = PropertyList::fromJson(object);
    if (!converted)
        throw ImportError(QStringLiteral("The workspace could not be encoded."));
    return std::move(*converted);
}

PropertyList gridPreset(const PaneGridPreset &preset)
{
    PropertyList value = viaJson(preset.toJson());
    // JSON has only reals; the file keeps the counts as whole numbers.
    value.insert(QStringLiteral("rows"), PropertyList::integer(preset.rows));
    // readGridPreset refuses a preset whose rows or columns are not stored as integers, so both
    // replacements have to stay.
    value.insert(QStringLiteral("columns"), PropertyList::integer(preset.columns));
    return value;
}

PropertyList stackKey(const StackKey &key)
{
    return PropertyList::dictionary({{QStringLiteral("study"), text(key.study)},
                                     {QStringLiteral("stack"), text(key.stack)}});
}

// An empty optional writes no key at all. The reader takes the absent key as empty, which is why
// these keys must be read with Fields::optional and not with required.
void insertOptional(PropertyList &record, const char *key, const auto &value, auto encode)
{
    if (value)
        record.insert(QString::fromLatin1(key), encode(*value));
}

PropertyList exportStack(const ExportStack &stack)
{
    return PropertyList::dictionary({
        {QStringLiteral("axis"), vec3(stack.axis)},
        {QStringLiteral("first"), real(stack.first)},
        {QStringLiteral("pitch"), real(stack.pitch)},
        {QStringLiteral("count"), PropertyList::integer(stack.count)},
        {QStringLiteral("nativeLevels"), list(stack.nativeLevels, real)},
    });
}

// Nested as origin and size: a rectangle at (10, 20) that is 300 wide and 200 high becomes [[10,
// 20], [300, 200]].
PropertyList crop(const QRectF &rect)
{
    return PropertyList::array({PropertyList::reals({rect.x(), rect.y()}),
                                PropertyList::reals({rect.width(), rect.height()})});
}

// --- Reading ----------------------------------------------------------------------

[[noreturn]] void damaged(const QString &where, const QString &problem)
{
    // The message joins path and problem, for example "The saved workspace is damaged
    // (root.view.zoom: expected a list)." Since this never returns, the code after a failed check
    // can use the checked value directly.
    throw ImportError(QStringLiteral("The saved workspace is damaged (") + where + QStringLiteral(": ") + problem +
                      QStringLiteral(")."));
}

// A value of the file with the key path that leads to it.
struct Node {
    // A reference, not a copy: the property list being read has to outlive each Node made from it.
    const PropertyList &value;
    QString path;

    // Adds the index to the path, so the third entry of root.view.paneOrder is reported as
    // root.view.paneOrder.2.
    Node element(std::size_t index, const PropertyList &child) const
    {
        return {child, path + u'.' + QString::number(qulonglong(index))};
    }
};

// The keys of one record.
class Fields
{
public:
    // The kind is checked once here, so the lookups below can take a dictionary for granted.
    explicit Fields(const Node &node) : node_(node)
    {
        if (node.value.kind() != PropertyList::Kind::dictionary)
            damaged(node.path, QStringLiteral("expected a dictionary"));
    }

    Node required(const char *key) const
    {
        const QString name = QString::fromLatin1(key);
        const PropertyList *value = node_.value.value(name);
        if (!value)
            damaged(pathOf(name), QStringLiteral("missing"));
        return {*value, pathOf(name)};
    }

    // Only absence gives an empty result. A key that is present with a wrong value still fails in
    // the reader it is handed to.
    std::optional<Node> optional(const char *key) const
    {
        const QString name = QString::fromLatin1(key);
        const PropertyList *value = node_.value.value(name);
        if (!value)
            return std::nullopt;
        return Node{*value, pathOf(name)};
    }

private:
    // The top object has an empty path, so its keys stand alone: "root", not ".root".
    QString pathOf(const QString &key) const { return node_.path.isEmpty() ? key : node_.path + u'.' + key; }

    // Kept by reference, so the Node must be a variable that lives as long as the Fields, as the
    // parameters of the readers and top in fromPropertyList do.
    const Node &node_;
};

// The result type follows from the reader: with readFloat it is an optional float. The expression
// inside decltype is never run, so an empty node is no problem there.
template <typename Read>
auto readOptional(const std::optional<Node> &node, Read read) -> std::optional<decltype(read(*node))>
{
    if (!node)
        return std::nullopt;
    return read(*node);
}

QString readText(const Node &node)
{
    const QString *value = node.value.asString();
    if (!value)
        damaged(node.path, QStringLiteral("expected text"));
    return *value;
}

bool readBool(const Node &node)
{
    const std::optional<bool> value = node.value.asBoolean();
    if (!value)
        damaged(node.path, QStringLiteral("expected a truth value"));
    return *value;
}

// The range is tested before the cast, since narrowing would otherwise change the value silently:
// 3000000000 is refused for a 32-bit int. With the default 64-bit type the test lets each integer
// through.
template <typename T = std::int64_t>
T readInteger(const Node &node)
{
    const std::optional<std::int64_t> value = node.value.asInteger();
    if (!value)
        damaged(node.path, QStringLiteral("expected a whole number"));
    if (*value < std::int64_t(std::numeric_limits<T>::min()) || *value > std::int64_t(std::numeric_limits<T>::max()))
        damaged(node.path, QStringLiteral("number out of range"));
    return T(*value);
}

int readInt(const Node &node)
{
    return readInteger<int>(node);
}

// A double outside the float range cannot be converted (undefined behaviour);
// infinities and NaN can and are kept.
bool fitsFloat(double value)
{
    return !std::isfinite(value) || std::fabs(value) <= double(std::numeric_limits<float>::max());
}

double readNumber(const Node &node)
{
    // The exact kind is tried first. An integer beyond 2^53 may be rounded when it becomes a
    // double.
    if (const std::optional<double> value = node.value.asReal())
        return *value;
    // An integer is a number too (a hand-written file may say 0 for 0.0).
    if (const std::optional<std::int64_t> value = node.value.asInteger())
        return double(*value);
    // No return is needed after this call, because damaged always throws.
    damaged(node.path, QStringLiteral("expected a number"));
}

float readFloat(const Node &node)
{
    const double value = readNumber(node);
    // 1e39 is refused because a float ends near 3.4e38, while infinity and NaN pass and are kept
    // as they are.
    if (!fitsFloat(value))
        damaged(node.path, QStringLiteral("number out of range"));
    return float(value);
}

// The count must match exactly, neither fewer nor more. The callers depend on this when they index
// the result without a check of their own.
std::vector<double> readNumbers(const Node &node, std::size_t count)
{
    const PropertyList::Array *array = node.value.asArray();
    if (!array || array->size() != count)
        damaged(node.path, QStringLiteral("expected %1 numbers").arg(qulonglong(count)));
    std::vector<double> numbers;
    for (std::size_t i = 0; i < count; ++i)
        numbers.push_back(readNumber(node.element(i, (*array)[i])));
    return numbers;
}

std::vector<float> readFloats(const Node &node, std::size_t count)
{
    const std::vector<double> numbers = readNumbers(node, count);
    std::vector<float> floats;
    for (const double number : numbers) {
        if (!fitsFloat(number))
            damaged(node.path, QStringLiteral("number out of range"));
        floats.push_back(float(number));
    }
    return floats;
}

Vec2 readVec2(const Node &node)
{
    const std::vector<float> c = readFloats(node, 2);
    return {c[0], c[1]};
}

Vec3 readVec3(const Node &node)
{
    const std::vector<float> c = readFloats(node, 3);
    return {c[0], c[1], c[2]};
}

Quaternion readQuaternion(const Node &node)
{
    const std::vector<float> c = readFloats(node, 4);
    return {c[0], c[1], c[2], c[3]};
}

// Stays in double precision, as QSizeF does, so the float range test of readFloats does not apply
// here.
QSizeF readSize(const Node &node)
{
    const std::vector<double> c = readNumbers(node, 2);
    return {c[0], c[1]};
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QUuid readUuid(const Node &node)
{
    const QString value = readText(node);
    // The form is checked by hand because QUuid::fromString also takes braces and answers
    // malformed text with a null identifier instead of an error. Hyphens must stand at positions
    // 8, 13, 18 and 23 and hex digits at the other 32. The loop ends at the first character that
    // does not fit.
    bool canonical = value.size() == 36;
    for (qsizetype i = 0; canonical && i < value.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        canonical = hyphen ? value[i] == u'-' : isHexDigit(value[i]);
    }
    if (!canonical)
        damaged(node.path, QStringLiteral("not an identifier"));
    return QUuid::fromString(value);
}

// Goes back from the stored text to the enumerator that raw wrote. Text that matches no enumerator
// is damage and is quoted in the message, so renaming a raw value makes files with the old text
// unreadable.
template <typename E>
E readRaw(const Node &node)
{
    const QString value = readText(node);
    const std::optional<E> decoded = fromRawValue<E>(value);
    if (!decoded)
        damaged(node.path, QStringLiteral("unknown value \u201C") + value + QStringLiteral("\u201D"));
    return *decoded;
}

template <typename Read>
auto readList(const Node &node, Read read)
{
    const PropertyList::Array *array = node.value.asArray();
    if (!array)
        damaged(node.path, QStringLiteral("expected a list"));
    // The element type is whatever the reader returns. The elements keep their order in the file,
    // and the first bad one ends the reading with its index in the path.
    std::vector<decltype(read(node))> values;
    values.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i)
        values.push_back(read(node.element(i, (*array)[i])));
    return values;
}

// Repeated elements merge without complaint: [3, 1, 3] becomes the set {1, 3}. Pane tables are
// stricter, as a second value for one pane would be ambiguous.
template <typename Read>
auto readSet(const Node &node, Read read)
{
    const auto values = readList(node, read);
    return std::set<typename decltype(values)::value_type>(values.begin(), values.end());
}

// [pane, value, pane, value, …]; a pane listed twice is damage, not a choice.
template <typename Read>
auto readPaneTable(const Node &node, Read read)
{
    const PropertyList::Array *array = node.value.asArray();
    if (!array)
        damaged(node.path, QStringLiteral("expected a list"));
    // An even length is what makes the access to element i + 1 in the loop below valid.
    if (array->size() % 2 != 0)
        damaged(node.path, QStringLiteral("a pane without its value"));
    std::map<Pane, decltype(read(node))> table;
    for (std::size_t i = 0; i < array->size(); i += 2) {
        const Pane pane = readRaw<Pane>(node.element(i, (*array)[i]));
        // Checked before the insertion, because emplace would keep the first value and drop the
        // second without a sign.
        if (table.count(pane))
            damaged(node.element(i, (*array)[i]).path, QStringLiteral("pane listed twice"));
        // Panes stand at even indexes and values at odd ones, so a bad value of the second pane is
        // reported at index 3.
        table.emplace(pane, read(node.element(i + 1, (*array)[i + 1])));
    }
    return table;
}

// A dictionary whose keys parseKey turns into the table's keys (or refuses).
template <typename Key, typename ParseKey, typename Read>
auto readKeyedTable(const Node &node, ParseKey parseKey, Read read)
{
    const PropertyList::Dictionary *entries = node.value.asDictionary();
    if (!entries)
        damaged(node.path, QStringLiteral("expected a dictionary"));
    std::map<Key, decltype(read(node))> table;
    // emplace keeps the first of two equal keys. The key parser is therefore the place to refuse
    // different spellings of one key, as slotOf does.
    for (const PropertyList::Entry &entry : *entries) {
        const QString path = node.path + u'.' + entry.key;
        table.emplace(parseKey(entry.key, path), read(Node{entry.value, path}));
    }
    return table;
}

// A dictionary keyed by the decimal text of whole numbers.
template <typename Read>
auto readSlotTable(const Node &node, Read read)
{
    const auto slotOf = [](const QString &key, const QString &path) {
        const QByteArray digits = key.toLatin1();
        int slot = 0;
        // from_chars takes no leading space or plus sign and reports overflow. Comparing end with
        // the end of the text refuses trailing characters, such as the x in "12x".
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), slot);
        if (key.isEmpty() || error != std::errc() || end != digits.data() + digits.size() ||
            QString::number(slot) != key)
            damaged(path, QStringLiteral("not a slot number"));
        return slot;
    };
    return readKeyedTable<int>(node, slotOf, read);
}

template <typename Read>
auto readTextTable(const Node &node, Read read)
{
    return readKeyedTable<QString>(node, [](const QString &key, const QString &) { return key; }, read);
}

// Before a record goes to its JSON coder: the JSON form has no dates or data,
// and its coders narrow numbers to float without a range check.
void checkJsonCompatible(const PropertyList &value, const QString &path)
{
    // Walks the whole record before any conversion. The path is handed down unchanged, so a
    // problem deep inside is reported at the record and not at the inner key.
    switch (value.kind()) {
    case PropertyList::Kind::dictionary:
        for (const PropertyList::Entry &entry : *value.asDictionary())
            checkJsonCompatible(entry.value, path);
        return;
    case PropertyList::Kind::array:
        for (const PropertyList &element : *value.asArray())
            checkJsonCompatible(element, path);
        return;
    case PropertyList::Kind::real:
        if (!fitsFloat(*value.asReal()))
            damaged(path, QStringLiteral("number out of range"));
        return;
    case PropertyList::Kind::date:
    case PropertyList::Kind::data:
        damaged(path, QStringLiteral("unexpected value"));
    // These need no range test: a 64-bit integer is at most about 9.2e18, well within what a float
    // can hold. The call above never returns, so dates and data do not fall through to here.
    case PropertyList::Kind::string:
    case PropertyList::Kind::integer:
    case PropertyList::Kind::boolean:
        return;
    }
}

// Reads a record through the fromJson function of its type, given as a plain function pointer. The
// word in what completes the message, as in "not a readable camera". A failed conversion to JSON
// and a refusal by the decoder are reported alike.
template <typename T>
T readViaJson(const Node &node, std::optional<T> (*decode)(const QJsonObject &), const char *what)
{
    if (node.value.kind() != PropertyList::Kind::dictionary)
        damaged(node.path, QStringLiteral("expected a dictionary"));
    // Has to run before the decoder, which would narrow a number such as 1e39 to float without
    // looking.
    checkJsonCompatible(node.value, node.path);
    const std::optional<QJsonValue> json = node.value.toJson();
    std::optional<T> decoded = json ? decode(json->toObject()) : std::nullopt;
    if (!decoded)
        damaged(node.path, QStringLiteral("not a readable ") + QLatin1String(what));
    return std::move(*decoded);
}

StackKey readStackKey(const Node &node)
{
    const Fields fields(node);
    return {readText(fields.required("study")), readText(fields.required("stack"))};
}

PaneGridPreset readGridPreset(const Node &node)
{
    const Fields fields(node);
    // Whole numbers in the file, whatever the JSON coder would accept.
    readInteger(fields.required("rows"));
    // The two results are dropped: these calls only check the kind, and the decoder below reads
    // the values again from the same node.
    readInteger(fields.required("columns"));
    return readViaJson(node, &PaneGridPreset::fromJson, "grid preset");
}

ExportStack readExportStack(const Node &node)
{
    const Fields fields(node);
    // Values in braces are evaluated from left to right and fill the members in order, so this
    // sequence has to follow the declaration of ExportStack.
    return {readVec3(fields.required("axis")), readFloat(fields.required("first")),
            readFloat(fields.required("pitch")), readInteger(fields.required("count")),
            readList(fields.required("nativeLevels"), readFloat)};
}

ExportSliceRange readSliceRange(const Node &node)
{
    const PropertyList::Array *array = node.value.asArray();
    if (!array || array->size() != 2)
        damaged(node.path, QStringLiteral("expected 2 whole numbers"));
    const ExportSliceRange range{readInteger(node.element(0, (*array)[0])), readInteger(node.element(1, (*array)[1]))};
    // Equal bounds are fine: [5, 5] is accepted, [5, 4] is not.
    if (range.lower > range.upper)
        damaged(node.path, QStringLiteral("inverted range"));
    return range;
}

QRectF readCrop(const Node &node)
{
    const PropertyList::Array *array = node.value.asArray();
    if (!array || array->size() != 2)
        damaged(node.path, QStringLiteral("expected an origin and a size"));
    // Origin first, then size, as crop writes them. Each inner list must hold exactly two numbers.
    const std::vector<double> origin = readNumbers(node.element(0, (*array)[0]), 2);
    const std::vector<double> extent = readNumbers(node.element(1, (*array)[1]), 2);
    return {origin[0], origin[1], extent[0], extent[1]};
}

// Mirrors the toPropertyList overload for a batch plan. restoredWidth is the one key that may be
// missing; without one of the others the plan, and with it the session, is refused.
BatchPlan::Saved readBatch(const Node &node)
{
    const Fields f(node);
    BatchPlan::Saved plan;
    plan.target = readRaw<Pane>(f.required("target"));
    plan.format = readRaw<BatchFormat>(f.required("format"));
    plan.overlays = readBool(f.required("overlays"));
    plan.thickness = readFloat(f.required("thickness"));
    plan.startAngle = readFloat(f.required("startAngle"));
    plan.rotationStep = readInteger(f.required("rotationStep"));
    // The template argument must be written out, since a function template passed as an argument
    // cannot fall back on its default type.
    plan.slices = readPaneTable(f.required("slices"), readInteger<std::int64_t>);
    plan.ranges = readPaneTable(f.required("ranges"), readSliceRange);
    plan.stacks = readPaneTable(f.required("stacks"), readExportStack);
    plan.corners = readList(f.required("corners"), readVec3);
    plan.projectionCorners = readList(f.required("projectionCorners"), readVec3);
    plan.center = readVec3(f.required("center"));
    plan.projectionCenter = readVec3(f.required("projectionCenter"));
    plan.bases = readPaneTable(f.required("bases"),
                               [](const Node &n) { return readViaJson(n, &Camera::fromJson, "camera"); });
    plan.previewSizes = readPaneTable(f.required("previewSizes"), readSize);
    plan.flips = readPaneTable(f.required("flips"), readVec2);
    plan.pan = readPaneTable(f.required("pan"), readVec2);
    plan.roll = readPaneTable(f.required("roll"), readFloat);
    plan.zoom = readPaneTable(f.required("zoom"), readFloat);
    plan.crops = readPaneTable(f.required("crops"), readCrop);
    // Read with readNumber because it is written as a double, with no float in between.
    plan.restoredWidth = readOptional(f.optional("restoredWidth"), readNumber);
    plan.namePattern = readText(f.required("namePattern"));
    plan.sourceName = readText(f.required("sourceName"));
    plan.modalityName = readText(f.required("modalityName"));
    return plan;
}

// Mirrors the toPropertyList overload for a view. Only singlePane, maximizedPane, scanOffset and
// batchSourceRole may be absent. A new key read with required would make files written before it
// count as damaged, so such a key needs optional and a default.
ViewState readViewState(const Node &node)
{
    const Fields f(node);
    ViewState v;
    v.preset = readGridPreset(f.required("preset"));
    v.gridLayout = readRaw<GridLayout>(f.required("gridLayout"));
    v.paneOrder = readList(f.required("paneOrder"), readInt);
    v.singlePane = readOptional(f.optional("singlePane"), readRaw<Pane>);
    v.maximizedPane = readOptional(f.optional("maximizedPane"), readRaw<Pane>);
    v.focusedPane = readRaw<Pane>(f.required("focusedPane"));
    v.clinicalPlane = readRaw<Pane>(f.required("clinicalPlane"));
    v.orthogonalRows = readBool(f.required("orthogonalRows"));
    v.comparing = readBool(f.required("comparing"));
    v.oblique = readBool(f.required("oblique"));
    v.viewportTextVisible = readBool(f.required("viewportTextVisible"));
    v.referenceLines = readBool(f.required("referenceLines"));
    v.synchronized = readBool(f.required("synchronized"));
    // readList yields a vector, so the texts are copied over into the QStringList that the view
    // holds.
    const std::vector<QString> sources = readList(f.required("rowSources"), readText);
    v.rowSources = QStringList(sources.begin(), sources.end());
    v.scanScale = readFloat(f.required("scanScale"));
    v.scanAlignment = readText(f.required("scanAlignment"));
    v.scanOffset = readOptional(f.optional("scanOffset"), readFloat);
    v.markedPanes = readSet(f.required("markedPanes"), readInt);
    v.linkedSelection = readSet(f.required("linkedSelection"), readInt);
    v.paneLocations = readPaneTable(f.required("paneLocations"), readVec3);
    v.sliceLocation = readVec3(f.required("sliceLocation"));
    // Panes serve here both as keys and as values, each checked by readRaw.
    v.mprPlanes = readPaneTable(f.required("mprPlanes"), readRaw<Pane>);
    v.zoom = readPaneTable(f.required("zoom"), readFloat);
    v.paneRoll = readPaneTable(f.required("paneRoll"), readFloat);
    v.projectionAngles = readPaneTable(f.required("projectionAngles"), readFloat);
    v.pan = readPaneTable(f.required("pan"), readVec2);
    v.paneFlips = readPaneTable(f.required("paneFlips"), readVec2);
    v.projectionOverrides = readPaneTable(f.required("projectionOverrides"), readBool);
    v.projectionPlaying = readPaneTable(f.required("projectionPlaying"), readBool);
    v.slabs = readPaneTable(f.required("slabs"),
                            [](const Node &n) { return readViaJson(n, &SlabSettings::fromJson, "slab"); });
    v.threshold = readFloat(f.required("threshold"));
    v.alpha = readFloat(f.required("alpha"));
    v.yaw = readFloat(f.required("yaw"));
    v.tilt = readFloat(f.required("tilt"));
    v.angle = readFloat(f.required("angle"));
    v.nativeWindowLimit = readFloat(f.required("nativeWindowLimit"));
    v.clearedFusion = readSet(f.required("clearedFusion"), readRaw<Pane>);
    v.addedFusion = readSet(f.required("addedFusion"), readRaw<Pane>);
    v.savedBalances = readPaneTable(f.required("savedBalances"), readFloat);
    v.windows = readPaneTable(f.required("windows"), [](const Node &n) {
        return readViaJson(n, &PaneIntensity::fromJson, "window");
    });
    v.lastAnatomyPane = readRaw<Pane>(f.required("lastAnatomyPane"));
    v.lastEmissionPane = readRaw<Pane>(f.required("lastEmissionPane"));
    v.fusedWindowTarget = readRaw<WindowTarget>(f.required("fusedWindowTarget"));
    // A single record rather than a table by pane: the choice for the whole view is decoded in one
    // piece.
    v.palettes = readViaJson(f.required("palettes"), &PanePalettes::fromJson, "palette choice");
    v.rotating = readBool(f.required("rotating"));
    v.batchSourceRole = readOptional(f.optional("batchSourceRole"), readRaw<Pane>);
    v.tool = readRaw<DrawTool>(f.required("tool"));
    return v;
}

// The panes of the largest offered grid.
std::int64_t largestGrid()
{
    // Starting from zero, an empty list of presets would leave room for no assigned pane at all.
    std::int64_t largest = 0;
    for (const PaneGridPreset &offered : PaneGridPreset::all())
        largest = std::max(largest, offered.paneCount());
    return largest;
}

// The program never assigns a slot beyond its largest offered grid (panes of
// a larger grid stay assigned when a smaller one is chosen, so the saved
// preset alone does not bound them; a preset it cannot show is ignored as
// the restore applies the view). A file that does was not written by it, and
// restoring thousands of panes would hold the window for seconds.
void checkSlots(const SavedPane &pane, const QString &path)
{
    // Both the number of slots and each slot's own number are bounded. If the largest grid had 12
    // panes, slot 11 would be the last one accepted, and a single pane in slot 12 would be refused
    // though the count is small.
    const std::int64_t largest = largestGrid();
    if (std::int64_t(pane.assigned.size()) > largest)
        damaged(path + QStringLiteral(".assigned"), QStringLiteral("more slots than a grid holds"));
    for (const auto &[slot, child] : pane.assigned)
        if (slot >= largest)
            damaged(path + QStringLiteral(".assigned.") + QString::number(slot), QStringLiteral("slot beyond the grid"));
}

// Counts the pane itself and everything below it, through assigned panes and tabs alike. A root
// with two assigned panes and one tab that holds one more gives 1 + 2 + (1 + 1) = 5.
std::size_t paneCount(const SavedPane &pane)
{
    std::size_t count = 1;
    for (const auto &[slot, child] : pane.assigned)
        count += paneCount(child);
    for (const auto &[name, child] : pane.tabs)
        count += paneCount(child);
    return count;
}

// A window holds its main workspace and at most three tabs, each with a grid
// of assigned panes: more than that, nested however, was not saved here.
void checkPaneTotal(const SavedPane &root)
{
    // The main workspace and three tabs make four, each counted with a full grid: for a largest
    // grid of 12 panes that is 4 × (1 + 12) = 52. The limit on depth alone would not do, as each
    // level can multiply the number of panes.
    const std::size_t most = 4 * (1 + std::size_t(largestGrid()));
    if (paneCount(root) > most)
        damaged(QStringLiteral("root"), QStringLiteral("more panes than a window holds"));
}

SavedPane readSavedPane(const Node &node, int depth)
{
    // Tested before anything of this pane is read, so the recursion stops at a fixed depth however
    // far the file nests. The root counts as depth 1.
    if (depth > maxPaneDepth)
        damaged(node.path, QStringLiteral("panes nested too deeply"));
    const Fields f(node);
    // Assigned panes and tabs both go through this reader, so either kind of nesting uses up one
    // level.
    const auto child = [depth](const Node &n) { return readSavedPane(n, depth + 1); };
    SavedPane p;
    p.view = readViewState(f.required("view"));
    p.anatomy = readOptional(f.optional("anatomy"), readStackKey);
    p.nuclear = readOptional(f.optional("nuclear"), readStackKey);
    p.fusionCandidate = readOptional(f.optional("fusionCandidate"), readStackKey);
    p.marLink = readOptional(f.optional("marLink"), readStackKey);
    p.reference = readOptional(f.optional("reference"), readText);
    p.planar = readOptional(f.optional("planar"), readText);
    // Narrowed to int, so a value outside its range is refused rather than wrapped around.
    p.frame = readInt(f.required("frame"));
    p.rotation = readQuaternion(f.required("rotation"));
    p.rotations = readPaneTable(f.required("rotations"), readQuaternion);
    p.offsets = readPaneTable(f.required("offsets"), readQuaternion);
    p.cursor = readOptional(f.optional("cursor"), [](const Node &n) {
        return readViaJson(n, &PatientCursor::fromJson, "cursor");
    });
    p.marks = readList(f.required("marks"), readUuid);
    p.selected = readList(f.required("selected"), readUuid);
    p.inspected = readOptional(f.optional("inspected"), readUuid);
    p.active = readOptional(f.optional("active"), readInt);
    p.maximized = readOptional(f.optional("maximized"), readInt);
    p.assigned = readSlotTable(f.required("assigned"), child);
    // Follows directly on the reading of the slots and covers this level only; the nested panes
    // have run the same check in their own calls.
    checkSlots(p, node.path);
    // Tab names are taken as they stand, with no list of known names to check against. activeTab
    // below is likewise plain text and is not compared with these keys.
    p.tabs = readTextTable(f.required("tabs"), child);
    p.activeTab = readText(f.required("activeTab"));
    p.batch = readOptional(f.optional("batch"), readBatch);
    return p;
}

Session::MetalDisplay readMetalDisplay(const Node &node)
{
    const Fields f(node);
    // Filled in member order from the keys stack, enabled and strength, the same three that
    // Session::toPropertyList writes for each entry.
    return {readStackKey(f.required("stack")), readBool(f.required("enabled")), readText(f.required("strength"))};
}

} // namespace

// --- Writing the records ----------------------------------------------------------

PropertyList toPropertyList(const ViewState &v)
{
    PropertyList r;
    const auto put = [&r](const char *key, PropertyList value) { r.insert(QString::fromLatin1(key), std::move(value)); };
    put("preset", gridPreset(v.preset));
    put("gridLayout", raw(v.gridLayout));
    put("paneOrder", integers(v.paneOrder));
    // The template is named with its argument because insertOptional takes the encoder as a value
    // and could not deduce it.
    insertOptional(r, "singlePane", v.singlePane, raw<Pane>);
    insertOptional(r, "maximizedPane", v.maximizedPane, raw<Pane>);
    put("focusedPane", raw(v.focusedPane));
    put("clinicalPlane", raw(v.clinicalPlane));
    put("orthogonalRows", PropertyList::boolean(v.orthogonalRows));
    put("comparing", PropertyList::boolean(v.comparing));
    put("oblique", PropertyList::boolean(v.oblique));
    put("viewportTextVisible", PropertyList::boolean(v.viewportTextVisible));
    put("referenceLines", PropertyList::boolean(v.referenceLines));
    put("synchronized", PropertyList::boolean(v.synchronized));
    put("rowSources", list(v.rowSources, text));
    put("scanScale", real(v.scanScale));
    put("scanAlignment", text(v.scanAlignment));
    insertOptional(r, "scanOffset", v.scanOffset, real);
    put("markedPanes", integers(v.markedPanes));
    put("linkedSelection", integers(v.linkedSelection));
    put("paneLocations", paneTable(v.paneLocations, vec3));
    put("sliceLocation", vec3(v.sliceLocation));
    put("mprPlanes", paneTable(v.mprPlanes, raw<Pane>));
    put("zoom", paneTable(v.zoom, real));
    put("paneRoll", paneTable(v.paneRoll, real));
    put("projectionAngles", paneTable(v.projectionAngles, real));
    put("pan", paneTable(v.pan, vec2));
    put("paneFlips", paneTable(v.paneFlips, vec2));
    put("projectionOverrides", paneTable(v.projectionOverrides, PropertyList::boolean));
    put("projectionPlaying", paneTable(v.projectionPlaying, PropertyList::boolean));
    // Slabs, windows and the palettes have JSON coders of their own, so their fields are not
    // listed here and follow whatever those coders write.
    put("slabs", paneTable(v.slabs, [](const SlabSettings &slab) { return viaJson(slab.toJson()); }));
    put("threshold", real(v.threshold));
    put("alpha", real(v.alpha));
    put("yaw", real(v.yaw));
    put("tilt", real(v.tilt));
    put("angle", real(v.angle));
    put("nativeWindowLimit", real(v.nativeWindowLimit));
    put("clearedFusion", list(v.clearedFusion, raw<Pane>));
    put("addedFusion", list(v.addedFusion, raw<Pane>));
    put("savedBalances", paneTable(v.savedBalances, real));
    put("windows", paneTable(v.windows, [](const PaneIntensity &window) { return viaJson(window.toJson()); }));
    put("lastAnatomyPane", raw(v.lastAnatomyPane));
    put("lastEmissionPane", raw(v.lastEmissionPane));
    put("fusedWindowTarget", raw(v.fusedWindowTarget));
    put("palettes", viaJson(v.palettes.toJson()));
    put("rotating", PropertyList::boolean(v.rotating));
    insertOptional(r, "batchSourceRole", v.batchSourceRole, raw<Pane>);
    put("tool", raw(v.tool));
    return r;
}

// The counterpart of readBatch. Lengths, angles and positions go out through real and vec3, so
// they are stored as doubles but carry only the precision of a float.
PropertyList toPropertyList(const BatchPlan::Saved &plan)
{
    PropertyList r;
    const auto put = [&r](const char *key, PropertyList value) { r.insert(QString::fromLatin1(key), std::move(value)); };
    put("target", raw(plan.target));
    put("format", raw(plan.format));
    put("overlays", PropertyList::boolean(plan.overlays));
    put("thickness", real(plan.thickness));
    put("startAngle", real(plan.startAngle));
    put("rotationStep", PropertyList::integer(plan.rotationStep));
    put("slices", paneTable(plan.slices, PropertyList::integer));
    // A range is a bare pair, lower bound first: slices 3 to 9 become [3, 9]. readSliceRange
    // refuses the pair when the order is reversed.
    put("ranges", paneTable(plan.ranges, [](const ExportSliceRange &range) {
            return PropertyList::array({PropertyList::integer(range.lower), PropertyList::integer(range.upper)});
        }));
    put("stacks", paneTable(plan.stacks, exportStack));
    put("corners", list(plan.corners, vec3));
    put("projectionCorners", list(plan.projectionCorners, vec3));
    put("center", vec3(plan.center));
    put("projectionCenter", vec3(plan.projectionCenter));
    put("bases", paneTable(plan.bases, [](const Camera &camera) { return viaJson(camera.toJson()); }));
    put("previewSizes", paneTable(plan.previewSizes, size));
    put("flips", paneTable(plan.flips, vec2));
    put("pan", paneTable(plan.pan, vec2));
    put("roll", paneTable(plan.roll, real));
    put("zoom", paneTable(plan.zoom, real));
    put("crops", paneTable(plan.crops, crop));
    insertOptional(r, "restoredWidth", plan.restoredWidth, PropertyList::real);
    put("namePattern", text(plan.namePattern));
    put("sourceName", text(plan.sourceName));
    put("modalityName", text(plan.modalityName));
    return r;
}

// Calls itself for the assigned panes and the tabs, so the whole tree below a pane ends up inside
// its dictionary. The tree has to keep to the depth, slots and total that the reader allows, or
// the file will not open again.
PropertyList toPropertyList(const SavedPane &p)
{
    PropertyList r;
    const auto put = [&r](const char *key, PropertyList value) { r.insert(QString::fromLatin1(key), std::move(value)); };
    put("view", toPropertyList(p.view));
    insertOptional(r, "anatomy", p.anatomy, stackKey);
    insertOptional(r, "nuclear", p.nuclear, stackKey);
    insertOptional(r, "fusionCandidate", p.fusionCandidate, stackKey);
    insertOptional(r, "marLink", p.marLink, stackKey);
    insertOptional(r, "reference", p.reference, text);
    insertOptional(r, "planar", p.planar, text);
    put("frame", PropertyList::integer(p.frame));
    put("rotation", quaternion(p.rotation));
    put("rotations", paneTable(p.rotations, quaternion));
    put("offsets", paneTable(p.offsets, quaternion));
    insertOptional(r, "cursor", p.cursor, [](const PatientCursor &cursor) { return viaJson(cursor.toJson()); });
    put("marks", list(p.marks, uuid));
    put("selected", list(p.selected, uuid));
    insertOptional(r, "inspected", p.inspected, uuid);
    insertOptional(r, "active", p.active, [](int slot) { return PropertyList::integer(slot); });
    insertOptional(r, "maximized", p.maximized, [](int slot) { return PropertyList::integer(slot); });
    PropertyList assigned;
    // Slots become text because dictionary keys are text. QString::number gives the plain decimal
    // form, the only one that readSlotTable accepts.
    for (const auto &[slot, child] : p.assigned)
        assigned.insert(QString::number(slot), toPropertyList(child));
    put("assigned", std::move(assigned));
    PropertyList tabs;
    for (const auto &[name, child] : p.tabs)
        tabs.insert(name, toPropertyList(child));
    // Written even when there are no tabs, since the reader requires the key; the same holds for
    // assigned.
    put("tabs", std::move(tabs));
    put("activeTab", text(p.activeTab));
    // Wrapped in a lambda because toPropertyList is overloaded and its bare name would not tell
    // insertOptional which one to take.
    insertOptional(r, "batch", p.batch, [](const BatchPlan::Saved &plan) { return toPropertyList(plan); });
    return r;
}

PropertyList Session::toPropertyList() const
{
    PropertyList r;
    const auto put = [&r](const char *key, PropertyList value) { r.insert(QString::fromLatin1(key), std::move(value)); };
    // Stored as the session holds it. fromPropertyList reads it back without comparing it with
    // anything, so a caller that depends on the version has to look at it.
    put("version", PropertyList::integer(version));
    put("studies", list(studies, text));
    put("browserVisible", PropertyList::boolean(browserVisible));
    put("metal", list(metal, [](const MetalDisplay &entry) {
            return PropertyList::dictionary({{QStringLiteral("stack"), stackKey(entry.stack)},
                                             {QStringLiteral("enabled"), PropertyList::boolean(entry.enabled)},
                                             {QStringLiteral("strength"), text(entry.strength)}});
        }));
    // The namespace is needed: inside the class the member of the same name hides the free
    // overloads.
    put("root", savedworkspace::toPropertyList(root));
    return r;
}

QByteArray Session::toBinary() const
{
    return toPropertyList().toBinary();
}

Session Session::fromPropertyList(const PropertyList &value)
{
    // Fields would refuse this too, but with an empty path in the message; here the place is given
    // as "file".
    if (value.kind() != PropertyList::Kind::dictionary)
        damaged(QStringLiteral("file"), QStringLiteral("the top object is not a dictionary"));
    // A named variable because Fields keeps a reference to it. Its empty path makes the paths
    // below begin with the key itself.
    const Node top{value, QString()};
    const Fields f(top);
    Session session;
    session.version = readInteger(f.required("version"));
    const std::vector<QString> studies = readList(f.required("studies"), readText);
    session.studies = QStringList(studies.begin(), studies.end());
    session.browserVisible = readBool(f.required("browserVisible"));
    session.metal = readList(f.required("metal"), readMetalDisplay);
    session.root = readSavedPane(f.required("root"), 1);
    // Needs the complete tree, as the limit is on all panes together and no single level can tell.
    checkPaneTotal(session.root);
    return session;
}

Session Session::fromBinary(QByteArrayView bytes)
{
    // Bytes that do not parse are reported as damage like a wrong value, so callers have a single
    // kind of error to handle for both.
    const std::optional<PropertyList> value = PropertyList::fromBinary(bytes);
    if (!value)
        damaged(QStringLiteral("file"), QStringLiteral("not a readable binary property list"));
    // The readers copy what they keep, so the session does not refer to the parsed list, which
    // ends with this function.
    return fromPropertyList(*value);
}

} // namespace savedworkspace
