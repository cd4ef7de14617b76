#include "catalog/StudyRecord.h"

#include "dicom/Tags.h"
#include "catalog/DetectedStudyType.h"
#include "base/Finite.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextOrder.h"
#include "base/ImportError.h"
#include "dicom/ClinicalMetadata.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr double referenceEpochMSecs = 978307200000.0;

QString personNameForDisplay(QString name)
{
    return name.replace(u'^', u' ');
}

// YYYYMMDD as YYYY-MM-DD; the characters need not be digits. Counted in code
// points so that a character outside the Basic Multilingual Plane is never cut.
std::optional<QString> hyphenatedDate(const QString &text)
{
    const std::u32string chars = text.toStdU32String();
    if (chars.size() != 8)
        return std::nullopt;
    const auto part = [&](std::size_t from, std::size_t count) {
        return QString::fromStdU32String(chars.substr(from, count));
    };
    return part(0, 4) + u'-' + part(4, 2) + u'-' + part(6, 2);
}

int frameCountOrOne(const Dataset &dataset)
{
    try {
        return dataset.frameCount();
    } catch (const ImportError &) {
        return 1;
    }
}

} // namespace

double catalogueSeconds(const QDateTime &time)
{
    return (double(time.toMSecsSinceEpoch()) - referenceEpochMSecs) / 1000.0;
}

QDateTime catalogueDateTime(double seconds)
{
    const double msecs = seconds * 1000.0 + referenceEpochMSecs;
    // Beyond this QDateTime cannot represent the instant, and converting a
    // larger double to an integer is undefined.
    constexpr double limit = 9.0e15;
    if (!std::isfinite(msecs) || std::fabs(msecs) > limit)
        return {};
    return QDateTime::fromMSecsSinceEpoch(std::int64_t(std::llround(msecs)), Qt::UTC);
}

double catalogueSecondsNow()
{
    return catalogueSeconds(QDateTime::currentDateTimeUtc());
}

StudyRecord::StudyRecord(const QString &id, const QString &folder, const Dataset &dataset)
    : id(id), folder(folder)
{
    const ClinicalMetadata clinical(dataset, 0);
    patient = clinical.patient;
    age = clinical.age;
    patientID = clinical.id;
    sex = clinical.sex;
    date = hyphenatedDate(dataset.string(tags::studyDate)).value_or(clinical.date);
    title = dataset.string(tags::studyDescription);
    importedAt = catalogueSecondsNow();
}

QString StudyRecord::foldedModality(const QString &code)
{
    if (code == u"DX" || code == u"CR" || code == u"XR")
        return QStringLiteral("XR");
    return code;
}

void StudyRecord::add(const Dataset &dataset, const QString &file)
{
    modalities.insert(foldedModality(dataset.string(tags::modality)));
    files.insert(file);
    indexDataset(dataset, file);
}

void StudyRecord::indexDataset(const Dataset &dataset, const QString &file)
{
    const QString uid = dataset.string(tags::seriesInstanceUID);
    if (uid.isEmpty())
        return;
    classificationVersion = currentClassificationVersion;
    if (!series)
        series.emplace();

    auto entry = series->find(uid);
    if (entry == series->end()) {
        SeriesIndex fresh;
        fresh.id = uid;
        const QString description = dataset.string(tags::seriesDescription);
        fresh.name =
            description.isEmpty() ? QStringLiteral("Series ") + dataset.string(tags::seriesNumber) : description;
        fresh.modality = dataset.string(tags::modality);
        entry = series->insert(uid, fresh);
    }
    const QString sop = dataset.string(tags::sopInstanceUID);
    SeriesIndex::Instance instance;
    instance.file = file;
    instance.order = instanceOrder(dataset.string(tags::instanceNumber));
    instance.frames = frameCountOrOne(dataset);
    entry->images.insert(sop.isEmpty() ? file : sop, instance);
    entry->info.merge(AcquisitionInfo(dataset));

    detectedType = preferredStudyTypeLabel(detectedType, detectStudyType(dataset));
}

QStringList StudyRecord::modalityList() const
{
    QSet<QString> codes = modalities;
    if (metadataOverride && metadataOverride->modalities)
        codes = QSet<QString>(metadataOverride->modalities->cbegin(), metadataOverride->modalities->cend());
    if (codes.contains(QStringLiteral("CT")) && codes.contains(QStringLiteral("PT"))) {
        codes.remove(QStringLiteral("CT"));
        codes.remove(QStringLiteral("PT"));
        codes.insert(QStringLiteral("PTCT"));
    }
    QStringList list(codes.cbegin(), codes.cend());
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return plainLess(a, b); });
    return list;
}

QString StudyRecord::modalityText() const
{
    return modalityList().join(QStringLiteral(" / "));
}

