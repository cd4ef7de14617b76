#pragma once

// The one record of workstation-wide settings. A plain value: copying it
// copies everything, nothing in it refers back to its owner.

#include "preferences/ComputeEngine.h"
#include "preferences/WorkstationAccent.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// One line of a callout's statistics, as the measurement code shows it.
struct StatisticRow {
    QString label;
    QString value;

    bool operator==(const StatisticRow &) const = default;
};

struct MetricGroup {
    QString name;
    std::vector<QString> metrics;
};

struct StationConfiguration {
    QString theme = QStringLiteral("Dark Mode");
    QString startup = QStringLiteral("Launcher");
    WorkstationAccent accent = WorkstationAccent::green;
    AccentRGB customAccentRGB{83.0 / 255.0, 213.0 / 255.0, 138.0 / 255.0}; // default custom colour
    std::vector<NamedAccent> savedAccents;
    std::optional<QUuid> selectedAccentID;
    bool security = false;
    bool archives = true;
    bool corrected = true;
    QString lengthUnit = QStringLiteral("mm");
    QString doseUnit = QStringLiteral("MBq");
    QString normalization = QStringLiteral("SUVbw");
    std::int64_t fps = 15;
    std::map<QString, QString> grids;
    std::set<QString> hiddenOverlays;
    QString overlaySize = QStringLiteral("Small");
    double gap = 6.0;
    double lineWidth = 0.75;
    bool natural = false;
    double sensitivity = 1.0;
    QString right = QStringLiteral("Pan");
    QString middle = QStringLiteral("Pan");
    QString button4 = QStringLiteral("Context Menu");
    QString button5 = QStringLiteral("Toggle Crosshairs");
    QString databasePath; // the storage root in defaults()
    QString cleanup = QStringLiteral("Never");
    QString importMode = QStringLiteral("Link Files in Place");
    bool removable = false;
    QString exportPath;
    QString format = QStringLiteral("DICOM");
    bool burn = false;
    std::set<QString> stripped{
        QStringLiteral("Patient Name"),     QStringLiteral("Patient ID"),
        QStringLiteral("Birth Date"),       QStringLiteral("Institution Name"),
        QStringLiteral("Accession Number"), QStringLiteral("Referring Physician"),
    };
    std::set<QString> hiddenMetrics;
    QString lut = QStringLiteral("HotMetal");
    double suvMin = 0.0;
    double suvMax = 10.0;
    std::set<QString> favorites;
    bool thinCT = false;
    QString ctStartup = QStringLiteral("DICOM Default");
    bool mrGrid = false;
    bool mrContrast = false;
    bool mrSync = true;
    QString adcColor = QStringLiteral("Grayscale");
    double balance = 0.5;
    QString quality = QStringLiteral("Interactive");
    ComputeEngine computeEngine = ComputeEngine::gpu;
    double rotationSensitivity = 1.0;
    double cineStep = 1.0;

    // Floating fields compare numerically, so a record holding a NaN is never
    // equal to anything, itself included.
    bool operator==(const StationConfiguration &) const = default;

    // Every field at its default; databasePath is the storage root.
    static StationConfiguration defaults();

    // --- JSON form ---------------------------------------------------------
    // Compact JSON, one member per field, no selectedAccentID member when
    // nothing is selected. Nothing when a floating field is NaN or infinite:
    // JSON would turn it into null and the record would no longer decode.
    std::optional<QByteArray> toJson() const;
    // The same as the JSON object.
    std::optional<QJsonObject> toJsonObject() const;
    // Strict: every member but selectedAccentID is required with its exact JSON
    // type; members of other names are ignored.
    static std::optional<StationConfiguration> fromJson(const QByteArray &json);
    static std::optional<StationConfiguration> fromJsonObject(const QJsonObject &object);
    // Tolerates records of other versions: stored members replace those of the
    // defaults at the top level, then the result is decoded strictly.
    static std::optional<StationConfiguration> decodeMerging(const QByteArray &stored);
    // The record with every number the settings cannot give at its default:
    // the numbers of OfferedRange outside their ranges, colour components
    // outside 0...1 (a saved accent with one is left out), an SUV window
    // whose minimum is negative or not below its maximum (both then reset).
    // The JSON names of the fields reset are added to reset.
    StationConfiguration withinRanges(QStringList *reset = nullptr) const;

    // --- folders -----------------------------------------------------------
    // databasePath as a directory URL (trailing slash); always present.
    QUrl databaseURL() const;
    // Nothing when exportPath is empty.
    std::optional<QUrl> exportURL() const;

    // --- accent ------------------------------------------------------------
    // The saved accent in use: only while accent is custom and
    // selectedAccentID names an entry of savedAccents.
    std::optional<NamedAccent> selectedSavedAccent() const;
    QString accentName() const;
    AccentRGB accentRGB() const;
    bool canUseAccentName(const QString &proposed) const;
    // Saves the current colour under the name and selects it; does nothing
    // when the name is refused.
    void saveAccent(const QString &name);

    // --- display helpers ---------------------------------------------------
    // "%.*f <unit>", centimetres when lengthUnit is "cm", else millimetres.
    QString formatLength(float millimetres, int decimals = 1) const;
    bool showsOverlay(const QString &item) const;
    // The rows of a callout that are not hidden by hiddenMetrics, in order.
    std::vector<StatisticRow> displayMetrics(const std::vector<StatisticRow> &rows,
                                             const QString &modality) const;

    static const std::vector<QString> &overlayItems();
    // Display name → tag (group << 16 | element), in the profile's order.
    static const std::vector<std::pair<QString, std::uint32_t>> &anonymizationTags();
    static std::optional<std::uint32_t> anonymizationTag(const QString &name);
    static const std::vector<MetricGroup> &metricGroups();
};
