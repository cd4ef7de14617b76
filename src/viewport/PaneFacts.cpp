/*
 * Copies the state of one pane out of the workspace into a PaneFacts value and derives titles,
 * window bars, buttons, chips, borders and sizes from it. The pane field is the slot and role the
 * image drawn in it; the two can differ, and the decisions below choose between them. Small
 * questions feed larger ones: showsCTWindow and showsEmissionWindow make up showsWindowBar, which
 * gates windowColumnArea and the single-bar case of windowBarCount. windowBarIdentity reads the
 * workspace a second time, so its facts must describe that same workspace state.
 */
#include "viewport/PaneFacts.h"

#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <cmath>

PaneFacts paneFacts(const Workspace &workspace, Pane pane, bool exportPreviewPane)
{
    PaneFacts facts;
    facts.pane = pane;
    facts.role = workspace.role(pane);
    facts.plane = workspace.plane(pane);
    facts.hasVolume = workspace.volume(pane) != nullptr;
    facts.showsProjection = workspace.views().showsProjection(pane);
    facts.showsFusion = workspace.showsFusion(pane);
    facts.fusionCleared = workspace.isFusionCleared(pane);
    facts.showsDetectorView = workspace.showsDetectorView();
    facts.isBatchPreview = workspace.tabs().isBatchPreview;
    facts.isObliqueSession = workspace.tabs().isObliqueSession;
    facts.exportPreviewPane = exportPreviewPane;
    facts.planarDynamic = workspace.planarSeries && workspace.planarSeries->isDynamic();
    facts.mipShowsEmissionOnly = workspace.mipShowsEmissionOnly();
    if (const auto &anatomy = workspace.anatomy()) {
        facts.hasAnatomy = true;
        facts.anatomyModality = anatomy->modality;
    }
    if (const auto &emission = workspace.nuclear()) {
        facts.hasEmission = true;
        facts.emissionModality = emission->modality;
    }
    return facts;
}

QString emissionLabel(const PaneFacts &facts)
{
    return facts.hasEmission && facts.emissionModality == QLatin1String("NM") ? QStringLiteral("SPECT")
                                                                               : QStringLiteral("PET");
}

namespace {

QString anatomyName(const PaneFacts &facts)
{
    return facts.hasAnatomy ? facts.anatomyModality : QStringLiteral("CT");
}

// The middle part of a projection's title. With an NM emission volume and a CT anatomy, a pane of
// neither the anatomy nor the emission role gives "SPECT/CT", which paneTitle makes into "3D
// SPECT/CT MIP".
QString projectionSubject(const PaneFacts &facts)
{
    if (facts.role == Pane::anatomy || !facts.hasEmission)
        return anatomyName(facts);
    if (facts.role == Pane::emission)
        return emissionLabel(facts);
    if (facts.hasAnatomy)
        return emissionLabel(facts) + u'/' + facts.anatomyModality;
    return emissionLabel(facts);
}

} // namespace

QString paneTitle(const PaneFacts &facts)
{
    // The order of these tests matters, as several facts can hold at once: a batch preview of a
    // projection is titled as a preview, and a projection in an oblique session as a projection.
    if (facts.showsDetectorView)
        return QStringLiteral("Planar NM view");
    if (facts.isBatchPreview)
        return rawValue(facts.pane) + QStringLiteral(" export preview");
    if (facts.showsProjection)
        return QStringLiteral("3D ") + projectionSubject(facts) + QStringLiteral(" MIP");
    if (facts.isObliqueSession)
        return rawValue(facts.pane).toUpper();
    return roleTitle(facts);
}

QString roleTitle(const PaneFacts &facts)
{
    switch (facts.role) {
    case Pane::fused:
        return QStringLiteral("Fused ") + emissionLabel(facts) + u'/' + anatomyName(facts);
    case Pane::emission:
        return emissionLabel(facts) + QStringLiteral(" Only");
    case Pane::anatomy:
        return anatomyName(facts) + QStringLiteral(" Only");
    default:
        return rawValue(facts.plane);
    }
}

bool showsCTWindow(const PaneFacts &facts)
{
    return facts.role == Pane::anatomy && facts.hasAnatomy && facts.anatomyModality == QLatin1String("CT");
}

bool showsEmissionWindow(const PaneFacts &facts)
{
    if (!facts.hasEmission)
        return false;
    if (facts.role == Pane::emission || facts.showsFusion)
        return true;
    if (facts.role == Pane::anatomy)
        return false;
    // What remains are the roles that are neither emission, anatomy nor drawn fused. Of these only
    // the fused slot keeps the emission bar, which is why pane is asked here and not role.
    return facts.pane == Pane::fused;
}

bool showsWindowBar(const PaneFacts &facts)
{
    return showsCTWindow(facts) || showsEmissionWindow(facts);
}

