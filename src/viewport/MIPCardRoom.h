#pragma once

// Where the docked statistics cards of a projection go so that its image
// still reads. The cards stand in the columns of MIPCalloutLayout; while they
// would cover more than a third of the image or any lesion, cards collapse,
// the last first and a selected one last, but never one the user placed
// (an anchor). A card that still covers
// a lesion then moves to the nearest place of the layout area where it
// covers none and meets no other card; it stays when there is none, and
// so does a card the user placed.
//
// A projection turns about its vertical axis, so what the cards keep clear
// of is what the image and the lesions take over a whole turn: the layout
// holds still while the projection plays.

#include "base/Vec3.h"
#include "pane/Camera.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace MIPCardRoom {

struct Card {
    QSizeF expanded; // the sizes the card is drawn at
    QSizeF collapsed;
    bool userCollapsed = false;
    bool selected = false;
    std::optional<QPointF> anchor; // a fraction of the pane size
};

struct Scene {
    std::vector<Card> cards;
    int rows = 2; // overlay text lines kept clear at the top
    QSizeF pane;
    QRectF image;
    std::vector<QRectF> lesions;
};

struct Placed {
    QRectF frame;
    bool collapsed = false;
    bool crowded = false; // collapsed for want of room, not by the user
};

// One per card, in order; empty when MIPCalloutLayout places none.
std::vector<Placed> arrange(const Scene &scene);

// What a sphere of this radius (mm) at the patient point takes on the
// camera's view over a whole turn about the view's vertical axis through the
// camera's centre.
QRectF sweep(const Camera &camera, Vec3 point, double radius);

} // namespace MIPCardRoom
