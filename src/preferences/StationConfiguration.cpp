/*
 * Turns the station's preferences into JSON and back, replaces numbers outside their ranges, and
 * derives folder URLs, the current accent, length texts and the statistics to show. Writing runs
 * encode after a check for finite numbers. Reading runs decode, which refuses a record with a
 * missing or malformed member, selectedAccentID alone being optional; decodeMerging then tries
 * again with the record laid over the defaults. Decoding looks at form only, and withinRanges is a
 * separate step for values. A new field has to be added to both encode and decode.
 */
#include "preferences/StationConfiguration.h"

#include "base/TextFormat.h"
#include "dicom/Tags.h"
#include "preferences/SettingRange.h"
#include "preferences/WorkstationStorage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

// --- encoding ---------------------------------------------------------------

QJsonArray rgbArray(const AccentRGB &rgb)
{
    return QJsonArray{rgb[0], rgb[1], rgb[2]};
}

// A std::set is walked in sorted order, so equal sets give equal arrays.
QJsonArray textArray(const std::set<QString> &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

bool isFinite(const AccentRGB &rgb)
{
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return std::isfinite(c); });
}

// JSON has no NaN or infinity, and Qt writes such a double as null, which the strict readers below
// refuse. Checking first keeps toJson from producing a record that fromJson could not read back. A
// new floating-point field belongs in this list too.
bool allFloatsFinite(const StationConfiguration &c)
{
    const double floats[] = {c.gap,    c.lineWidth, c.sensitivity,         c.suvMin,
                             c.suvMax, c.balance,   c.rotationSensitivity, c.cineStep};
    if (!std::all_of(std::begin(floats), std::end(floats), [](double v) { return std::isfinite(v); }))
        return false;
    if (!isFinite(c.customAccentRGB))
        return false;
    return std::all_of(c.savedAccents.begin(), c.savedAccents.end(),
                       [](const NamedAccent &a) { return isFinite(a.rgb); });
}

QJsonObject encode(const StationConfiguration &c)
{
    QJsonArray saved;
    for (const NamedAccent &accent : c.savedAccents)
        saved.append(QJsonObject{{"id", uuidText(accent.id)},
                                 {"name", accent.name},
                                 {"rgb", rgbArray(accent.rgb)}});
    QJsonObject grids;
    for (const auto &[group, label] : c.grids)
        grids.insert(group, label);

    QJsonObject o;
    o.insert("theme", c.theme);
    o.insert("startup", c.startup);
    o.insert("accent", rawValue(c.accent));
    o.insert("customAccentRGB", rgbArray(c.customAccentRGB));
    o.insert("savedAccents", saved);
    // No selection is written as an absent member, which readOptional reads back as no selection.
    if (c.selectedAccentID)
        o.insert("selectedAccentID", uuidText(*c.selectedAccentID));
    o.insert("security", c.security);
    o.insert("archives", c.archives);
    o.insert("corrected", c.corrected);
    o.insert("lengthUnit", c.lengthUnit);
    o.insert("doseUnit", c.doseUnit);
    o.insert("normalization", c.normalization);
    o.insert("fps", qint64(c.fps));
    o.insert("grids", grids);
    o.insert("hiddenOverlays", textArray(c.hiddenOverlays));
    o.insert("overlaySize", c.overlaySize);
    o.insert("gap", c.gap);
    o.insert("lineWidth", c.lineWidth);
    o.insert("natural", c.natural);
    o.insert("sensitivity", c.sensitivity);
    o.insert("right", c.right);
    o.insert("middle", c.middle);
    o.insert("button4", c.button4);
    o.insert("button5", c.button5);
    o.insert("databasePath", c.databasePath);
    o.insert("cleanup", c.cleanup);
    o.insert("importMode", c.importMode);
    o.insert("removable", c.removable);
    o.insert("exportPath", c.exportPath);
    o.insert("format", c.format);
    o.insert("burn", c.burn);
    o.insert("stripped", textArray(c.stripped));
    o.insert("hiddenMetrics", textArray(c.hiddenMetrics));
    o.insert("lut", c.lut);
    o.insert("suvMin", c.suvMin);
    o.insert("suvMax", c.suvMax);
    o.insert("favorites", textArray(c.favorites));
    o.insert("thinCT", c.thinCT);
    o.insert("ctStartup", c.ctStartup);
    o.insert("mrGrid", c.mrGrid);
    o.insert("mrContrast", c.mrContrast);
    o.insert("mrSync", c.mrSync);
    o.insert("adcColor", c.adcColor);
    o.insert("balance", c.balance);
    o.insert("quality", c.quality);
    o.insert("computeEngine", rawValue(c.computeEngine));
    o.insert("rotationSensitivity", c.rotationSensitivity);
    o.insert("cineStep", c.cineStep);
    return o;
}

