#include "catalog/StudyRecord.h"

#include "dicom/Tags.h"
#include "catalog/DetectedStudyType.h"
#include "base/Finite.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextPool.h"
#include "base/TextOrder.h"
#include "base/ImportError.h"
#include "dicom/CharacterSet.h"
#include "dicom/PatientAge.h"
#include "dicom/ClinicalMetadata.h"
#include "platform/HugePages.h"
#include "platform/ParallelWork.h"

#include <QThreadPool>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <vector>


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

CataloguedInstance::CataloguedInstance(const Dataset &dataset)
    : studyUID(dataset.string(tags::studyInstanceUID)), modality(dataset.string(tags::modality))
{
    // The record's fields as ClinicalMetadata reads them, the acquisition
    // day only where the study date cannot stand for it.
    const CharacterSet characterSet = CharacterSet::of(dataset);
    patient = clinicalText(tags::patientName, dataset, characterSet).replace(u'^', u' ');
    age = patientAge(dataset, clinicalText(tags::patientAge, dataset, characterSet));
    patientID = clinicalText(tags::patientID, dataset, characterSet);
    sex = clinicalText(tags::patientSex, dataset, characterSet);
    const std::optional<QString> studyDate = hyphenatedDate(dataset.string(tags::studyDate));
    date = studyDate ? *studyDate : ClinicalMetadata::acquisitionDate(dataset, 0);
    title = dataset.string(tags::studyDescription);

    seriesUID = dataset.string(tags::seriesInstanceUID);
    if (seriesUID.isEmpty())
        return;
    const QString description = dataset.string(tags::seriesDescription);
    seriesName = description.isEmpty() ? QStringLiteral("Series ") + dataset.string(tags::seriesNumber) : description;
    imageKey = dataset.string(tags::sopInstanceUID);
    order = instanceOrder(dataset.string(tags::instanceNumber));
    frames = frameCountOrOne(dataset);
    info = AcquisitionInfo(dataset);
    detectedType = detectStudyType(dataset);
}

StudyRecord::StudyRecord(const QString &id, const QString &folder, const Dataset &dataset)
    : StudyRecord(id, folder, CataloguedInstance(dataset))
{
}

StudyRecord::StudyRecord(const QString &id, const QString &folder, const CataloguedInstance &instance)
    : id(id), patient(instance.patient), age(instance.age), patientID(instance.patientID), date(instance.date),
      title(instance.title), folder(folder), sex(instance.sex)
{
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
    add(CataloguedInstance(dataset), file);
}

void StudyRecord::add(const CataloguedInstance &instance, const QString &file)
{
    modalities.insert(foldedModality(instance.modality));
    files.insert(file);
    indexInstance(instance, file);
}

void StudyRecord::indexDataset(const Dataset &dataset, const QString &file)
{
    indexInstance(CataloguedInstance(dataset), file);
}

void StudyRecord::indexInstance(const CataloguedInstance &instance, const QString &file)
{
    if (instance.seriesUID.isEmpty())
        return;
    classificationVersion = currentClassificationVersion;
    if (!series)
        series.emplace();

    auto entry = series->find(instance.seriesUID);
    if (entry == series->end()) {
        SeriesIndex fresh;
        fresh.id = instance.seriesUID;
        fresh.name = instance.seriesName;
        fresh.modality = instance.modality;
        entry = series->insert(instance.seriesUID, fresh);
    }
    entry->images.insert(instance.imageKey.isEmpty() ? file : instance.imageKey,
                         SeriesIndex::Instance{file, instance.order, instance.frames});
    entry->info.merge(instance.info);

    detectedType = preferredStudyTypeLabel(detectedType, instance.detectedType);
}

bool StudyRecord::onlyKeyImagesAre(const QString &code) const
{
    if (!keyImageSeriesUID || !series || !series->contains(*keyImageSeriesUID))
        return false;
    for (const SeriesIndex &entry : *series)
        if (entry.id != *keyImageSeriesUID && foldedModality(entry.modality) == code)
            return false;
    return foldedModality(series->value(*keyImageSeriesUID).modality) == code;
}

