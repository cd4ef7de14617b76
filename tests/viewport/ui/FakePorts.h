/*
 * Stands in for the grid's and the browser's ports with plain public members. A test fills these
 * members, drives the widgets, then reads the calls list, where actions appear in order as short
 * strings of a name and its arguments. Some actions also change the held state and emit changed(),
 * as dropPane and toggleStudyExpanded do, while others are just logged. Setting a member directly
 * emits nothing, so the test calls announce() when listeners should read the state again.
 */
#pragma once

// Ports that hold their state in the test and record every action, so that
// the grid, its assigned panes and the series browser can be driven and
// checked without a workspace.

#include "grid/PaneGridPort.h"
#include "browser/SeriesBrowserPort.h"
#include "volume/Volume.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>

namespace viewporttest {

class FakeGridPort final : public PaneGridPort
{
public:
    GridState state;
    bool text = true;
    SeriesDropMode mode = SeriesDropMode::assign;
    std::map<int, AssignedSlotView> slots;
    std::vector<std::shared_ptr<Volume>> seriesVolumes;
    std::vector<ReferenceSeries> seriesReferences;
    QStringList calls;
    // Set by dropSeries and placeSeries, whose log strings do not say which series was meant.
    std::optional<BrowserSeries> lastSeries;

    FakeGridPort()
    {
        // The panes start in numeric order, so a pane's ID equals its position until the first
        // swap.
        state.paneOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        state.layoutPanes = {Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};
        state.browserSession = QUuid::createUuid();
    }

    void announce() { Q_EMIT changed(); }

    GridState gridState() const override { return state; }
    bool textVisible() const override { return text; }

    // Gives the mode chosen by the test whatever the series, slot or pane.
    SeriesDropMode seriesDropMode(const BrowserSeries &, int, std::optional<Pane>) override { return mode; }
    // Logs and accepts without changing the grid. Slot 3 without a pane gives "dropSeries 3 none".
    bool dropSeries(const BrowserSeries &series, int slot, std::optional<Pane> pane) override
    {
        lastSeries = series;
        calls.append(QStringLiteral("dropSeries %1 %2").arg(slot).arg(pane ? rawValue(*pane) : QStringLiteral("none")));
        return true;
    }
    bool canDropPane(const PaneDrag &drag, int slot) override { return state.canDropPane(drag, slot); }
    bool dropPane(const PaneDrag &drag, int slot) override
    {
        // Logged before the check, so a refused drop leaves an entry as well; the return value
        // tells the two apart.
        calls.append(QStringLiteral("dropPane %1 %2").arg(drag.paneID).arg(slot));
        if (!state.canDropPane(drag, slot))
            return false;
        auto &order = state.paneOrder;
        // Both entries are found by value, not by position. In the starting order, dropping pane 2
        // on 5 gives 0, 1, 5, 3, 4, 2 and so on. Both numbers must be in the order, as a missing
        // one leaves no element to swap.
        std::iter_swap(std::find(order.begin(), order.end(), drag.paneID), std::find(order.begin(), order.end(), slot));
        announce();
        return true;
    }
    SeriesDropMode obliqueDropMode(const BrowserSeries &) override { return mode; }
    bool dropObliqueFusion(const BrowserSeries &, Pane pane) override
    {
        calls.append(QStringLiteral("dropObliqueFusion %1").arg(rawValue(pane)));
        return true;
    }

    // A slot missing from the map counts as unassigned. The caller gets a copy, so changing it
    // does not alter the port.
    std::optional<AssignedSlotView> assignedSlot(int slot) const override
    {
        const auto found = slots.find(slot);
        return found == slots.end() ? std::nullopt : std::optional(found->second);
    }
    void setActiveAssignment(int slot) override
    {
        calls.append(QStringLiteral("activeAssignment %1").arg(slot));
        state.activeAssignment = slot;
        announce();
    }
    void setReferenceFrame(int slot, int frame) override
    {
        calls.append(QStringLiteral("referenceFrame %1 %2").arg(slot).arg(frame));
        // Indexing adds a default view when the slot has none, after which assignedSlot() returns
        // a value for it.
        slots[slot].referenceFrame = frame;
        announce();
    }
    // Logs true as 1 and false as 0. The slot's view stays as it was and no change is announced.
    void setPlaying(int slot, bool playing) override
    {
        calls.append(QStringLiteral("playing %1 %2").arg(slot).arg(playing));
    }
    void toggleMaximized(int slot) override { calls.append(QStringLiteral("toggleMaximized %1").arg(slot)); }
    void showReferenceSeries(int slot, const ReferenceSeries &series, int frame) override
    {
        calls.append(QStringLiteral("showReferenceSeries %1 %2 %3").arg(slot).arg(series.id).arg(frame));
    }
    // Takes the same arguments as dropSeries but logs another name, so a test can tell which route
    // was used.
    bool placeSeries(const BrowserSeries &series, int slot, std::optional<Pane> pane) override
    {
        lastSeries = series;
        calls.append(QStringLiteral("placeSeries %1 %2").arg(slot).arg(pane ? rawValue(*pane) : QStringLiteral("none")));
        return true;
    }
    std::vector<std::shared_ptr<Volume>> volumes() const override { return seriesVolumes; }
    std::vector<ReferenceSeries> references() const override { return seriesReferences; }
};

class FakeBrowserPort final : public SeriesBrowserPort
{
public:
    SeriesBrowserInput content;
    BrowserClickContext context;
    QStringList calls;

    void announce() { Q_EMIT changed(); }

    SeriesBrowserInput input() const override { return content; }
    BrowserClickContext clickContext() const override { return context; }
    void closeExport() override { calls.append(QStringLiteral("closeExport")); }
    void fuseVolume(const std::shared_ptr<Volume> &volume) override
    {
        // A null volume logs the name with nothing after it.
        calls.append(QStringLiteral("fuseVolume ") + (volume ? volume->name : QString()));
    }
    bool placeSeries(const BrowserSeries &, int slot, std::optional<Pane> role) override
    {
        calls.append(QStringLiteral("placeSeries %1 %2").arg(slot).arg(role ? rawValue(*role) : QStringLiteral("none")));
        return true;
    }
    void toggleStudyExpanded(const QString &study) override
    {
        calls.append(QStringLiteral("toggleStudy ") + study);
        // The state flips before the announcement, so a listener that calls input() reads the new
        // one. An unknown study flips nothing but is still logged and announced.
        for (BrowserStudy &entry : content.studies)
            if (entry.id == study)
                entry.expanded = !entry.expanded;
        announce();
    }
    void toggleAcquisitionExpanded(const QString &acquisition, const QString &study) override
    {
        // Unlike the study above, the acquisition keeps its state; a test that needs it changed
        // edits content itself.
        calls.append(QStringLiteral("toggleAcquisition %1 %2").arg(acquisition, study));
    }
};

} // namespace viewporttest