// --- strict decoding ----------------------------------------------------------
// Each reader takes one value and fails on any other JSON form. A JSON null is
// a wrong form too: a required member must hold a value.

bool read(const QJsonValue &v, QString &out)
{
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool read(const QJsonValue &v, bool &out)
{
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool read(const QJsonValue &v, double &out)
{
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}

bool read(const QJsonValue &v, std::int64_t &out)
{
    if (!v.isDouble())
        return false;
    // toInteger falls back to its argument for fractions and for numbers out
    // of range; two different fallbacks tell those apart from a real value.
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    if (a != b)
        return false;
    out = a;
    return true;
}

// Components go straight into out, so a failure at the second or third leaves it partly changed.
// This is acceptable because decoding fills local objects that are dropped on failure.
bool read(const QJsonValue &v, AccentRGB &out)
{
    if (!v.isArray())
        return false;
    const QJsonArray array = v.toArray();
    if (array.size() != 3)
        return false;
    for (qsizetype i = 0; i < 3; ++i)
        if (!read(array.at(i), out[std::size_t(i)]))
            return false;
    return true;
}

// Gathers into a local set and moves it over at the end, so out is untouched when an element is
// not a string. Repeated texts collapse into one.
bool read(const QJsonValue &v, std::set<QString> &out)
{
    if (!v.isArray())
        return false;
    std::set<QString> texts;
    const QJsonArray array = v.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return false;
        texts.insert(element.toString());
    }
    out = std::move(texts);
    return true;
}

bool read(const QJsonValue &v, std::map<QString, QString> &out)
{
    if (!v.isObject())
        return false;
    std::map<QString, QString> map;
    const QJsonObject object = v.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
        map[it.key()] = it.value().toString();
    }
    out = std::move(map);
    return true;
}

// An unknown raw value counts as a failure like a wrong JSON form, so one unrecognised accent or
// engine name makes the whole decode fail.
template <typename E>
bool readRaw(const QJsonValue &v, E &out)
{
    if (!v.isString())
        return false;
    const auto value = fromRawValue<E>(v.toString());
    if (!value)
        return false;
    out = *value;
    return true;
}

bool read(const QJsonValue &v, WorkstationAccent &out)
{
    return readRaw(v, out);
}

bool read(const QJsonValue &v, ComputeEngine &out)
{
    return readRaw(v, out);
}

bool read(const QJsonValue &v, QUuid &out)
{
    if (!v.isString())
        return false;
    const auto uuid = parseUuid(v.toString());
    if (!uuid)
        return false;
    out = *uuid;
    return true;
}

// All three members are required. A saved accent without its id, name or colour fails, and with it
// the list that holds it.
bool read(const QJsonValue &v, NamedAccent &out)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    return read(o.value("id"), out.id) && read(o.value("name"), out.name)
        && read(o.value("rgb"), out.rgb);
}

bool read(const QJsonValue &v, std::vector<NamedAccent> &out)
{
    if (!v.isArray())
        return false;
    std::vector<NamedAccent> accents;
    const QJsonArray array = v.toArray();
    accents.reserve(std::size_t(array.size()));
    for (const QJsonValue &element : array) {
        NamedAccent accent;
        if (!read(element, accent))
            return false;
        accents.push_back(std::move(accent));
    }
    out = std::move(accents);
    return true;
}

// An absent member or a null means no selection; any other form must be a UUID.
bool readOptional(const QJsonObject &o, const char *key, std::optional<QUuid> &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    // Read into a local first, so that a malformed UUID fails without touching the earlier
    // selection.
    QUuid uuid;
    if (!read(v, uuid))
        return false;
    out = uuid;
    return true;
}

// The type of the field picks the read overload. An absent key yields an undefined value, which
// fails the form test of each overload, so a missing member and a malformed one end the same way.
// Overloads for Qt and standard types must be declared above this template, as argument-dependent
// lookup does not search this unnamed namespace.
template <typename T>
bool member(const QJsonObject &o, const char *key, T &out)
{
    return read(o.value(QLatin1String(key)), out);
}