QStringList StudyRecord::modalityList() const
{
    QSet<QString> codes = modalities;
    if (metadataOverride && metadataOverride->modalities)
        codes = QSet<QString>(metadataOverride->modalities->cbegin(), metadataOverride->modalities->cend());
    // Key images are the workstation's captures of the study's own scans,
    // not a modality of the study.
    else
        for (const QString &code : QSet<QString>(codes))
            if (onlyKeyImagesAre(code))
                codes.remove(code);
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

// The texts are gathered first so that the set is made at its final size:
// growing it entry by entry rehashes it several times for a study's few
// hundred files. The list is the thread's own and keeps its capacity.
QSet<QString> readTextSet(JsonReader &reader, TextPool &pool)
{
    thread_local std::vector<QString> texts;
    texts.clear();
    reader.beginArray();
    while (reader.nextElement())
        texts.push_back(reader.readString(pool));
    QSet<QString> set;
    if (!texts.empty())
        set.reserve(qsizetype(texts.size()));
    for (QString &text : texts)
        set.insert(std::move(text));
    texts.clear();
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

StudyRecord StudyRecord::merged(const StudyRecord &disk, const StudyRecord &base, const StudyRecord &mine)
{
    if (base == mine)
        return disk;
    StudyRecord result = disk;
    const auto take = [&](auto... fields) {
        if (((base.*fields != mine.*fields) || ...))
            ((result.*fields = mine.*fields), ...);
    };
    // Every field but id, which keys the records being merged.
    take(&StudyRecord::patient);
    take(&StudyRecord::age);
    take(&StudyRecord::patientID);
    take(&StudyRecord::date);
    take(&StudyRecord::title);
    take(&StudyRecord::folder);
    take(&StudyRecord::modalities);
    take(&StudyRecord::files);
    take(&StudyRecord::mergedInto);
    take(&StudyRecord::sourceRecords);
    take(&StudyRecord::keyImageSeriesUID);
    take(&StudyRecord::statusName, &StudyRecord::statusRGB);
    take(&StudyRecord::reports);
    take(&StudyRecord::sex);
    take(&StudyRecord::comment);
    take(&StudyRecord::detectedType);
    take(&StudyRecord::typeOverride);
    take(&StudyRecord::importedAt);
    take(&StudyRecord::classificationVersion);
    take(&StudyRecord::series);
    // The corrections are merged field by field, and the fields they correct
    // are shown from the merged corrections: what the worklist shows and what
    // every export writes can never part.
    result.apply(StudyHeaderOverrides::merged(disk.metadataOverride, base.metadataOverride, mine.metadataOverride));
    if (result.metadataOverride && result.metadataOverride->comment)
        result.comment = *result.metadataOverride->comment;
    if (result.metadataOverride && result.metadataOverride->type)
        result.typeOverride = *result.metadataOverride->type;
    return result;
}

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
    TextPool pool;
    return read(reader, pool);
}

StudyRecord StudyRecord::read(JsonReader &reader, TextPool &pool)
{
    // The pool shares texts within one record: its file paths, which the
    // series index names again, and the few texts its series repeat.
    pool.clear();
    StudyRecord record;
    // One bit per required member.
    enum : unsigned {
        hasID = 1 << 0, hasPatient = 1 << 1, hasAge = 1 << 2, hasPatientID = 1 << 3, hasDate = 1 << 4,
        hasTitle = 1 << 5, hasFolder = 1 << 6, hasModalities = 1 << 7, hasFiles = 1 << 8,
        hasComment = 1 << 9, allRequired = (1 << 10) - 1
    };
    unsigned seen = 0;
    const auto requiredText = [&](QString &field, unsigned bit) {
        field = reader.readString(pool);
        seen |= bit;
    };
    // A missing optional member and a null one both mean absent.
    const auto optionalText = [&](std::optional<QString> &field) {
        if (reader.skipNull())
            field.reset();
        else
            field = reader.readString(pool);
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
            record.modalities = readTextSet(reader, pool);
            seen |= hasModalities;
        } else if (name == "files") {
            record.files = readTextSet(reader, pool);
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
                record.sourceRecords =
                    readArray<StudyRecord>(reader, [](JsonReader &r) { return StudyRecord::read(r); });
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
                const QString key = reader.memberText(pool);
                table.insert(table.cend(), key, SeriesIndex::read(reader, pool));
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

namespace {

// Records are coded in runs of about this many instance entries (some tens of
// kilobytes of text), enough to keep a thread busy between hand-overs.
constexpr std::int64_t entriesPerRun = 4096;
// Enough for an instance entry and its file path in most catalogues; a run
// that needs more grows its buffer.
constexpr std::size_t bytesPerEntry = 256;

std::int64_t entryCount(const StudyRecord &record)
{
    std::int64_t count = 1 + record.files.size();
    if (record.series)
        for (const SeriesIndex &series : *record.series)
            count += series.images.size();
    if (record.sourceRecords)
        for (const StudyRecord &source : *record.sourceRecords)
            count += entryCount(source);
    return count;
}

struct EncodedRun {
    std::size_t first = 0;
    std::size_t end = 0;
    std::int64_t entries = 0;
    QByteArray text; // "[" the records joined by commas "]"
    qsizetype offset = 0;
    bool outOfMemory = false;
};

// Consecutive records, about entriesPerRun entries each.
std::vector<EncodedRun> runsOf(const std::vector<StudyRecord> &records)
{
    std::vector<EncodedRun> runs;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (runs.empty() || runs.back().entries >= entriesPerRun)
            runs.push_back({i, i, 0, {}, 0, false});
        runs.back().entries += entryCount(records[i]);
        runs.back().end = i + 1;
    }
    return runs;
}

} // namespace

QByteArray StudyRecord::encodeCatalogue(const std::vector<StudyRecord> &records)
{
    return encodeCatalogue(records, QThreadPool::globalInstance());
}

QByteArray StudyRecord::encodeCatalogue(const std::vector<StudyRecord> &records, QThreadPool *pool)
{
    std::vector<EncodedRun> runs = runsOf(records);
    parallelForEach(pool, runs, [&records](EncodedRun &run) {
        try {
            // Written as an array so the writer puts the commas, then cut out.
            JsonWriter writer;
            writer.reserve(std::size_t(run.entries) * bytesPerEntry);
            writer.beginArray();
            for (std::size_t i = run.first; i < run.end; ++i)
                records[i].write(writer);
            writer.endArray();
            run.text = writer.take();
        } catch (const std::bad_alloc &) {
            run.outOfMemory = true;
        }
    });

    for (const EncodedRun &run : runs)
        if (run.outOfMemory)
            throw std::bad_alloc();

    // "[" run "," run … "]", each run copied into place by the thread that
    // made it, so the one large buffer is first touched in parallel too.
    qsizetype size = 2;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0)
            ++size;
        runs[i].offset = size - 1;
        size += runs[i].text.size() - 2;
    }
    QByteArray json(size, Qt::Uninitialized);
    char *out = json.data();
    // Written once, front to back.
    adviseHugePages(out, std::size_t(size));
    out[0] = '[';
    for (std::size_t i = 1; i < runs.size(); ++i)
        out[runs[i].offset - 1] = ',';
    out[size - 1] = ']';
    parallelForEach(pool, runs, [out](EncodedRun &run) {
        std::memcpy(out + run.offset, run.text.constData() + 1, std::size_t(run.text.size() - 2));
        run.text = QByteArray();
    });
    return json;
}

