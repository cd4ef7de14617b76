/*
 * Shows a statistics card for each region in a projection pane, with a leader line to the region,
 * and lets the user collapse, move and select the cards. A rebuild describes the scene, has
 * MIPCardRoom arrange it, keeps the result in cards_ and hands each card to a reused widget; the
 * layer itself paints just the leaders. Chevron clicks and drags come back through callbacks that
 * change the workspace's tables and then file the callout with its volume. Overlay changes lead to
 * the next rebuild, so the widgets mirror that state and do not own it.
 */
#include "viewport/ui/MIPRegionStatistics.h"

#include "measure/ui/MeasurementColor.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/StationPreferences.h"
#include "viewport/StatisticsCardText.h"
#include "viewport/ui/CardPainting.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double textSize = 9.5;
constexpr double buttonSide = 18;
// A pressed card that moves less than this counts as clicked: 2 across and 2 down is 2.83 and
// still a click, while 3 across starts a drag.
constexpr double dragThreshold = 3;

// The chevron that collapses or expands a card.
class ChevronButton : public QAbstractButton
{
public:
    explicit ChevronButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
    }
    // Plain fields that trigger no repaint, so whoever sets them has to call update(), as
    // setInputs() does.
    QString symbol;
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The symbol takes 8/18 of the shorter side: 8 on a button of 18, 16 on one of 36.
        const double side = std::min(width(), height()) * 8.0 / buttonSide;
        const QImage image = SymbolImage::image(symbol, QSizeF(side, side), colour, devicePixelRatioF());
        if (image.isNull())
            return;
        // The image may hold more pixels than it covers on a dense screen, so it is centred by its
        // size in logical units.
        const QSizeF size = image.deviceIndependentSize();
        painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
    }
};

} // namespace

// --- One card ------------------------------------------------------------------------

MIPCallout::MIPCallout(QWidget *parent)
    : QWidget(parent), button_(new ChevronButton(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // A copy: the toggle redraws the layer, which gives this card new inputs.
        if (const auto toggle = inputs_.toggle)
            toggle();
    });
}

// Stores the inputs first, since the texts, the colour and the geometry are all derived from them,
// then works out every text once for painting and accessibility alike.
void MIPCallout::setInputs(Inputs inputs, const StationConfiguration &station)
{
    inputs_ = std::move(inputs);
    const ImageMeasurement &mark = inputs_.card.mark;
    const Volume::DisplayUnit unit =
        inputs_.volume ? inputs_.volume->displayUnit(station.normalization) : Volume::DisplayUnit{};
    unit_ = unit.unit;
    maximum_ = StatisticsCardText::mipMaximumText(mark.stats, unit.scale);
    title_ = StatisticsCardText::mipTitle(mark, inputs_.collapsed, maximum_, unit_);
    rows_ = StatisticsCardText::rows(mark, mark.stats, unit, inputs_.volume ? inputs_.volume->modality : QString(),
                                     station);
    // The score's rows follow the statistics, and both go through the same layout and painting.
    rows_.insert(rows_.end(), inputs_.score.begin(), inputs_.score.end());

    // The cast holds because the constructor makes button_ a ChevronButton.
    auto *chevron = static_cast<ChevronButton *>(button_);
    chevron->symbol = inputs_.collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down");
    chevron->colour = measurementColor(mark);
    button_->setAccessibleName((inputs_.collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) +
                               mark.label());
    setAccessibleName(mark.label() + QStringLiteral(" statistics"));
    setAccessibleDescription(accessibilityValue());
    // Rounds outwards to whole pixels: a frame from 10.4 to 60.6 becomes 10 to 61. The widget can
    // thus be slightly larger than its frame, and painting scales by the real width and height.
    setGeometry(inputs_.card.frame().toAlignedRect());
    button_->update();
    update();
}

QString MIPCallout::accessibilityValue() const
{
    return StatisticsCardText::mipAccessibilityValue(inputs_.collapsed, maximum_, unit_, rows_);
}

// How far the card is shrunk or enlarged against its natural size: content 180 wide in a widget of
// 90 gives 0.5. Empty content gives 1, which avoids a division by zero.
double MIPCallout::scale() const
{
    const double content = inputs_.card.size().width();
    return content > 0 ? width() / content : 1;
}

void MIPCallout::resizeEvent(QResizeEvent *event)
{
    // The button is a child widget that the painter's scaling does not reach, so its side is
    // scaled here: at a font scale of 1 and a card scale of 0.5 it is 9.
    const int side = int(std::lround(buttonSide * CardPainting::fontScale(textSize) * scale()));
    button_->setGeometry(0, 0, side, side);
    QWidget::resizeEvent(event);
}

