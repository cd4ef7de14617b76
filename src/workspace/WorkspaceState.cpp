/*
 * Builds a workspace from a station configuration and decides what a write of its properties sets
 * off. installWriteEffects hooks handlers onto the properties; some emit signals, others pass the
 * value on to the fusion partner, the assigned rows or the batch plan. published() turns an aspect
 * number into the one matching signal, and announceChange takes the same route without a write.
 * The lookups of owner and active workspace fall back to this workspace.
 */
#include "workspace/Workspace.h"

#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <QScopedValueRollback>


namespace {

PanePalettes standardPalettes(const StationConfiguration &station)
{
    PanePalettes palettes;
    // A lut value that matches no palette falls back to metal; the other fields of the result keep
    // their defaults.
    palettes.standard = fromRawValue<Palette>(station.lut).value_or(Palette::metal);
    return palettes;
}

} // namespace

Workspace::Workspace() : Workspace(StationPreferences::current()) {}

Workspace::Workspace(const StationConfiguration &station)
    : marks_(*this, *this),
      views_(*this, *this),
      tabs_(*this, *this, station),
      rows_(*this, *this),
      studies_(*this, *this),
      alpha(*this, Aspect::image, float(station.balance)),
      palettes(*this, Aspect::image, standardPalettes(station))
{
    // Runs in the body, after alpha and palettes have their station values, so those first values
    // set off no handler.
    installWriteEffects();
    // An export preview draws through its plan: every change of the plan
    // (slices, target, crops) is a change of the view.
    connect(tabs().batchPlan.get(), &BatchPlan::changed, this, [this] {
        if (tabs().isBatchPreview)
            Q_EMIT viewChanged();
    });
}

Workspace::~Workspace() = default;

// The writes that do more than store, in one place.
void Workspace::installWriteEffects()
{
    studies().folderName.publishOnlyChanges();
    studies().details.publishOnlyChanges();
    studies().databaseVisible.publishOnlyChanges();
    anatomy.onDidSet([this](const std::shared_ptr<Volume> &previous) { anatomyChanged(previous); });
    windows.onWillSet([this](const PaneWindows &next) { Q_EMIT windowsWillChange(next); });
    alpha.onDidSet([this](float) { alphaChanged(); });
    views().paneFlips.onDidSet([this](const auto &) { paneFlipsChanged(); });
    views().paneRoll.onDidSet([this](const auto &) { paneRollChanged(); });
    palettes.onWillSet([this](const PanePalettes &next) { Q_EMIT palettesWillChange(next); });
    referenceLines.onDidSet([this](bool) { referenceLinesChanged(); });
    focusedPane.onDidSet([this](Pane) { focusChanged(); });
    referenceSeries.onDidSet(
        [this](const std::optional<ReferenceSeries> &previous) { referenceSeriesChanged(previous); });
    marks().tool.onDidSet([this](DrawTool previous) { marks().toolChanged(previous); });
    // The shared notes follow every change of the list.
    marks().measurements.onDidSet([this](const std::vector<ImageMeasurement> &previous) {
        if (marks().patientNotes)
            marks().patientNotes->sync(previous, marks().measurements(), this);
    });
    marks().measurementDrag.onDidSet(
        [this](const std::optional<MeasurementDrag> &previous) { marks().measurementDragChanged(previous); });
    marks().groupPreviews.onDidSet(
        [this](const std::map<QUuid, ImageMeasurement> &previous) { marks().groupPreviewsChanged(previous); });
    // NaN compares unequal to itself, so a NaN on either side restarts.
    marks().threshold.onDidSet([this](float previous) {
        if (!(previous == marks().threshold()))
            marks().thresholdChanged();
    });
}

void Workspace::publishing(int)
{
    Q_EMIT willChange();
}

void Workspace::published(int aspect)
{
    // The number must come from an Aspect: there is no default case, so a value outside the five
    // emits nothing.
    switch (Aspect(aspect)) {
    case Aspect::image:
        Q_EMIT imageChanged();
        break;
    case Aspect::view:
        Q_EMIT viewChanged();
        break;
    case Aspect::grid:
        Q_EMIT gridChanged();
        break;
    case Aspect::overlay:
        Q_EMIT overlayChanged();
        break;
    case Aspect::session:
        Q_EMIT sessionChanged();
        break;
    }
}

void Workspace::announceChange()
{
    Q_EMIT willChange();
    for (const Aspect aspect : {Aspect::image, Aspect::view, Aspect::grid, Aspect::overlay, Aspect::session})
        published(int(aspect));
}

void Workspace::announceChange(Aspect aspect)
{
    Q_EMIT willChange();
    published(int(aspect));
}

Workspace &Workspace::owner()
{
    return primaryOwner ? *primaryOwner : *this;
}

const Workspace &Workspace::owner() const
{
    return primaryOwner ? *primaryOwner : *this;
}

Workspace &Workspace::activeWorkspace()
{
    // Falls back to this workspace when no assignment is active, when its slot has no entry and
    // when the entry is null.
    if (rows().activeAssignment())
        if (const auto row = rows().assignedPanes->find(*rows().activeAssignment()); row != rows().assignedPanes->end() && row->second)
            return *row->second;
    return *this;
}

std::vector<Workspace *> Workspace::allWorkspaces()
{
    // This workspace comes first, then its direct rows; unlike workspaceTree, the list does not go
    // into rows of rows or into tabs.
    std::vector<Workspace *> all{this};
    for (const auto &[slot, row] : rows().assignedPanes())
        if (row)
            all.push_back(row.get());
    return all;
}

bool Workspace::primaryViewportTextVisible() const
{
    return owner().viewportTextVisible();
}

void Workspace::referenceLinesChanged()
{
    // A copy: a row's own write may not change this table, but a view
    // connected to it might.
    const auto assigned = rows().assignedPanes();
    // Each write runs the row's own referenceLinesChanged, which carries the value on to the rows
    // below it.
    for (const auto &[slot, row] : assigned)
        if (row)
            row->referenceLines.set(referenceLines());
}

void Workspace::referenceSeriesChanged(const std::optional<ReferenceSeries> &previous)
{
    const auto id = [](const std::optional<ReferenceSeries> &series) {
        return series ? std::optional<QString>(series->id) : std::nullopt;
    };
    // Only the id decides: a new value with the same id keeps the frame, while going from none to
    // a series, or back, starts again at 0.
    if (id(previous) != id(referenceSeries()))
        referenceFrame.set(0);
}

void Workspace::alphaChanged()
{
    // One hop: a weight received from the partner is not sent back, which
    // also ends the exchange when either side holds a NaN.
    if (receivingPartnerAlpha_)
        return;
    Workspace *partner = fusionPartner();
    if (!partner || partner->alpha() == alpha())
        return;
    // Example: alpha goes to 0.6 while the partner has 0.3. The flag is raised on the partner, its
    // alpha becomes 0.6, and its own alphaChanged returns at once. The rollback has to outlive the
    // set below; it restores the flag on leaving the scope, also by an exception.
    QScopedValueRollback receiving(partner->receivingPartnerAlpha_, true);
    partner->alpha.set(alpha());
}

void Workspace::paneFlipsChanged()
{
    // The preview takes its flips from the plan, so they are copied there; outside a preview the
    // plan keeps the flips it has.
    if (tabs().isBatchPreview && tabs().batchPlan)
        tabs().batchPlan->flips.set(views().paneFlips());
}

void Workspace::paneRollChanged()
{
    if (tabs().isBatchPreview && tabs().batchPlan)
        tabs().batchPlan->roll.set(views().paneRoll());
}