namespace {

// The end of the JSON value that starts at p (before end), found without
// checking it: the value is read strictly afterwards, so this only has to be
// right for text that is well-formed. Null when the text ends first.
const char *valueEnd(const char *p, const char *end)
{
    int depth = 0;
    while (p != end) {
        const char c = *p;
        if (c == '"') {
            // To the closing quote: one not preceded by an odd run of backslashes.
            const char *q = p + 1;
            while (true) {
                q = static_cast<const char *>(std::memchr(q, '"', std::size_t(end - q)));
                if (!q)
                    return nullptr;
                const char *b = q;
                while (b[-1] == '\\')
                    --b;
                if ((q - b) % 2 == 0)
                    break;
                ++q;
            }
            p = q + 1;
            if (depth == 0)
                return p;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth <= 0)
                return depth == 0 ? p + 1 : nullptr;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return p; // the end of a number or literal at the top
        }
        ++p;
    }
    return depth == 0 ? p : nullptr;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The elements of the top-level array, as spans of the text. Only the
// brackets, commas and white space between elements are checked here; each
// element is then read strictly on its own, which together checks the whole
// text as one strict read would.
std::vector<QByteArrayView> arrayElements(QByteArrayView json)
{
    const char *p = json.data();
    const char *end = p + json.size();
    const auto skipSpace = [&] {
        while (p != end && isSpace(*p))
            ++p;
    };
    std::vector<QByteArrayView> elements;
    skipSpace();
    if (p == end || *p != '[')
        JsonReader::fail();
    ++p;
    skipSpace();
    if (p != end && *p == ']') {
        ++p;
    } else {
        while (true) {
            skipSpace();
            const char *valueBegin = p;
            const char *valueFinish = valueEnd(p, end);
            if (!valueFinish || valueFinish == valueBegin)
                JsonReader::fail();
            elements.emplace_back(valueBegin, valueFinish - valueBegin);
            p = valueFinish;
            skipSpace();
            if (p == end)
                JsonReader::fail();
            if (*p == ']') {
                ++p;
                break;
            }
            if (*p != ',')
                JsonReader::fail();
            ++p;
        }
    }
    skipSpace();
    if (p != end)
        JsonReader::fail();
    return elements;
}

// The same split of a large text, found on the pool's threads. A first pass
// over each chunk of the text learns, for either state at its start (inside a
// string or not), the state and the change of nesting depth at its end; the
// true state at each chunk's start follows from the chunks before it. A
// second pass finds the commas at the depth of the top-level array. The
// pieces between the opening bracket, those commas and the closing bracket
// are then read strictly one by one, which checks the whole text as
// arrayElements does: if every piece is one well-formed value, the text is a
// well-formed array and these pieces are its elements.
struct ChunkScan {
    const char *begin = nullptr;
    const char *end = nullptr;
    // Indexed by whether the chunk starts inside a string.
    bool endsInString[2] = {false, false};
    std::int64_t depthChange[2] = {0, 0};
    bool startsInString = false;
    std::int64_t startDepth = 0;
    std::vector<const char *> commas; // at the top-level array's depth
};

// The state of a scan at one byte: inside a string or not, whether the byte
// before was an escaping backslash (inside a string), and the nesting depth.
struct ScanState {
    bool inString = false;
    bool escaped = false;
    std::int64_t depth = 0;
};

// Scans one byte; with commas, records a comma met at depth 1.
inline void scanByte(const char *p, ScanState &state, std::vector<const char *> *commas)
{
    const char c = *p;
    if (state.inString) {
        if (state.escaped)
            state.escaped = false;
        else if (c == '\\')
            state.escaped = true;
        else if (c == '"')
            state.inString = false;
        return;
    }
    if (c == '"')
        state.inString = true;
    else if (c == '{' || c == '[')
        ++state.depth;
    else if (c == '}' || c == ']')
        --state.depth;
    else if (c == ',' && commas && state.depth == 1)
        commas->push_back(p);
}

#ifdef __SSE2__
// Where the 64 bytes at p hold the characters the scan looks for, one bit
// per byte, the first byte lowest.
struct BlockMarks {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t opening = 0; // { and [
    std::uint64_t closing = 0; // } and ]
    std::uint64_t commas = 0;
};

inline std::uint64_t bitsOf(__m128i equal, int part)
{
    return std::uint64_t(std::uint32_t(_mm_movemask_epi8(equal))) << (16 * part);
}

inline void markPart(const char *p, int part, BlockMarks &marks)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * part));
    // "[" and "{" differ in the 0x20 bit only, as do "]" and "}", and no
    // other byte becomes one of them with that bit set.
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    marks.quotes |= bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), part);
    marks.backslashes |= bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')), part);
    marks.opening |= bitsOf(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')), part);
    marks.closing |= bitsOf(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')), part);
    marks.commas |= bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), part);
}