std::int64_t StudyRecord::ageInDays() const
{
    if (age.isEmpty())
        return -1;
    // The unit is the last character, a whole code point.
    qsizetype unitLength = 1;
    if (age.size() >= 2 && age.back().isLowSurrogate() && age[age.size() - 2].isHighSurrogate())
        unitLength = 2;
    const QStringView unit = QStringView(age).right(unitLength);
    QStringView number = QStringView(age).left(age.size() - unitLength);

    bool negative = false;
    if (!number.isEmpty() && (number.front() == u'+' || number.front() == u'-')) {
        negative = number.front() == u'-';
        number = number.mid(1);
    }
    if (number.isEmpty())
        return -1;
    // Accumulated as a negative number so that the most negative value fits.
    std::int64_t value = 0;
    for (QChar c : number) {
        if (c < u'0' || c > u'9')
            return -1;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c.unicode() - u'0', &value))
            return -1;
    }
    if (!negative && __builtin_mul_overflow(value, -1, &value))
        return -1;

    std::int64_t multiplier = 1;
    if (unit == u"Y")
        multiplier = 365;
    else if (unit == u"M")
        multiplier = 30;
    else if (unit == u"W")
        multiplier = 7;
    std::int64_t days = 0;
    if (__builtin_mul_overflow(value, multiplier, &days))
        return -1;
    return days;
}

QString StudyRecord::studyType() const
{
    if (typeOverride)
        return *typeOverride;
    return detectedType.value_or(QString());
}

void StudyRecord::apply(const std::optional<StudyHeaderOverrides> &overrides)
{
    metadataOverride = overrides;
    if (!overrides)
        return;
    if (overrides->patient)
        patient = personNameForDisplay(*overrides->patient);
    if (overrides->age)
        age = *overrides->age;
    if (overrides->sex)
        sex = *overrides->sex;
    if (overrides->patientID)
        patientID = *overrides->patientID;
    if (overrides->date)
        date = *overrides->date;
}

// ---- JSON ---------------------------------------------------------------

namespace {

void writeOptional(JsonWriter &writer, std::string_view name, const std::optional<QString> &text)
{
    if (text)
        writer.member(name, *text);
}

// Sets have no order; writing them sorted keeps successive saves comparable.
void writeTextSet(JsonWriter &writer, std::string_view name, const QSet<QString> &set)
{
    QStringList sorted(set.cbegin(), set.cend());
    sorted.sort();
    writer.key(name);
    writer.beginArray();
    for (const QString &text : sorted)
        writer.value(text);
    writer.endArray();
}

QSet<QString> readTextSet(JsonReader &reader)
{
    QSet<QString> set;
    reader.beginArray();
    while (reader.nextElement())
        set.insert(reader.readString());
    return set;
}

template <typename T, typename ReadOne>
std::vector<T> readArray(JsonReader &reader, ReadOne readOne)
{
    std::vector<T> values;
    reader.beginArray();
    while (reader.nextElement())
        values.push_back(readOne(reader));
    return values;
}

const char *const unreadableCatalogue = "The study catalogue could not be read.";

} // namespace

void StudyRecord::write(JsonWriter &writer) const
{
    writer.beginObject();
    writer.member("id", id);
    writer.member("patient", patient);
    writer.member("age", age);
    writer.member("patientID", patientID);
    writer.member("date", date);
    writer.member("title", title);
    writer.member("folder", folder);
    writeTextSet(writer, "modalities", modalities);
    writeTextSet(writer, "files", files);
    writeOptional(writer, "mergedInto", mergedInto);
    if (sourceRecords) {
        writer.key("sourceRecords");
        writer.beginArray();
        for (const StudyRecord &source : *sourceRecords)
            source.write(writer);
        writer.endArray();
    }
    writeOptional(writer, "keyImageSeriesUID", keyImageSeriesUID);
    writeOptional(writer, "statusName", statusName);
    // JSON cannot carry NaN or infinity; such a colour is left out rather
    // than written as null, which would make the whole file unreadable.
    if (statusRGB && allFinite(*statusRGB)) {
        writer.key("statusRGB");
        writer.beginArray();
        for (double component : *statusRGB)
            writer.value(component);
        writer.endArray();
    }
    if (reports) {
        writer.key("reports");
        writer.beginArray();
        for (const StudyReport &report : *reports)
            report.write(writer);
        writer.endArray();
    }
    writeOptional(writer, "sex", sex);
    if (metadataOverride) {
        writer.key("metadataOverride");
        metadataOverride->write(writer);
    }
    writer.member("comment", comment);
    writeOptional(writer, "detectedType", detectedType);
    writeOptional(writer, "typeOverride", typeOverride);
    if (importedAt && std::isfinite(*importedAt)) {
        writer.key("importedAt");
        writer.value(*importedAt);
    }
    if (classificationVersion) {
        writer.key("classificationVersion");
        writer.value(*classificationVersion);
    }
    if (series) {
        writer.key("series");
        writer.beginObject();
        for (auto it = series->cbegin(); it != series->cend(); ++it) {
            writer.key(it.key());
            it.value().write(writer);
        }
        writer.endObject();
    }
    writer.endObject();
}

