#pragma once

// Which region marks of a pane get a statistics card, and where each card
// goes. Pure: everything the placement depends on is in PaneCardScene.

#include "measure/ImageMeasurement.h"
#include "measure/StatisticsCard.h"
#include "measure/ValueLabel.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "viewport/PaneFacts.h"

#include <QRectF>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class Workspace;
struct Volume;

struct PaneCardScene {
    Camera camera;        // the pane camera; its size is the pane size
    PaneFacts facts;
    bool showsSwapHandle = false;
    bool magnifierShown = false; // a measurement drag of this pane shows the loupe
    float slab = 0;              // the pane's slab thickness, mm
    // The volume the cards read: none, or its modality and emission flag.
    bool hasVolume = false;
    QString volumeModality;
    bool volumeIsEmission = false;
    std::vector<ImageMeasurement> marks; // the visible marks of the pane, in order
    LabelStyle labels;
    // How much larger than the card's design its text is drawn (at least 1):
    // the cards' content grows by it.
    double cardFontScale = 1;
    // Besides the controls, what the cards keep clear of so that it reads:
    // the corner texts, their badges and the orientation letters.
    std::vector<QRectF> texts;
    // Marks whose cards stay expanded however crowded the pane: the user
    // asked for them.
    std::vector<QUuid> selected;
};

// The volume whose statistics a pane's cards show: the emission volume on
// projection and "PET Only" roles, the anatomy on "CT Only", else the
// emission volume when there is one, else the anatomy.
std::shared_ptr<Volume> cardVolume(const Workspace &workspace, Pane role);

// The pane's own controls that cards keep clear of, in order.
std::vector<QRectF> controlObstacles(const PaneCardScene &scene);

// Scale of a card of this content size in a pane of this size (≤ 1; not
// above 0 places none).
double cardScale(QSizeF paneSize, QSizeF contentSize = StatisticsCard::referenceSize);

// What another mark's card keeps clear of where a mark shows on a slice
// pane: the square around a region's circle and one around each grip. The
// role cuts the mark (ImageMeasurement::section), the pane gives its grips.
std::vector<QRectF> markAreas(const ImageMeasurement &mark, const Camera &camera, Pane role, Pane pane,
                              float slab);

// The cards of the pane, in mark order. A card goes where it hides none of
// the controls, texts, other marks and earlier cards; while the cards of the
// pane cover at most a third of it, it is expanded there, else it is
// collapsed (crowded) where it finds room, over texts rather than marks,
// or where it overlaps least. The cards of selected marks are placed first
// and stay expanded wherever they hide no mark or control, over texts if
// need be; one the user collapsed is placed at its collapsed size, and one
// the user placed (an anchor) is shown as the user left it.
std::vector<StatisticsCard> statisticsCards(const PaneCardScene &scene);

// Whether a card's callout reads the mark's stored statistics: the mark was
// measured on this volume, or it names no CT source and the volume is the
// workspace's emission volume.
bool usesStoredValues(const ImageMeasurement &mark, const Volume &volume, const Volume *emission);
// The callout's accessibility hint.
QString calloutHint(const StatisticsCard &card);
