/*
 * Flattens the workspace's studies into the ordered list of items the browser draws, and
 * translates a click on one of them into a request. build() walks the studies in order; each
 * appends its header, then its contents when expanded, and ends with a divider. The rows carry
 * their volume or reference along, so browserClick() decides from the row and the click context
 * alone, without going back to the studies.
 */
#include "browser/SeriesBrowserModel.h"

#include "base/TextFormat.h"
#include "platform/PlatformText.h"
#include "volume/Volume.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

const QString middleDot = QStringLiteral(" \u00b7 ");
const QString times = QStringLiteral(" \u00d7 ");

using Items = std::vector<SeriesBrowserItem>;

// An expanded group of 3 without a subtitle reads "Expanded, 3 series"; the empty subtitle is left
// out so that no comma trails.
QString accessibilityValue(bool expanded, std::int64_t count, const QString &subtitle)
{
    QStringList parts{expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"),
                      QString::number(count) + QStringLiteral(" series")};
    if (!subtitle.isEmpty())
        parts.append(subtitle);
    return parts.join(QStringLiteral(", "));
}

SeriesBrowserItem header(const QString &studyID, const QString &acquisitionID, const QString &title,
                         const QString &subtitle, std::int64_t count, bool expanded, int indent)
{
    SeriesBrowserItem item;
    item.kind = SeriesBrowserItem::Kind::header;
    item.indent = indent;
    item.studyID = studyID;
    item.acquisitionID = acquisitionID;
    item.title = title;
    item.subtitle = subtitle;
    item.count = count;
    item.expanded = expanded;
    item.accessibilityValue = accessibilityValue(expanded, count, subtitle);
    return item;
}

SeriesBrowserItem plain(SeriesBrowserItem::Kind kind, const QString &studyID, int indent)
{
    SeriesBrowserItem item;
    item.kind = kind;
    item.studyID = studyID;
    item.indent = indent;
    return item;
}

// An unset optional is unequal to every id, so a workspace that shows nothing marks no row.
bool isShown(const Volume &volume, const SeriesBrowserInput &input)
{
    return volume.id == input.anatomy || volume.id == input.nuclear;
}

void appendSeries(Items &items, const BrowserAcquisition &acquisition, const QString &studyID,
                  const SeriesBrowserInput &input, int indent)
{
    for (const auto &volume : acquisition.volumes) {
        // Null entries get no row; the dereferences below rely on this.
        if (!volume)
            continue;
        SeriesBrowserItem row = plain(SeriesBrowserItem::Kind::volumeRow, studyID, indent);
        row.item = BrowserSeries{input.session, BrowserSeries::Volume{volume->id}, false};
        row.name = volume->name;
        row.allowsFusionDrag = volume->isEmission();
        row.inUse = isShown(*volume, input);
        row.caption = QString::number(volume->size[0]) + times + QString::number(volume->size[1]) + middleDot +
                      countedNoun(volume->size[2], u"slice", u"slices");
        row.volume = volume;
        items.push_back(std::move(row));
    }
    // Stopping here keeps the divider and the label from standing above an empty group.
    if (acquisition.references.empty())
        return;
    items.push_back(plain(SeriesBrowserItem::Kind::divider, studyID, indent));
    items.push_back(plain(SeriesBrowserItem::Kind::referenceLabel, studyID, indent));
    for (const ReferenceSeries &reference : acquisition.references) {
        SeriesBrowserItem row = plain(SeriesBrowserItem::Kind::referenceRow, studyID, indent);
        row.item = BrowserSeries{input.session, BrowserSeries::Reference{reference.id}, false};
        row.name = reference.name;
        row.caption = QStringLiteral("Series ") + reference.number + middleDot +
                      countedNoun(qint64(reference.frames.size()), u"frame", u"frames");
        row.reference = reference;
        items.push_back(std::move(row));
    }
}

void appendStudy(Items &items, const BrowserStudy &study, const SeriesBrowserInput &input)
{
    // A study with a single acquisition is folded into one header. There is no acquisition level
    // then: its rows are not indented, and study.expanded alone decides whether they show.
    if (study.acquisitions.size() == 1) {
        const BrowserAcquisition &only = study.acquisitions.front();
        // Equal titles are shown once; "Chest" with the acquisition "Arterial" becomes "Chest ·
        // Arterial".
        const QString title = only.title == study.title ? study.title : study.title + middleDot + only.title;
        items.push_back(header(study.id, {}, title, only.info.displayText(), only.seriesKeys().size(),
                               study.expanded, 0));
        if (study.expanded)
            appendSeries(items, only, study.id, input, 0);
    } else {
        // The set counts a key shared by several acquisitions once: keys {a, b} and {b, c} give 3
        // for the study, while the two acquisition headers show 2 each. A study without
        // acquisitions also comes this way and gets a header with 0.
        QSet<QString> keys;
        for (const BrowserAcquisition &acquisition : study.acquisitions)
            keys.unite(acquisition.seriesKeys());
        items.push_back(header(study.id, {}, study.title, {}, keys.size(), study.expanded, 0));
        if (study.expanded)
            for (const BrowserAcquisition &acquisition : study.acquisitions) {
                const int indent = SeriesBrowserModel::indentation;
                items.push_back(header(study.id, acquisition.id, acquisition.title, acquisition.info.displayText(),
                                       acquisition.seriesKeys().size(), acquisition.expanded, indent));
                if (acquisition.expanded)
                    appendSeries(items, acquisition, study.id, input, indent);
            }
    }
    items.push_back(plain(SeriesBrowserItem::Kind::divider, study.id, 0));
}