int windowBarCount(const PaneFacts &facts)
{
    // The role is not asked here, so an export preview slice gets both bars whichever image it
    // draws. Outside this case the count is at most one, even where both window questions hold.
    if (facts.exportPreviewPane && !facts.showsProjection && facts.hasAnatomy
        && facts.anatomyModality == QLatin1String("CT") && facts.hasEmission)
        return 2;
    return showsWindowBar(facts) ? 1 : 0;
}

double columnHeight(QSizeF paneSize, bool showsProjection)
{
    const double height = paneSize.height();
    if (!std::isfinite(height))
        return 1;
    // A slice gives up 68 points of its height, a projection none. A slice 400 high gets the cap
    // of 210, one 300 high gets 0.58 * 300 = 174, and one 100 high gets the remaining room of 32.
    // The result is at least 1, also for a height that is not finite.
    const double room = showsProjection ? height : height - 68;
    const double column = std::min({210.0, 0.58 * height, room});
    return column >= 1 ? column : 1;
}

std::optional<QRectF> windowColumnArea(QSizeF paneSize, const PaneFacts &facts)
{
    if (!showsWindowBar(facts))
        return std::nullopt;
    const double c = columnHeight(paneSize, facts.showsProjection);
    const double w = paneSize.width();
    // The column is centred vertically and the area widened by 4 at both ends. A slice pane of 500
    // by 400 has c = 210, so the area starts at y = 91 and is 218 high; its x is 0, or 439 on a
    // dynamic planar series.
    return QRectF(facts.planarDynamic ? w - 61 : 0, (paneSize.height() - c) / 2 - 4, 61, c + 8);
}

std::optional<FusionToggle> fusionToggle(const PaneFacts &facts, bool textVisible)
{
    if (!facts.showsFusion && !(facts.fusionCleared && facts.hasEmission))
        return std::nullopt;
    FusionToggle toggle;
    toggle.cleared = facts.fusionCleared;
    const QString title = paneTitle(facts);
    if (toggle.cleared) {
        toggle.symbol = textVisible ? QStringLiteral("F") : QStringLiteral("square.on.square");
        toggle.label = QStringLiteral("Restore fusion in ") + title;
        toggle.help = QStringLiteral("Restore the emission overlay");
    } else {
        toggle.symbol = QStringLiteral("xmark");
        toggle.label = QStringLiteral("Unfuse ") + title;
        toggle.help = QStringLiteral("Remove the emission overlay");
    }
    return toggle;
}

bool showsSlabButton(const PaneFacts &facts, bool textVisible)
{
    return textVisible && !facts.showsProjection && !facts.showsDetectorView;
}

bool showsCineButton(const PaneFacts &facts, bool textVisible)
{
    return textVisible && facts.hasVolume && facts.showsProjection;
}

double cineButtonTrailingInset(bool showsSwapHandle)
{
    return cineTrailingInset + (showsSwapHandle ? 28 : 0);
}

PaneChip paneChip(const PaneFacts &facts, bool detectorVolume)
{
    if (detectorVolume)
        return PaneChip::frameLabel;
    if (facts.exportPreviewPane)
        return PaneChip::exportOrientation;
    if (facts.showsProjection)
        return PaneChip::none;
    return PaneChip::planeChip;
}

std::optional<PaneBorder> paneBorder(const PaneFacts &facts, bool textVisible, bool selectedSlot, bool focused,
                                     double pixel)
{
    if (!textVisible)
        return std::nullopt;
    // In an oblique session each pane with texts has a border and focus only thickens it;
    // elsewhere a border needs both the selected slot and focus, and its width follows the pixel
    // size.
    if (facts.isObliqueSession)
        return PaneBorder{true, focused ? 1.75 : 1.0};
    if (selectedSlot && focused)
        return PaneBorder{false, 1.5 * pixel};
    return std::nullopt;
}

PlaneRGB planeColour(Pane pane)
{
    switch (pane) {
    case Pane::axial:
        return {0.73, 0.22, 1.0};
    case Pane::coronal:
        return {0.12, 0.58, 1.0};
    default:
        return {1.0, 0.65, 0.19};
    }
}

double magnifierSide(QSizeF paneSize)
{
    // Leaves 40 points of the height and 12 of the width free. A pane 100 wide and 120 high gives
    // min(80, 88) = 80; larger panes stop at 136.
    const double room = std::min(paneSize.height() - 40, paneSize.width() - 12);
    const double side = room >= 1 ? room : 1; // NaN gives the least side
    return std::min(136.0, side);
}

QString windowBarIdentity(const Workspace &workspace, const PaneFacts &facts)
{
    const auto &emission = workspace.nuclear();
    if (facts.planarDynamic)
        return emission ? emission->frame : QString();
    const auto &windowed = showsCTWindow(facts) ? workspace.anatomy() : emission;
    return windowed ? windowed->id.toString(QUuid::WithoutBraces).toUpper() : QString();
}