// Stops at the first member that fails, leaving c half filled; fromJsonObject then discards it.
// The keys must match those of encode. A record stored before a member was added fails here, and
// decodeMerging supplies the new member from the defaults.
bool decode(const QJsonObject &o, StationConfiguration &c)
{
    return member(o, "theme", c.theme) && member(o, "startup", c.startup)
        && member(o, "accent", c.accent) && member(o, "customAccentRGB", c.customAccentRGB)
        && member(o, "savedAccents", c.savedAccents)
        && readOptional(o, "selectedAccentID", c.selectedAccentID)
        && member(o, "security", c.security) && member(o, "archives", c.archives)
        && member(o, "corrected", c.corrected) && member(o, "lengthUnit", c.lengthUnit)
        && member(o, "doseUnit", c.doseUnit) && member(o, "normalization", c.normalization)
        && member(o, "fps", c.fps) && member(o, "grids", c.grids)
        && member(o, "hiddenOverlays", c.hiddenOverlays)
        && member(o, "overlaySize", c.overlaySize) && member(o, "gap", c.gap)
        && member(o, "lineWidth", c.lineWidth) && member(o, "natural", c.natural)
        && member(o, "sensitivity", c.sensitivity) && member(o, "right", c.right)
        && member(o, "middle", c.middle) && member(o, "button4", c.button4)
        && member(o, "button5", c.button5) && member(o, "databasePath", c.databasePath)
        && member(o, "cleanup", c.cleanup) && member(o, "importMode", c.importMode)
        && member(o, "removable", c.removable) && member(o, "exportPath", c.exportPath)
        && member(o, "format", c.format) && member(o, "burn", c.burn)
        && member(o, "stripped", c.stripped) && member(o, "hiddenMetrics", c.hiddenMetrics)
        && member(o, "lut", c.lut) && member(o, "suvMin", c.suvMin)
        && member(o, "suvMax", c.suvMax) && member(o, "favorites", c.favorites)
        && member(o, "thinCT", c.thinCT) && member(o, "ctStartup", c.ctStartup)
        && member(o, "mrGrid", c.mrGrid) && member(o, "mrContrast", c.mrContrast)
        && member(o, "mrSync", c.mrSync) && member(o, "adcColor", c.adcColor)
        && member(o, "balance", c.balance) && member(o, "quality", c.quality)
        && member(o, "computeEngine", c.computeEngine)
        && member(o, "rotationSensitivity", c.rotationSensitivity)
        && member(o, "cineStep", c.cineStep);
}

// --- ranges ---------------------------------------------------------------------

struct RangedNumber {
    // A pointer to member lets one loop in withinRanges test and reset any of these fields by way
    // of c.*field.
    double StationConfiguration::*field;
    const char *name;
    SettingRange range;
};

// Only doubles with a range of their own stand here. The frame rate is an integer and the two SUV
// limits depend on each other, so withinRanges handles those apart.
const RangedNumber rangedNumbers[] = {
    {&StationConfiguration::gap, "gap", OfferedRange::gap},
    {&StationConfiguration::lineWidth, "lineWidth", OfferedRange::lineWidth},
    {&StationConfiguration::sensitivity, "sensitivity", OfferedRange::sensitivity},
    {&StationConfiguration::balance, "balance", OfferedRange::balance},
    {&StationConfiguration::rotationSensitivity, "rotationSensitivity", OfferedRange::rotationSensitivity},
    {&StationConfiguration::cineStep, "cineStep", OfferedRange::cineStep},
};

bool isColour(const AccentRGB &rgb)
{
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return OfferedRange::colourComponent.contains(c); });
}

// The SUV window: at least 0, and below a finite maximum.
void keepSUVWindow(StationConfiguration &c, const StationConfiguration &fallback, QStringList &reset)
{
    // The comparison is strict: a window from 5 to 5 has no width and is refused.
    if (c.suvMin >= 0 && std::isfinite(c.suvMin) && std::isfinite(c.suvMax) && c.suvMin < c.suvMax)
        return;
    // Both limits are reset even if only one is wrong. Keeping a minimum of 50 beside a smaller
    // default maximum, for instance, would leave the window upside down.
    c.suvMin = fallback.suvMin;
    c.suvMax = fallback.suvMax;
    reset << QStringLiteral("suvMin") << QStringLiteral("suvMax");
}