// Places title and rows in the content's own units, not in widget pixels; paintEvent() scales the
// painter to match.
StatisticsCardLayout::Layout MIPCallout::layout() const
{
    StatisticsCardLayout::Content content = CardPainting::measuredContent(textSize);
    content.size = inputs_.card.size();
    content.title = title_;
    content.rows = rows_;
    content.collapsed = inputs_.collapsed;
    return StatisticsCardLayout::layout(StatisticsCardLayout::projectionCard, content);
}

void MIPCallout::paintEvent(QPaintEvent *)
{
    const QSizeF size = inputs_.card.size();
    // Written as negated comparisons so that a size that is not a number is turned away too,
    // before the divisions below.
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    QPainter painter(this);
    painter.scale(width() / size.width(), height() / size.height());
    const QRectF rect(QPointF(0, 0), size);
    const QColor colour = measurementColor(inputs_.card.mark);
    CardPainting::paintPanel(painter, rect, colour, inputs_.selected ? 1.1 : 0.75);

    const QFont font = CardPainting::font(textSize);
    const StatisticsCardLayout::Layout placed = layout();
    CardPainting::paintText(painter, placed.title, title_, font, Qt::AlignHCenter | Qt::AlignVCenter, colour);
    // The layout decides how many rows it places, so the loop stops at the shorter of the two
    // lists.
    for (std::size_t i = 0; i < placed.rows.size() && i < rows_.size(); ++i) {
        CardPainting::paintText(painter, placed.rows[i].label, rows_[i].label, font,
                                Qt::AlignLeft | Qt::AlignVCenter, Qt::white);
        CardPainting::paintText(painter, placed.rows[i].value, rows_[i].value, font,
                                Qt::AlignRight | Qt::AlignVCenter, Qt::white);
    }
}

void MIPCallout::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A set press_ means that the left button went down on this card; the move and release
    // handlers do nothing without it.
    press_ = event->scenePosition();
    dragging_ = false;
    event->accept();
}

void MIPCallout::mouseMoveEvent(QMouseEvent *event)
{
    if (!press_ || !event->buttons().testFlag(Qt::LeftButton))
        return;
    // The distance is measured in window coordinates: the card itself moves.
    const QPointF translation = event->scenePosition() - *press_;
    // Checked only until the drag has begun, so a card can later be brought back close to where it
    // started.
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < dragThreshold)
        return;
    dragging_ = true;
    // The centre is kept from the first move of the drag, because each move gives the card a new
    // frame. From a centre at 100, moves of 10 and then 12 lead to 110 and 112; starting from the
    // moved card, the second would give 122.
    const QPointF start = dragStart_.value_or(inputs_.card.frame().center());
    dragStart_ = start;
    if (const auto move = inputs_.move) // a copy, as for the toggle
        move(start + translation);
    event->accept();
}

void MIPCallout::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !press_)
        return;
    // Read before the state is cleared below. All of it is cleared before the selection, which may
    // rebuild the cards.
    const bool clicked = !dragging_;
    press_.reset();
    dragging_ = false;
    // The next drag has to start from wherever the card stands then.
    dragStart_.reset();
    if (clicked && inputs_.owner) {
        // Control or Alt adds to the selection. The click goes to the workspace that owns the mark
        // and does nothing when there is none.
        const bool extending = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        inputs_.owner->marks().selectMeasurement(inputs_.card.mark.id, extending, false);
    }
    event->accept();
}

// --- The layer -------------------------------------------------------------------------

MIPRegionStatistics::MIPRegionStatistics(Workspace *workspace, QWidget *parent, Preferences preferences)
    : QWidget(parent), workspace_(workspace), preferences_(std::move(preferences))
{
    // In Qt this attribute also keeps mouse events from a widget's children. The cards are
    // therefore children of the layer's parent, beside the layer, and still get their clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // Filed under the volume the callout's region belongs to.
    storeCallout = [this](const QUuid &id) {
        if (!workspace_)
            return;
        // Looks among the cards of the latest rebuild, so nothing is filed for a region that is no
        // longer shown, nor below for one without a source volume.
        const auto card = std::find_if(cards_.begin(), cards_.end(),
                                       [&](const StatisticsCard &shown) { return shown.id() == id; });
        if (card == cards_.end())
            return;
        if (const std::shared_ptr<Volume> volume = workspace_->marks().sourceVolume(card->mark))
            workspace_->storeMIPCallout(id, volume, inputs_.pane);
    };
    if (workspace_)
        connect(workspace_, &Workspace::overlayChanged, this, &MIPRegionStatistics::rebuild);
    // With a preferences function given, changes to the shared preferences are not followed; its
    // values are read again at the next rebuild.
    if (!preferences_)
        connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this,
                &MIPRegionStatistics::rebuild);
}