// The position of a pane in the layout.
std::optional<int> slotOf(Pane pane, const std::vector<Pane> &layout)
{
    const auto found = std::find(layout.begin(), layout.end(), pane);
    if (found == layout.end())
        return std::nullopt;
    return int(found - layout.begin());
}

// A slot outside the layout has no role, and the placement then goes out without one.
std::optional<Pane> roleAt(int slot, const std::vector<Pane> &layout)
{
    if (slot < 0 || std::size_t(slot) >= layout.size())
        return std::nullopt;
    return layout[std::size_t(slot)];
}

// An active assignment decides the slot first. Without one, a volume of the first listed study is
// fused, as is a volume clicked while the focused pane is not in the layout; any other goes to the
// focused pane. With that pane at index 2, the request names slot 2 and the role layoutPanes[2].
BrowserClick volumeClick(const SeriesBrowserItem &row, const BrowserClickContext &context)
{
    int slot = 0;
    if (context.activeAssignment) {
        slot = *context.activeAssignment;
    } else {
        if (context.firstStudyID && *context.firstStudyID == row.studyID)
            return FuseVolume{row.volume};
        const auto focused = slotOf(context.focusedPane, context.layoutPanes);
        if (!focused)
            return FuseVolume{row.volume};
        slot = *focused;
    }
    // The row's series is copied so that fusionOnly can be cleared: a click asks for a plain
    // placement.
    BrowserSeries item = row.item;
    item.fusionOnly = false;
    return PlaceSeries{item, slot, roleAt(slot, context.layoutPanes)};
}

// The first frame decides whether a reference can be placed like an image. Without a planar volume
// there, or without frames, it opens in a sheet unless an assignment is active. Otherwise it goes
// to the assigned slot, else the focused pane's, else slot 0, and names no role.
BrowserClick referenceClick(const SeriesBrowserItem &row, const BrowserClickContext &context)
{
    const ReferenceSeries &series = *row.reference;
    const bool planar = !series.frames.empty() && series.frames.front().planarVolume;
    if (!planar && !context.activeAssignment)
        return OpenReferenceSheet{series};
    const int slot = context.activeAssignment
                         ? *context.activeAssignment
                         : slotOf(context.focusedPane, context.layoutPanes).value_or(0);
    BrowserSeries item = row.item;
    item.fusionOnly = false;
    return PlaceSeries{item, slot, std::nullopt};
}

} // namespace

SeriesBrowserModel SeriesBrowserModel::build(const SeriesBrowserInput &input)
{
    SeriesBrowserModel model;
    // The total comes from the input and not from the items, so series in collapsed groups count
    // too. With references but no volumes, neither the hint nor the empty text shows.
    model.seriesCount = QString::number(input.volumeCount + input.referenceCount);
    model.loading = input.loading;
    model.showsHint = input.volumeCount > 0;
    model.showsEmptyText = input.volumeCount == 0 && input.referenceCount == 0;
    for (const BrowserStudy &study : input.studies)
        appendStudy(model.items, study, input);
    return model;
}

QString SeriesBrowserModel::hint()
{
    return platformText(QStringLiteral("Drag a series onto a pane. Drop PET or SPECT on CT or MR to fuse. "
                                       "Right-drag or Option-drag targets fusion only."));
}

QString SeriesBrowserModel::emptyText()
{
    return QStringLiteral("Load a folder to browse its image series.");
}

QString SeriesBrowserModel::loadingText()
{
    return QStringLiteral("Reading DICOM folder\u2026");
}

std::optional<BrowserClick> browserClick(const SeriesBrowserItem &row, const BrowserClickContext &context)
{
    // The payload is tested along with the kind because referenceClick() dereferences it. Headers,
    // labels and dividers fall through to nothing.
    if (row.kind == SeriesBrowserItem::Kind::volumeRow && row.volume)
        return volumeClick(row, context);
    if (row.kind == SeriesBrowserItem::Kind::referenceRow && row.reference)
        return referenceClick(row, context);
    return std::nullopt;
}