inline BlockMarks marksOf(const char *p)
{
    BlockMarks marks;
    markPart(p, 0, marks);
    markPart(p, 1, marks);
    markPart(p, 2, marks);
    markPart(p, 3, marks);
    return marks;
}

// Bit i set where an odd number of bits 0 … i of bits are set.
inline std::uint64_t prefixParity(std::uint64_t bits)
{
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// The number of bits set, without relying on a population-count instruction
// that the baseline instruction set lacks.
inline int bitCount(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return int((bits * 0x0101010101010101u) >> 56);
}

// Scans 64 bytes without a backslash, after no escaping backslash, as
// scanByte would one by one: there a quote always opens or closes a string.
inline void scanBlock(const char *p, const BlockMarks &marks, std::uint64_t quoteParity, ScanState &state,
                      std::vector<const char *> *commas)
{
    // Inside a string (or on its opening quote).
    const std::uint64_t inside = quoteParity ^ (state.inString ? ~std::uint64_t(0) : 0);
    state.inString = (inside >> 63) != 0;
    const std::uint64_t opening = marks.opening & ~inside;
    const std::uint64_t closing = marks.closing & ~inside;
    if (!commas) {
        state.depth += bitCount(opening) - bitCount(closing);
        return;
    }
    // In order, for the depth at each comma.
    for (std::uint64_t left = opening | closing | (marks.commas & ~inside); left; left &= left - 1) {
        const int at = std::countr_zero(left);
        const std::uint64_t bit = std::uint64_t(1) << at;
        if (opening & bit)
            ++state.depth;
        else if (closing & bit)
            --state.depth;
        else if (state.depth == 1)
            commas->push_back(p + at);
    }
}
#endif

// Scans [begin, end) from each of the given states at once. The byte before
// begin is never a backslash (the chunks are cut so), so an escape never
// spans two chunks. With commas (and one state), records the commas met at
// depth 1. Runs of 64 bytes without a backslash are scanned 64 at a time;
// escapes are rare in a catalogue.
void scanChunk(const char *begin, const char *end, std::span<ScanState> states, std::vector<const char *> *commas)
{
    const char *p = begin;
#ifdef __SSE2__
    for (; end - p >= 64; p += 64) {
        const BlockMarks marks = marksOf(p);
        const bool plain = marks.backslashes == 0
                           && std::none_of(states.begin(), states.end(), [](const ScanState &s) { return s.escaped; });
        if (!plain) {
            for (ScanState &state : states)
                for (const char *q = p; q != p + 64; ++q)
                    scanByte(q, state, commas);
            continue;
        }
        const std::uint64_t quoteParity = prefixParity(marks.quotes);
        for (ScanState &state : states)
            scanBlock(p, marks, quoteParity, state, commas);
    }
#endif
    for (ScanState &state : states)
        for (const char *q = p; q != end; ++q)
            scanByte(q, state, commas);
}

// The text cut into about count chunks, none starting right after a backslash.
std::vector<ChunkScan> chunksOf(QByteArrayView json, qsizetype count)
{
    const char *text = json.data();
    const char *textEnd = text + json.size();
    std::vector<ChunkScan> chunks;
    const char *from = text;
    for (qsizetype i = 1; i <= count && from != textEnd; ++i) {
        const char *to = i == count ? textEnd : text + json.size() / count * i;
        if (to < from)
            to = from;
        while (to != textEnd && to != text && to[-1] == '\\')
            ++to;
        if (to == from)
            continue;
        ChunkScan chunk;
        chunk.begin = from;
        chunk.end = to;
        chunks.push_back(std::move(chunk));
        from = to;
    }
    return chunks;
}

// The pieces of the text between its opening bracket, the commas found and
// its closing bracket; fails when the text is not "[" … "]" with white space
// around it or a piece is empty.
std::vector<QByteArrayView> piecesBetweenCommas(QByteArrayView json, const std::vector<ChunkScan> &chunks)
{
    const char *first = json.data();
    const char *last = first + json.size();
    while (first != last && isSpace(*first))
        ++first;
    while (last != first && isSpace(last[-1]))
        --last;
    if (last - first < 2 || *first != '[' || last[-1] != ']')
        JsonReader::fail();

    std::vector<QByteArrayView> elements;
    const char *elementBegin = first + 1;
    const auto add = [&](const char *elementEnd) {
        if (elementEnd <= elementBegin)
            JsonReader::fail();
        elements.emplace_back(elementBegin, elementEnd - elementBegin);
        elementBegin = elementEnd + 1;
    };
    for (const ChunkScan &chunk : chunks)
        for (const char *comma : chunk.commas)
            add(comma);
    const char *closing = last - 1;
    if (elements.empty()) {
        // "[ ]" has no element; anything else between the brackets is one.
        const char *p = elementBegin;
        while (p != closing && isSpace(*p))
            ++p;
        if (p == closing)
            return elements;
    }
    add(closing);
    return elements;
}

// The elements as arrayElements finds them, or an empty optional when the
// text is too small to be worth splitting on the pool.
std::optional<std::vector<QByteArrayView>> arrayElementsInParallel(QByteArrayView json, QThreadPool *pool)
{
    constexpr qsizetype smallestChunk = qsizetype(1) << 16;
    if (!pool)
        return std::nullopt;
    const auto threads = qsizetype(std::max(1, pool->maxThreadCount()) + 1);
    const qsizetype chunkCount = std::min(4 * threads, json.size() / smallestChunk);
    if (chunkCount < 2)
        return std::nullopt;

    std::vector<ChunkScan> chunks = chunksOf(json, chunkCount);
    parallelForEach(pool, chunks, [](ChunkScan &chunk) {
        // From outside a string and from inside one, in one pass.
        ScanState states[2];
        states[1].inString = true;
        scanChunk(chunk.begin, chunk.end, states, nullptr);
        for (int start = 0; start < 2; ++start) {
            chunk.endsInString[start] = states[start].inString;
            chunk.depthChange[start] = states[start].depth;
        }
    });
    bool inString = false;
    std::int64_t depth = 0;
    for (ChunkScan &chunk : chunks) {
        chunk.startsInString = inString;
        chunk.startDepth = depth;
        depth += chunk.depthChange[inString ? 1 : 0];
        inString = chunk.endsInString[inString ? 1 : 0];
    }
    if (inString || depth != 0)
        JsonReader::fail();
    parallelForEach(pool, chunks, [](ChunkScan &chunk) {
        ScanState state{chunk.startsInString, false, chunk.startDepth};
        scanChunk(chunk.begin, chunk.end, std::span(&state, 1), &chunk.commas);
    });
    return piecesBetweenCommas(json, chunks);
}

struct DecodedRun {
    std::size_t first = 0;
    std::size_t end = 0;
    std::vector<StudyRecord> records;
    bool failed = false;
    bool outOfMemory = false;
};

} // namespace