MIPRegionStatistics::~MIPRegionStatistics()
{
    // The cards belong to the parent widget and would outlive the layer, while their callbacks
    // hold a bare pointer to it. A card the parent has already deleted is null here.
    for (const QPointer<MIPCallout> &callout : callouts_)
        delete callout.data();
}

StationConfiguration MIPRegionStatistics::preferences() const
{
    return preferences_ ? preferences_() : StationPreferences::current();
}

void MIPRegionStatistics::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    rebuild();
}

std::vector<MIPCallout *> MIPRegionStatistics::callouts() const
{
    std::vector<MIPCallout *> shown;
    // Asks whether a card would show within the parent, so the answer does not depend on the
    // window being open.
    for (const QPointer<MIPCallout> &callout : callouts_)
        if (callout && callout->isVisibleTo(parentWidget()))
            shown.push_back(callout.data());
    return shown;
}

// Describes the pane for the arrangement: header rows, cards, regions and the volume's image. It
// uses the workspace and the volume unchecked, so rebuild() tests both first.
MIPCardRoom::Scene MIPRegionStatistics::roomScene(const StationConfiguration &station) const
{
    MIPCardRoom::Scene scene;
    scene.rows = inputs_.headerRows;
    scene.pane = inputs_.camera.size;
    // Both tables are held in locals, so the iterators found below stay valid and are compared
    // with the end of the same table.
    const auto collapsedTable = workspace_->marks().collapsedMIPCallouts();
    const auto anchorTable = workspace_->marks().mipCalloutAnchors();
    const auto collapsed = collapsedTable.find(inputs_.pane);
    const auto anchors = anchorTable.find(inputs_.pane);
    const QString displayUnit = inputs_.volume->displayUnit(station.normalization).unit;
    // The table's sizes are for the design's font; the card font may be larger.
    const double grown = CardPainting::fontScale(textSize);
    for (const PatientNotes::Entry &entry : inputs_.entries) {
        const QUuid id = entry.mark.id;
        const bool hasTLG = entry.mark.stats.tlg.has_value();
        MIPCardRoom::Card card;
        // Both sizes are given, because the arrangement and not this method decides which cards
        // are collapsed. With a font scale of 1.2, a size of 100 by 40 becomes 120 by 48.
        card.expanded = StatisticsCardText::mipCardSize(false, displayUnit, inputs_.volume->unit, hasTLG) * grown;
        card.collapsed = StatisticsCardText::mipCardSize(true, displayUnit, inputs_.volume->unit, hasTLG) * grown;
        card.userCollapsed = collapsed != collapsedTable.end() && collapsed->second.count(id);
        card.selected = inputs_.selected == id;
        if (anchors != anchorTable.end())
            if (const auto found = anchors->second.find(id); found != anchors->second.end())
                card.anchor = found->second;
        // One card per entry, in the same order; rebuild() relies on this when it uses one index
        // for entries, cards and places. The lesions may be fewer, as a mark without a region adds
        // none.
        scene.cards.push_back(card);
        if (const auto region = entry.mark.region())
            scene.lesions.push_back(MIPCardRoom::sweep(inputs_.camera, region->center, region->radius));
    }
    // The union of the projected corners bounds the volume's image; it is then cut to the pane,
    // since it can reach beyond it.
    for (const Vec3 &corner : inputs_.volume->corners())
        scene.image |= MIPCardRoom::sweep(inputs_.camera, corner, 0);
    scene.image &= QRectF(QPointF(0, 0), scene.pane);
    return scene;
}

// Works out all cards anew from the inputs and the workspace's tables. Without a workspace, a
// volume or a pane of positive size it hides the widgets, keeps them for reuse and leaves no
// leaders to paint.
void MIPRegionStatistics::rebuild()
{
    cards_.clear();
    const QSizeF paneSize = inputs_.camera.size;
    if (!workspace_ || !inputs_.volume || !(paneSize.width() > 0) || !(paneSize.height() > 0)) {
        for (const QPointer<MIPCallout> &callout : callouts_)
            if (callout)
                callout->hide();
        update();
        return;
    }
    const StationConfiguration station = preferences();
    const MIPCardRoom::Scene scene = roomScene(station);
    const std::vector<MIPCardRoom::Placed> placed = MIPCardRoom::arrange(scene);
    crowded_.clear();
    for (std::size_t i = 0; i < placed.size() && i < inputs_.entries.size(); ++i) {
        // The natural size for the chosen state. The frame may differ from it, and the card then
        // scales its contents to fit.
        const QSizeF content = placed[i].collapsed ? scene.cards[i].collapsed : scene.cards[i].expanded;
        cards_.push_back(StatisticsCard{inputs_.entries[i].mark, placed[i].frame, Pane::mip, {}, content, true});
        if (placed[i].crowded)
            crowded_.insert(inputs_.entries[i].mark.id);
    }
    // Comes after cards_ is complete, since the widgets are matched to the cards by index.
    showCallouts(station, placed);
    update();
}

