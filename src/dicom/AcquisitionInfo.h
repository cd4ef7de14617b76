#pragma once

#include "dicom/Dataset.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

// When a series was acquired and in which phase of a study.
struct AcquisitionInfo {
    QString day;                        // yyyyMMdd, or empty
    std::optional<std::int64_t> minute; // minutes after midnight
    QString label;                      // phase label, or empty

    AcquisitionInfo() = default;
    AcquisitionInfo(QString day, std::optional<std::int64_t> minute, QString label)
        : day(std::move(day)), minute(minute), label(std::move(label))
    {
    }
    // dateTime: the Frame Acquisition DateTime of one frame of an enhanced
    // object, used in place of Acquisition DateTime; empty for every other caller.
    explicit AcquisitionInfo(const Dataset &dataset, const QString &dateTime = {});

    // Keeps the earliest (day, minute) pair and the first non-empty label.
    void merge(const AcquisitionInfo &other);

    // "yyyy-MM-dd · hh:mm", either part alone, or empty; never the label.
    QString displayText() const;

    QJsonObject toJson() const;
    // Nothing when "day" or "label" is missing or a value has the wrong type.
    static std::optional<AcquisitionInfo> fromJson(const QJsonObject &object);

    friend bool operator==(const AcquisitionInfo &, const AcquisitionInfo &) = default;
};
