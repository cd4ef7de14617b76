#include "volume/TracerFooter.h"

#include "base/TextFormat.h"
#include "volume/TracerAdministration.h"

namespace {

constexpr Tag modalityTag = makeTag(0x0008, 0x0060);
constexpr Tag acquisitionDateTime = makeTag(0x0008, 0x002A);
constexpr Tag acquisitionDate = makeTag(0x0008, 0x0022);
constexpr Tag acquisitionTime = makeTag(0x0008, 0x0032);
constexpr Tag timezoneOffset = makeTag(0x0008, 0x0201);
constexpr Tag radiopharmaceuticalInformation = makeTag(0x0054, 0x0016);
constexpr Tag radiopharmaceutical = makeTag(0x0018, 0x0031);
constexpr Tag radiopharmaceuticalCode = makeTag(0x0054, 0x0304);
constexpr Tag radionuclideCode = makeTag(0x0054, 0x0300);
constexpr Tag totalDose = makeTag(0x0018, 0x1074);
constexpr Tag startDateTime = makeTag(0x0018, 0x1078);
constexpr Tag startTime = makeTag(0x0018, 0x1072);
constexpr Tag codeMeaning = makeTag(0x0008, 0x0104);
constexpr Tag codeValue = makeTag(0x0008, 0x0100);

const QString separator = QStringLiteral("   \u00b7   ");

// The leading run of characters with a numeric value.
QString leadingDigits(const QString &text)
{
    qsizetype length = 0;
    while (length < text.size() && text[length].isNumber())
        ++length;
    return text.left(length);
}

} // namespace

namespace TracerFooter {

QString clock(const QString &time)
{
    const QString digits = leadingDigits(time).left(6);
    if (digits.size() < 2)
        return {};
    QStringList pairs;
    for (qsizetype i = 0; i < digits.size(); i += 2)
        pairs.append(digits.mid(i, 2));
    return pairs.join(u':');
}

std::optional<Instant> instant(const QString &day, const QString &time, const QString &zone)
{
    if (day.size() != 8 || time.size() < 4)
        return std::nullopt;
    const QString digits = leadingDigits(time);
    if (digits.size() != 4 && digits.size() != 6)
        return std::nullopt;
    const QString text = day + digits + (digits.size() == 4 ? QStringLiteral("00") : QString())
        + time.mid(digits.size());
    return dicomDateTime(text, zone);
}

QString codeText(Tag sequence, const Dataset &item)
{
    const auto found = item.items.find(sequence);
    if (found == item.items.end() || found->second.empty())
        return {};
    const Dataset &code = found->second.front();
    const QString meaning = code.string(codeMeaning);
    return meaning.isEmpty() ? code.string(codeValue) : meaning;
}

std::optional<QString> line(const Dataset &item, const Dataset &dataset, const QString &time,
                            const QString &day, const QString &zone)
{
    QStringList parts;
    QString pharmaceutical = item.string(radiopharmaceutical);
    if (pharmaceutical.isEmpty())
        pharmaceutical = codeText(radiopharmaceuticalCode, item);
    if (!pharmaceutical.isEmpty())
        parts.append(pharmaceutical);
    const QString nuclide = codeText(radionuclideCode, item);
    if (!nuclide.isEmpty())
        parts.append(nuclide);
    if (const auto dose = administeredDoseMBq(dataset, item))
        parts.append(QStringLiteral("Dose %1 MBq / %2 mCi").arg(formatFixed(*dose, 2), formatFixed(*dose / 37, 2)));

    const QString startStamp = item.string(startDateTime);
    const QString start = startStamp.isEmpty() ? item.string(startTime) : startStamp.mid(8);
    const QString injected = clock(start);
    if (!injected.isEmpty())
        parts.append(QStringLiteral("Injected ") + injected);
    const QString acquired = clock(time);
    if (!acquired.isEmpty())
        parts.append(QStringLiteral("Acquired ") + acquired);

    // Two times of day alone still give an interval: place both on one day.
    const QString acquisitionDay = day.isEmpty() && startStamp.isEmpty() ? QStringLiteral("20000101") : day;
    const auto acquisitionInstant = instant(acquisitionDay, time, zone);
    auto injectionInstant = instant(startStamp.isEmpty() ? acquisitionDay : startStamp.left(8), start, zone);
    if (injectionInstant && acquisitionInstant && startStamp.isEmpty() && *injectionInstant > *acquisitionInstant)
        *injectionInstant -= std::chrono::days(1);
    if (injectionInstant && acquisitionInstant && *injectionInstant <= *acquisitionInstant) {
        const double minutes = secondsBetween(*injectionInstant, *acquisitionInstant) / 60;
        parts.append(QStringLiteral("Uptake %1 min").arg(formatFixed(minutes, 1)));
    }

    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(separator);
}

QStringList lines(const Dataset &dataset, const QString &acquisition)
{
    const QString modality = dataset.string(modalityTag);
    if (modality != u"PT" && modality != u"NM")
        return {};
    const QString stamp = acquisition.isEmpty() ? dataset.string(acquisitionDateTime) : acquisition;
    const QString day = stamp.isEmpty() ? dataset.string(acquisitionDate) : stamp.left(8);
    const QString time = stamp.isEmpty() ? dataset.string(acquisitionTime) : stamp.mid(8);
    const QString zone = dataset.string(timezoneOffset);

    static const std::vector<Dataset> oneEmptyItem(1);
    const auto found = dataset.items.find(radiopharmaceuticalInformation);
    const auto &items = found == dataset.items.end() || found->second.empty() ? oneEmptyItem : found->second;
    QStringList result;
    for (const Dataset &item : items)
        if (const auto text = line(item, dataset, time, day, zone))
            result.append(*text);
    return result;
}

} // namespace TracerFooter