void MIPRegionStatistics::showCallouts(const StationConfiguration &station,
                                       const std::vector<MIPCardRoom::Placed> &placed)
{
    // One card widget per card, reused in order.
    while (callouts_.size() < cards_.size())
        callouts_.push_back(new MIPCallout(parentWidget()));
    const auto notes = workspace_->marks().patientNotes;
    // Runs over the widgets, not the cards, so that those left over from a longer list are hidden.
    for (std::size_t i = 0; i < callouts_.size(); ++i) {
        MIPCallout *callout = callouts_[i];
        if (!callout)
            continue;
        std::optional<PatientNotes::Entry> entry;
        if (i < cards_.size() && notes)
            if (const auto found = notes->entries().find(cards_[i].id()); found != notes->entries().end())
                entry = found->second;
        // The entry is looked up afresh in the patient's notes, so a mark that has been removed or
        // has lost its owner shows no card.
        if (!entry || !entry->owner) {
            callout->hide();
            continue;
        }
        const QUuid id = cards_[i].id();
        MIPCallout::Inputs card;
        card.card = cards_[i];
        card.owner = qobject_cast<Workspace *>(entry->owner.data());
        card.volume = inputs_.volume;
        card.selected = inputs_.selected == id;
        // The index is in range: an entry is found only for an index within cards_, which is never
        // longer than placed.
        card.collapsed = placed[i].collapsed;
        // Both callbacks hold the id and not the index, because after another rebuild the same
        // index may stand for another mark.
        card.toggle = [this, id] { toggleCollapsed(id); };
        card.move = [this, id](QPointF centre) { moveCallout(id, centre); };
        callout->setInputs(std::move(card), station);
        callout->show();
        // Raised in turn, so a later card lies above an earlier one where they overlap.
        callout->raise();
    }
}

void MIPRegionStatistics::toggleCollapsed(const QUuid &id)
{
    if (!workspace_)
        return;
    // A card collapsed for want of room opens where it stands, as if the
    // user had placed it there.
    if (crowded_.count(id)) {
        for (const StatisticsCard &card : cards_)
            if (card.id() == id)
                moveCallout(id, card.frame().center());
        return;
    }
    const Pane pane = inputs_.pane;
    // The table holds a set of collapsed ids for each pane; the pane's set is made when its first
    // card is collapsed.
    workspace_->marks().collapsedMIPCallouts.modify([&](auto &table) {
        const auto found = table.find(pane);
        if (found != table.end() && found->second.count(id))
            found->second.erase(id);
        else
            table[pane].insert(id);
    });
    // Filed after the table has changed, as moveCallout() does too.
    storeCallout(id);
}

void MIPRegionStatistics::moveCallout(const QUuid &id, QPointF centre)
{
    const QSizeF size = inputs_.camera.size;
    if (!workspace_ || !(size.width() > 0) || !(size.height() > 0))
        return;
    // Kept as a fraction of the pane, so the card holds its relative place when the pane is
    // resized: a centre at (300, 100) in a pane of 600 by 400 gives (0.5, 0.25).
    const QPointF anchor(centre.x() / size.width(), centre.y() / size.height());
    if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y()))
        return;
    const Pane pane = inputs_.pane;
    workspace_->marks().mipCalloutAnchors.modify([&](auto &table) { table[pane][id] = anchor; });
    storeCallout(id);
}

// Draws the leaders in the layer's coordinates, while the cards use the same frames in the
// parent's. The layer therefore has to sit at the parent's origin, or lines and cards would come
// apart.
void MIPRegionStatistics::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const StatisticsCard &card : cards_) {
        // The mark's own region centre comes first and the centre of its region shape second; a
        // mark with neither gets a card without a leader.
        std::optional<Vec3> centre = card.mark.regionCenter();
        if (!centre)
            if (const auto region = card.mark.region())
                centre = region->center;
        if (!centre)
            continue;
        const auto leader = StatisticsCardText::mipLeader(inputs_.camera.project(*centre), card.frame());
        if (!leader)
            continue;
        painter.setPen(QPen(measurementColor(card.mark), 0.8));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(*leader);
        painter.drawEllipse(leader->p1(), 2.0, 2.0);
    }
}