QUrl directoryURL(const QString &path)
{
    // Relative paths resolve against the working folder, as a file URL would.
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // cleanPath drops a trailing slash, so "/data/./db/" becomes "/data/db" and gets its slash
    // back here. Without it, resolving a relative URL against this one would replace "db" instead
    // of going into it. The root "/" keeps its slash and must not get a second.
    if (!absolute.endsWith(u'/'))
        absolute += u'/';
    return QUrl::fromLocalFile(absolute);
}

} // namespace

// Differs from a plain StationConfiguration only in the database folder, which is asked of
// WorkstationStorage at run time.
StationConfiguration StationConfiguration::defaults()
{
    StationConfiguration c;
    c.databasePath = WorkstationStorage::root();
    return c;
}

// Returns nothing when a number is not finite, so a caller must check the result before it
// replaces a stored record.
std::optional<QByteArray> StationConfiguration::toJson() const
{
    if (!allFloatsFinite(*this))
        return std::nullopt;
    return QJsonDocument(encode(*this)).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> StationConfiguration::toJsonObject() const
{
    if (!allFloatsFinite(*this))
        return std::nullopt;
    return encode(*this);
}

// Works on a copy and leaves this object as it is. The names of the replaced fields are appended
// to reset, which is not cleared first, so one list can collect the names from several calls.
StationConfiguration StationConfiguration::withinRanges(QStringList *reset) const
{
    // A plain object is enough here, as the database path, the one field that defaults() sets, is
    // never reset below.
    const StationConfiguration fallback;
    StationConfiguration c = *this;
    QStringList names;
    if (!OfferedRange::fps.contains(double(c.fps))) {
        c.fps = fallback.fps;
        names << QStringLiteral("fps");
    }
    for (const RangedNumber &number : rangedNumbers) {
        // contains is false for NaN, so NaN is replaced as well. A gap of 25 lies outside 0 to 20
        // and goes back to the default, while 20 itself is kept.
        if (number.range.contains(c.*number.field))
            continue;
        c.*number.field = fallback.*number.field;
        names << QString::fromLatin1(number.name);
    }
    keepSUVWindow(c, fallback, names);
    if (!isColour(c.customAccentRGB)) {
        c.customAccentRGB = fallback.customAccentRGB;
        names << QStringLiteral("customAccentRGB");
    }
    // A saved accent has no default to go back to, so one with a bad colour is removed and the
    // others stay. The name is listed once however many go. If the selected accent is among them,
    // selectedSavedAccent no longer finds it.
    if (std::erase_if(c.savedAccents, [](const NamedAccent &accent) { return !isColour(accent.rgb); }) > 0)
        names << QStringLiteral("savedAccents");
    if (reset)
        *reset << names;
    return c;
}

// Members with unknown keys are ignored, since decode asks only for the keys it knows. Values are
// not held to their ranges here.
std::optional<StationConfiguration> StationConfiguration::fromJsonObject(const QJsonObject &object)
{
    StationConfiguration c;
    if (!decode(object, c))
        return std::nullopt;
    return c;
}

std::optional<StationConfiguration> StationConfiguration::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A valid document whose top level is an array is refused here, though decodeMerging lets it
    // through as one without members.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJsonObject(document.object());
}

std::optional<StationConfiguration> StationConfiguration::decodeMerging(const QByteArray &stored)
{
    // A complete record is returned as read, so the merge below is reached only when something is
    // missing, malformed or not parsed.
    if (auto strict = fromJson(stored))
        return strict;

    // The defaults go through JSON so that both sides are objects with the same keys and can be
    // merged member by member.
    const auto defaultsJson = defaults().toJson();
    if (!defaultsJson)
        return std::nullopt;
    const QJsonDocument defaultsDocument = QJsonDocument::fromJson(*defaultsJson);
    QJsonObject merged = defaultsDocument.isObject() ? defaultsDocument.object() : QJsonObject();

    QJsonParseError error{};
    const QJsonDocument storedDocument = QJsonDocument::fromJson(stored, &error);
    if (error.error != QJsonParseError::NoError
        || !(storedDocument.isObject() || storedDocument.isArray()))
        return std::nullopt;
    // A top-level array carries no members: the defaults stay as they are.
    const QJsonObject storedObject = storedDocument.isObject() ? storedDocument.object()
                                                               : QJsonObject();
    // Top level only: nested values (grids, saved accents, sets) replace whole.
    for (auto it = storedObject.begin(); it != storedObject.end(); ++it)
        merged.insert(it.key(), it.value());
    return fromJsonObject(merged);
}