StudyRecord StudyRecord::read(JsonReader &reader)
{
    StudyRecord record;
    // One bit per required member.
    enum : unsigned {
        hasID = 1 << 0, hasPatient = 1 << 1, hasAge = 1 << 2, hasPatientID = 1 << 3, hasDate = 1 << 4,
        hasTitle = 1 << 5, hasFolder = 1 << 6, hasModalities = 1 << 7, hasFiles = 1 << 8,
        hasComment = 1 << 9, allRequired = (1 << 10) - 1
    };
    unsigned seen = 0;
    const auto requiredText = [&](QString &field, unsigned bit) {
        field = reader.readString();
        seen |= bit;
    };
    // A missing optional member and a null one both mean absent.
    const auto optionalText = [&](std::optional<QString> &field) {
        if (reader.skipNull())
            field.reset();
        else
            field = reader.readString();
    };

    reader.beginObject();
    while (reader.nextMember()) {
        const std::string_view name = reader.memberName();
        if (name == "id") {
            requiredText(record.id, hasID);
        } else if (name == "patient") {
            requiredText(record.patient, hasPatient);
        } else if (name == "age") {
            requiredText(record.age, hasAge);
        } else if (name == "patientID") {
            requiredText(record.patientID, hasPatientID);
        } else if (name == "date") {
            requiredText(record.date, hasDate);
        } else if (name == "title") {
            requiredText(record.title, hasTitle);
        } else if (name == "folder") {
            requiredText(record.folder, hasFolder);
        } else if (name == "comment") {
            requiredText(record.comment, hasComment);
        } else if (name == "modalities") {
            record.modalities = readTextSet(reader);
            seen |= hasModalities;
        } else if (name == "files") {
            record.files = readTextSet(reader);
            seen |= hasFiles;
        } else if (name == "mergedInto") {
            optionalText(record.mergedInto);
        } else if (name == "keyImageSeriesUID") {
            optionalText(record.keyImageSeriesUID);
        } else if (name == "statusName") {
            optionalText(record.statusName);
        } else if (name == "sex") {
            optionalText(record.sex);
        } else if (name == "detectedType") {
            optionalText(record.detectedType);
        } else if (name == "typeOverride") {
            optionalText(record.typeOverride);
        } else if (name == "sourceRecords") {
            if (reader.skipNull())
                record.sourceRecords.reset();
            else
                record.sourceRecords = readArray<StudyRecord>(reader, &StudyRecord::read);
        } else if (name == "statusRGB") {
            if (reader.skipNull())
                record.statusRGB.reset();
            else
                record.statusRGB = readArray<double>(reader, [](JsonReader &r) { return r.readDouble(); });
        } else if (name == "reports") {
            if (reader.skipNull())
                record.reports.reset();
            else
                record.reports = readArray<StudyReport>(reader, &StudyReport::read);
        } else if (name == "metadataOverride") {
            if (reader.skipNull())
                record.metadataOverride.reset();
            else
                record.metadataOverride = StudyHeaderOverrides::read(reader);
        } else if (name == "importedAt") {
            if (reader.skipNull())
                record.importedAt.reset();
            else
                record.importedAt = reader.readDouble();
        } else if (name == "classificationVersion") {
            if (reader.skipNull())
                record.classificationVersion.reset();
            else
                record.classificationVersion = reader.readInteger();
        } else if (name == "series") {
            if (reader.skipNull()) {
                record.series.reset();
                continue;
            }
            SeriesTable table;
            reader.beginObject();
            while (reader.nextMember()) {
                const QString key = reader.memberText();
                table.insert(table.cend(), key, SeriesIndex::read(reader, &record.files));
            }
            record.series = std::move(table);
        } else {
            reader.skipValue();
        }
    }
    if (seen != allRequired)
        JsonReader::fail();
    return record;
}

QByteArray StudyRecord::encodeCatalogue(const std::vector<StudyRecord> &records)
{
    JsonWriter writer;
    writer.beginArray();
    for (const StudyRecord &record : records)
        record.write(writer);
    writer.endArray();
    return writer.take();
}

std::vector<StudyRecord> StudyRecord::decodeCatalogue(QByteArrayView json)
{
    try {
        JsonReader reader(json);
        std::vector<StudyRecord> records = readArray<StudyRecord>(reader, &StudyRecord::read);
        reader.finish();
        return records;
    } catch (const JsonReader::Error &) {
        throw ImportError(QString::fromLatin1(unreadableCatalogue));
    }
}
