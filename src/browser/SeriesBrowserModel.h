#pragma once

// The series browser's content as a flat list of items: study and
// acquisition headers, series rows, "Reference images" labels and dividers,
// with their texts, counts, indentation and in-use state; and what a click on
// a row does. The panel only draws the items and forwards the clicks.

#include "browser/BrowserSeries.h"
#include "browser/BrowserStudy.h"
#include "pane/Pane.h"
#include "volume/ReferenceSeries.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

struct Volume;

// What the browser reads of the window's workspace.
struct SeriesBrowserInput {
    std::vector<BrowserStudy> studies;
    QUuid session;
    std::size_t volumeCount = 0;
    std::size_t referenceCount = 0;
    bool loading = false;
    // The volumes the active workspace shows.
    std::optional<QUuid> anatomy;
    std::optional<QUuid> nuclear;
};

struct SeriesBrowserItem {
    enum class Kind { header, volumeRow, referenceLabel, referenceRow, divider };

    Kind kind = Kind::divider;
    int indent = 0; // leading padding in points
    QString studyID;

    // Headers.
    QString acquisitionID; // empty for a study header
    QString title;
    QString subtitle;
    std::int64_t count = 0;
    bool expanded = false;
    QString accessibilityValue;

    // Rows.
    BrowserSeries item;
    QString name;
    bool allowsFusionDrag = false;
    bool inUse = false;
    QString caption;
    std::shared_ptr<Volume> volume;
    std::optional<ReferenceSeries> reference;
};

struct SeriesBrowserModel {
    static constexpr int indentation = 5;

    QString seriesCount; // of the header line
    bool loading = false;
    bool showsHint = false;
    bool showsEmptyText = false;
    std::vector<SeriesBrowserItem> items;

    static SeriesBrowserModel build(const SeriesBrowserInput &input);

    static QString hint();
    static QString emptyText();
    static QString loadingText();
};

// What a click on a row asks of the workspace.
struct FuseVolume {
    std::shared_ptr<Volume> volume;
};
struct PlaceSeries {
    BrowserSeries item;
    int slot = 0;
    std::optional<Pane> role;
};
struct OpenReferenceSheet {
    ReferenceSeries series;
};
using BrowserClick = std::variant<FuseVolume, PlaceSeries, OpenReferenceSheet>;

struct BrowserClickContext {
    std::optional<int> activeAssignment;
    std::optional<QString> firstStudyID; // of the browser's list
    std::vector<Pane> layoutPanes;
    Pane focusedPane = Pane::fused;
};

// The click on a series row; nothing for other items. The panel closes the
// export tab first, then acts.
std::optional<BrowserClick> browserClick(const SeriesBrowserItem &row, const BrowserClickContext &context);
