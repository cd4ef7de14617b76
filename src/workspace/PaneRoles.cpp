/*
 * Decides what each pane shows, anatomy, emission or a fusion of both, and with which weight,
 * colour map and view key. role() is the centre: volume, showsFusion and showsInverseEmission
 * follow it. Clearing a fusion puts the pane's key into clearedFusion, which role() tests first,
 * and keeps the weight in savedBalances until restoreFusion brings it back; both steps also reach
 * the partner workspace of an oblique export.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

namespace {

// The oblique session and the export opened over it fuse as one: every pane
// shares the fusion key axial there.
bool isObliqueContext(const WorkspaceTabs &tabs)
{
    return tabs.isObliqueSession || tabs.obliqueExportHost;
}

} // namespace

Pane Workspace::fusionKey(Pane pane) const
{
    return isObliqueContext(tabs()) ? Pane::axial : pane;
}

// The link runs both ways: an export finds the oblique host it was opened over, and the host finds
// its open export; null when there is neither.
Workspace *Workspace::fusionPartner() const
{
    if (tabs().obliqueExportHost)
        return tabs().obliqueExportHost.data();
    return tabs().exportOverOblique().get();
}

Pane Workspace::role(Pane pane) const
{
    const bool hasAnatomy = anatomy() != nullptr;
    const bool hasNuclear = nuclear() != nullptr;
    // A cleared pane shows anatomy whatever follows, so this test must stay ahead of addedFusion
    // and the context rules.
    if (clearedFusion->count(fusionKey(pane)))
        return Pane::anatomy;
    if (addedFusion->count(pane) && hasAnatomy && hasNuclear)
        return Pane::fused;
    if (isObliqueContext(tabs())) {
        if (!hasAnatomy)
            return Pane::emission;
        return hasNuclear ? Pane::fused : Pane::anatomy;
    }
    if (tabs().isBatchPreview) {
        if (!hasNuclear)
            return Pane::anatomy;
        // The weight is tested before the pane: with both volumes, alpha 0 gives anatomy even in
        // the MIP pane, while 0.5 gives emission there and fused elsewhere.
        if (hasAnatomy && alpha() <= 0)
            return Pane::anatomy;
        if (!hasAnatomy || alpha() >= 1 || pane == Pane::mip)
            return Pane::emission;
        return Pane::fused;
    }
    if (pane == Pane::mip)
        return hasNuclear ? Pane::emission : Pane::anatomy;
    return pane;
}

std::shared_ptr<Volume> Workspace::volume(Pane pane) const
{
    switch (role(pane)) {
    case Pane::emission:
        return nuclear();
    case Pane::anatomy:
        return anatomy();
    default:
        return primaryVolume();
    }
}

std::shared_ptr<Volume> Workspace::primaryVolume() const
{
    return anatomy() ? anatomy() : nuclear();
}

bool Workspace::showsFusion(Pane pane) const
{
    if (!anatomy() || !nuclear() || referenceSeries())
        return false;
    const Pane shown = role(pane);
    // Plane roles such as axial count as fused too, since role() can return such a pane unchanged.
    return shown != Pane::anatomy && shown != Pane::emission;
}

bool Workspace::isFusionCleared(Pane pane) const
{
    return clearedFusion->count(fusionKey(pane)) != 0;
}

namespace {

void rememberClearedFusion(Workspace &workspace, Pane key, float balance)
{
    workspace.savedBalances[key] = balance;
    if (!workspace.clearedFusion->count(key))
        workspace.clearedFusion.modify([key](std::set<Pane> &keys) { keys.insert(key); });
}

} // namespace

void Workspace::forgetClearedFusion(Pane key)
{
    if (clearedFusion->count(key))
        clearedFusion.modify([key](std::set<Pane> &keys) { keys.erase(key); });
}

void Workspace::clearFusion(Pane pane)
{
    // An already cleared pane has the role anatomy and stops here, so a second clear cannot
    // overwrite the saved balance.
    if (!showsFusion(pane))
        return;
    focus(pane);
    // The weight itself stays: the pane simply stops fusing.
    const Pane key = fusionKey(pane);
    rememberClearedFusion(*this, key, alpha());
    if (Workspace *partner = fusionPartner())
        rememberClearedFusion(*partner, key, alpha());
}

void Workspace::restoreFusion(Pane pane)
{
    const Pane key = fusionKey(pane);
    if (!clearedFusion->count(key) || !anatomy() || !nuclear())
        return;
    focus(pane);
    if (const auto saved = savedBalances.find(key); saved != savedBalances.end()) {
        // Copied first, because the erase invalidates the iterator. A pane cleared at 0.4 comes
        // back at 0.4 even if alpha moved meanwhile.
        const float balance = saved->second;
        savedBalances.erase(saved);
        alpha.set(balance);
    }
    forgetClearedFusion(key);
    if (Workspace *partner = fusionPartner()) {
        partner->savedBalances.erase(key);
        partner->forgetClearedFusion(key);
    }
}

// With a single volume the stored weight has no say: emission alone gives 1, anatomy alone gives
// 0.
float Workspace::effectiveAlpha() const
{
    if (nuclear() && !anatomy())
        return 1;
    if (anatomy() && !nuclear())
        return 0;
    return alpha();
}

bool Workspace::mipShowsEmissionOnly() const
{
    return rows().gridLayout() == GridLayout::clinical && !rows().singlePane();
}

Palette Workspace::palette(Pane pane) const
{
    return palettes->palette(pane, mipShowsEmissionOnly());
}

Palette Workspace::fusionPalette() const
{
    const auto entry = palettes->overrides.find(Pane::fused);
    return entry != palettes->overrides.end() ? entry->second : palettes->standard;
}

void Workspace::setFusionPalette(Palette palette)
{
    palettes.modify([palette](PanePalettes &maps) {
        maps.standard = palette;
        // A leftover fused override would win in fusionPalette and hide the new standard.
        maps.overrides.erase(Pane::fused);
    });
}

void Workspace::setPalette(Palette palette, Pane pane)
{
    focus(pane);
    palettes.modify([palette, pane](PanePalettes &maps) { maps.overrides[pane] = palette; });
}

bool Workspace::showsInverseEmission(Pane pane) const
{
    return role(pane) == Pane::emission && palette(pane) == Palette::inverse;
}

Pane Workspace::viewKey(Pane pane) const
{
    switch (pane) {
    case Pane::mip:
    case Pane::anatomy:
    case Pane::emission:
    case Pane::fused:
        // Synchronized panes share the axial key and so one view; projections and batch previews
        // keep their own.
        if (views().synchronized() && !tabs().isBatchPreview && !views().showsProjection(pane))
            return Pane::axial;
        return pane;
    case Pane::axial:
    case Pane::sagittal:
    case Pane::coronal:
        break;
    }
    return pane;
}
