/*
 * Derives every field of a record from its index alone, without randomness, so the same count
 * yields the same studies on every run. Ids nest: study 5 has series ending in .5.0 to .5.2, and
 * each holds one image whose id adds .1.
 */
#include "support/SyntheticStudies.h"

std::vector<StudyRecord> syntheticStudies(int count)
{
    static const char *const names[] = {"Smith", "Jones", "Müller", "Garcia", "Nguyen", "Okafor", "Rossi", "Kim"};
    std::vector<StudyRecord> records;
    // A negative count would otherwise convert to a huge size; it gives an empty list instead.
    records.reserve(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        StudyRecord record;
        record.id = QStringLiteral("1.2.826.0.1.%1").arg(i);
        record.patient = QStringLiteral("%1 %2").arg(QString::fromUtf8(names[i % 8])).arg(i);
        // 7919 and 100000 share no factor, so the first 100000 ids differ while looking scattered:
        // 1 gives 7919 and 13 gives 2947.
        record.patientID = QStringLiteral("ID%1").arg(i * 7919 % 100000);
        record.age = QStringLiteral("%1Y").arg(20 + i % 70, 3, 10, QLatin1Char('0'));
        // Days stop at 28, so they exist in every month; index 14 gives 2024-03-15.
        record.date = QStringLiteral("20%1-%2-%3")
                          .arg(10 + i % 15)
                          .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                          .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        record.title = i % 3 == 0 ? QStringLiteral("PET/CT whole body") : QStringLiteral("Bone scan");
        record.folder = QStringLiteral("/studies/%1").arg(i);
        record.modalities = {QStringLiteral("CT"), QStringLiteral("PT")};
        record.classificationVersion = StudyRecord::currentClassificationVersion;
        SeriesTable series;
        for (int s = 0; s < 3; ++s) {
            SeriesIndex entry;
            entry.id = record.id + QStringLiteral(".%1").arg(s);
            entry.name = QStringLiteral("Series %1").arg(s + 1);
            entry.modality = s == 0 ? QStringLiteral("CT") : QStringLiteral("PT");
            entry.info = AcquisitionInfo(QStringLiteral("20240101"), 600 + s, QString());
            entry.images.insert(entry.id + QStringLiteral(".1"), {record.folder + QStringLiteral("/f%1").arg(s), 1, 1});
            series.insert(entry.id, entry);
        }
        record.series = series;
        records.push_back(std::move(record));
    }
    return records;
}