std::vector<StudyRecord> StudyRecord::decodeCatalogue(QByteArrayView json)
{
    return decodeCatalogue(json, QThreadPool::globalInstance());
}

std::vector<StudyRecord> StudyRecord::decodeCatalogue(QByteArrayView json, QThreadPool *pool)
{
    try {
        std::optional<std::vector<QByteArrayView>> split = arrayElementsInParallel(json, pool);
        const std::vector<QByteArrayView> elements = split ? std::move(*split) : arrayElements(json);
        // Runs of about 256 KiB of text each.
        constexpr qsizetype bytesPerRun = qsizetype(1) << 18;
        std::vector<DecodedRun> runs;
        qsizetype bytes = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (runs.empty() || bytes >= bytesPerRun) {
                runs.push_back({i, i, {}, false, false});
                bytes = 0;
            }
            bytes += elements[i].size();
            runs.back().end = i + 1;
        }
        parallelForEach(pool, runs, [&elements](DecodedRun &run) {
            // One pool per thread for all the runs it takes, so that its
            // table grows once rather than in every run; released after each
            // run, so that it holds nothing of this catalogue afterwards.
            thread_local TextPool texts;
            struct Release {
                TextPool &pool;
                ~Release() { pool.release(); }
            } release{texts};
            run.records.reserve(run.end - run.first);
            try {
                for (std::size_t i = run.first; i < run.end; ++i) {
                    // Inside the document's array: one level deeper there.
                    JsonReader reader(elements[i], 1);
                    run.records.push_back(StudyRecord::read(reader, texts));
                    reader.finish();
                }
            } catch (const JsonReader::Error &) {
                run.failed = true;
                run.records.clear();
            } catch (const std::bad_alloc &) {
                run.outOfMemory = true;
                run.records.clear();
            }
        });
        std::vector<StudyRecord> records;
        records.reserve(elements.size());
        for (const DecodedRun &run : runs)
            if (run.outOfMemory)
                throw std::bad_alloc();
        for (DecodedRun &run : runs) {
            if (run.failed)
                JsonReader::fail();
            std::move(run.records.begin(), run.records.end(), std::back_inserter(records));
        }
        return records;
    } catch (const JsonReader::Error &) {
        throw ImportError(QString::fromLatin1(unreadableCatalogue));
    }
}