QUrl StationConfiguration::databaseURL() const
{
    return directoryURL(databasePath);
}

std::optional<QUrl> StationConfiguration::exportURL() const
{
    // An empty path means that no folder was chosen. Passed on, it would resolve to the working
    // folder.
    if (exportPath.isEmpty())
        return std::nullopt;
    return directoryURL(exportPath);
}

// --- accent -------------------------------------------------------------------

std::optional<NamedAccent> StationConfiguration::selectedSavedAccent() const
{
    // The selected id counts only while the accent is custom, so an id left over from an earlier
    // choice has no effect beside a built-in accent.
    if (accent != WorkstationAccent::custom || !selectedAccentID)
        return std::nullopt;
    for (const NamedAccent &saved : savedAccents)
        if (saved.id == *selectedAccentID)
            return saved;
    // The id may name an accent that is no longer in the list; accentName and accentRGB then fall
    // back as if nothing were selected.
    return std::nullopt;
}

QString StationConfiguration::accentName() const
{
    if (const auto saved = selectedSavedAccent())
        return saved->name;
    return rawValue(accent);
}

AccentRGB StationConfiguration::accentRGB() const
{
    if (const auto saved = selectedSavedAccent())
        return saved->rgb;
    // Reached for a built-in accent too: the colour comes either from the selected saved accent or
    // from customAccentRGB.
    return customAccentRGB;
}

// Names are compared trimmed and without regard to case, so a saved "Ward" also blocks " ward ".
// Built-in names are reserved because accentName returns both kinds as plain text, and a reader
// could not tell them apart.
bool StationConfiguration::canUseAccentName(const QString &proposed) const
{
    const QString name = proposed.trimmed();
    if (name.isEmpty())
        return false;
    const auto taken = [&name](const QString &other) {
        return QString::compare(name, other, Qt::CaseInsensitive) == 0;
    };
    for (const WorkstationAccent builtIn : allCases<WorkstationAccent>())
        if (taken(rawValue(builtIn)))
            return false;
    return std::none_of(savedAccents.begin(), savedAccents.end(),
                        [&taken](const NamedAccent &saved) { return taken(saved.name); });
}

void StationConfiguration::saveAccent(const QString &name)
{
    if (!canUseAccentName(name))
        return;
    // accentRGB must be read before the selection changes. Once selectedAccentID holds the new id,
    // the list does not contain it yet, and the call would return customAccentRGB instead of the
    // colour of the accent selected until now.
    NamedAccent saved{QUuid::createUuid(), name.trimmed(), accentRGB()};
    selectedAccentID = saved.id;
    accent = WorkstationAccent::custom;
    savedAccents.push_back(std::move(saved));
}

// --- display helpers ------------------------------------------------------------

QString StationConfiguration::formatLength(float millimetres, int decimals) const
{
    // With "cm", 25 millimetres become 2.5. Any other unit text leaves the number in millimetres
    // and is still appended as it stands.
    const double divisor = lengthUnit == u"cm" ? 10.0 : 1.0;
    const double value = double(millimetres) / divisor;
    // As printf: a negative precision means the default of six.
    const int places = decimals < 0 ? 6 : std::min(decimals, 100);
    // NaN and infinity have no decimal places to fix, so they take the other formatter.
    const QString number = std::isfinite(value) ? formatFixed(value, places)
                                                : formatDecimal(value);
    return number + u' ' + lengthUnit;
}

bool StationConfiguration::showsOverlay(const QString &item) const
{
    // The set holds what is hidden, so an item it does not know is shown.
    return !hiddenOverlays.contains(item);
}

namespace {

// Maps a row's label to the metric name used in the hiddenMetrics keys. Several labels can share
// one name, so that one setting governs them all. Labels are matched without regard to case; one
// that matches nothing is returned unchanged, which lets "MTV" or "Sum" serve as its own name.
QString metricName(const QString &label, const QString &modality, bool petSpect)
{
    const QString lower = label.toLower();
    if (lower == u"area" || lower == u"volume")
        return QStringLiteral("Area/Volume");
    if (lower == u"mean" || lower == u"mean hu")
        return modality == u"MR" ? QStringLiteral("Mean Signal")
             : petSpect          ? QStringLiteral("SUVmean")
                                 : QStringLiteral("Mean HU");
    if (lower == u"median" || lower == u"median hu")
        return QStringLiteral("Median HU");
    if (lower == u"min" || lower == u"max" || lower == u"min hu" || lower == u"max hu") {
        if (petSpect)
            return lower == u"max" ? QStringLiteral("SUVmax") : QStringLiteral("Min");
        return QStringLiteral("Min/Max HU");
    }
    if (lower == u"sd" || lower == u"sd hu")
        return modality == u"MR" ? QStringLiteral("SD Signal") : QStringLiteral("SD");
    return label;
}

} // namespace

