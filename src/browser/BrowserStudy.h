#pragma once

#include "dicom/AcquisitionInfo.h"
#include "volume/ReferenceSeries.h"

#include <QSet>
#include <QString>

#include <memory>
#include <vector>

struct StudyRecord;
struct Volume;

// One acquisition of a study: the series acquired together.
struct BrowserAcquisition {
    QString id; // day "/" minute text "/" sub-key; stable across regroupings
    QString title;
    AcquisitionInfo info;
    std::vector<std::shared_ptr<Volume>> volumes;
    std::vector<ReferenceSeries> references;
    bool expanded = false;

    // The series identifiers it covers (a volume's series from its source
    // stack, else its UUID text; each reference series' id).
    QSet<QString> seriesKeys() const;
};

// One study of the series browser and its acquisition groups.
struct BrowserStudy {
    QString id;
    QString title;
    std::vector<std::shared_ptr<Volume>> volumes;
    std::vector<ReferenceSeries> references;
    std::vector<BrowserAcquisition> acquisitions;
    bool expanded = true;

    // Rebuilds acquisitions from volumes and references, keeping the user's
    // open and closed choices.
    void group();

    bool includesStudy(const QString &key) const;

    // The acquisition groups of a catalogued study's indexed series, for an
    // expanded launcher row: the series in code-point order of their ids,
    // grouped like a study's references.
    static std::vector<BrowserAcquisition> acquisitionGroups(const StudyRecord &record);
};
