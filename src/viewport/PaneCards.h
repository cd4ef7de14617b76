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

#include <memory>
#include <optional>
#include <vector>

class Workspace;
struct Volume;

struct PaneCardScene {
    Camera camera;        // the pane camera; its size is the pane size
    double columnHeight = 1;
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

// The cards of the pane, in mark order.
std::vector<StatisticsCard> statisticsCards(const PaneCardScene &scene);

// Whether a card's callout reads the mark's stored statistics: the mark was
// measured on this volume, or it names no CT source and the volume is the
// workspace's emission volume.
bool usesStoredValues(const ImageMeasurement &mark, const Volume &volume, const Volume *emission);
// The callout's accessibility hint.
QString calloutHint(const StatisticsCard &card);