std::vector<StatisticRow> StationConfiguration::displayMetrics(const std::vector<StatisticRow> &rows,
                                                               const QString &modality) const
{
    std::vector<StatisticRow> shown;
    const bool petSpect = modality == u"PT" || modality == u"NM";
    // PT and NM share one group, so a metric hidden for one is hidden for the other. For PT, a row
    // "Mean" becomes "SUVmean" and is looked up as "PET/SPECT.SUVmean"; for CT, "Max" is looked up
    // as "CT.Min/Max HU".
    const QString group = petSpect ? QStringLiteral("PET/SPECT") : modality;
    for (const StatisticRow &row : rows) {
        const QString metric = metricName(row.label, modality, petSpect);
        // MR shows only these three metrics whatever the settings say, so a "Median" row is
        // dropped before hiddenMetrics is asked.
        if (modality == u"MR" && metric != u"Mean Signal" && metric != u"SD Signal"
            && metric != u"Area/Volume")
            continue;
        if (hiddenMetrics.contains(group + u'.' + metric))
            continue;
        // The row keeps its own label; the metric name serves only for the lookup.
        shown.push_back(row);
    }
    return shown;
}

const std::vector<QString> &StationConfiguration::overlayItems()
{
    static const std::vector<QString> items{
        QStringLiteral("Hospital"),         QStringLiteral("Patient Name"),
        QStringLiteral("Patient ID"),       QStringLiteral("Age"),
        QStringLiteral("Sex"),              QStringLiteral("Acquisition Date"),
        QStringLiteral("Slice Thickness"),  QStringLiteral("Image Number"),
    };
    return items;
}

const std::vector<std::pair<QString, std::uint32_t>> &StationConfiguration::anonymizationTags()
{
    static const std::vector<std::pair<QString, std::uint32_t>> table{
        {QStringLiteral("Patient Name"), tags::patientName},
        {QStringLiteral("Patient ID"), tags::patientID},
        {QStringLiteral("Birth Date"), tags::patientBirthDate},
        {QStringLiteral("Institution Name"), tags::institutionName},
        {QStringLiteral("Accession Number"), tags::accessionNumber},
        {QStringLiteral("Referring Physician"), tags::referringPhysicianName},
        {QStringLiteral("Patient Age"), tags::patientAge},
        {QStringLiteral("Patient Sex"), tags::patientSex},
        {QStringLiteral("Study Description"), tags::studyDescription},
        {QStringLiteral("Series Description"), tags::seriesDescription},
    };
    return table;
}

std::optional<std::uint32_t> StationConfiguration::anonymizationTag(const QString &name)
{
    // The name must match exactly, including case. An unknown one gives nothing rather than a tag
    // of 0, so the caller can tell it apart.
    for (const auto &[field, tag] : anonymizationTags())
        if (field == name)
            return tag;
    return std::nullopt;
}

// Group and metric texts are the two halves of the keys that displayMetrics looks up. Renaming one
// here alone would part it from metricName and from keys already stored in hiddenMetrics.
const std::vector<MetricGroup> &StationConfiguration::metricGroups()
{
    static const std::vector<MetricGroup> groups{
        {QStringLiteral("PET/SPECT"),
         {QStringLiteral("SUVmax"), QStringLiteral("SUVmean"), QStringLiteral("SUVpeak"),
          QStringLiteral("MTV"), QStringLiteral("TLG")}},
        {QStringLiteral("CT"),
         {QStringLiteral("Area/Volume"), QStringLiteral("Mean HU"), QStringLiteral("Median HU"),
          QStringLiteral("SD"), QStringLiteral("Min/Max HU"), QStringLiteral("Sum")}},
        {QStringLiteral("MR"), {QStringLiteral("Mean Signal"), QStringLiteral("SD Signal")}},
    };
    return groups;
}
