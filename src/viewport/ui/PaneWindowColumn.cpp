/*
 * Keeps the fusion toggle and the window bars of a pane in line with its facts. refresh passes
 * them on to the bars and the toggle, place sets the column's geometry, and barAreas reports where
 * the bars stand. Each part remembers what it was built for, the bars as a text key and the toggle
 * as its cleared state, and is rebuilt only when that differs. Bars are held by QPointer because
 * Qt may delete them later than they leave the list.
 */
#include "viewport/ui/PaneWindowColumn.h"

#include "viewport/ui/SnapshotAnchor.h"
#include "preferences/ui/WorkstationStyle.h"
#include "viewport/PaneFacts.h"
#include "viewport/ui/ExactWindowField.h"
#include "viewport/ui/IntensityWindowControl.h"
#include "viewport/ui/PaneControls.h"
#include "viewport/ui/PaneTile.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

PaneWindowColumn::PaneWindowColumn(QWidget *pane) : QWidget(pane)
{
    auto *columnLayout = new QVBoxLayout(this);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(5);
    fusionToggle_ = new PaneTile(QSize(22, 18), 3, 0.55, this);
    SnapshotAnchor::markAsChrome(fusionToggle_);
    columnLayout->addWidget(fusionToggle_, 0, Qt::AlignLeft);
    bars_ = new QWidget(this);
    auto *barsLayout = new QHBoxLayout(bars_);
    barsLayout->setContentsMargins(0, 0, 0, 0);
    barsLayout->setSpacing(3);
    barsLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch of 1 gives the bars all the height the toggle leaves.
    columnLayout->addWidget(bars_, 1);
    connect(fusionToggle_, &QAbstractButton::clicked, this, [this] {
        // The action is copied before it runs: if it led to a refresh, fusionAction_ could be
        // replaced while its callable is still executing.
        if (const auto action = fusionAction_)
            action();
    });
}

void PaneWindowColumn::refresh(Workspace &workspace, Pane pane, const PaneFacts &facts,
                               const CTWindowLibrary *library, bool textVisible)
{
    setVisible(textVisible);
    refreshBars(workspace, pane, facts, library, textVisible);
    refreshToggle(workspace, pane, facts, textVisible);
}

void PaneWindowColumn::refreshToggle(Workspace &workspace, Pane pane, const PaneFacts &facts, bool textVisible)
{
    const auto toggle = fusionToggle(facts, textVisible);
    fusionToggle_->setVisible(toggle.has_value());
    if (!toggle) {
        // Forgetting the state makes the toggle fetch a new action when it comes back, even in the
        // same form as before.
        fusionToggleCleared_.reset();
        fusionAction_ = {};
        return;
    }
    // The toggle acts by the state it was built for.
    if (fusionToggleCleared_ != toggle->cleared) {
        fusionToggleCleared_ = toggle->cleared;
        fusionAction_ = PaneControls::fusionToggle(workspace, pane);
    }
    // The letter F is drawn as text; any other value is taken as the name of a symbol.
    if (toggle->symbol == QLatin1String("F")) {
        fusionToggle_->setTextFont(workstationFont(workstationCaption));
        fusionToggle_->setContent(PaneTile::Content::text, toggle->symbol);
    } else {
        fusionToggle_->setContent(PaneTile::Content::symbol, toggle->symbol, QSizeF(9, 9));
    }
    fusionToggle_->setAccessibleName(toggle->label);
    fusionToggle_->setToolTip(toggle->help.toHtmlEscaped());
}

void PaneWindowColumn::refreshBars(Workspace &workspace, Pane pane, const PaneFacts &facts,
                                   const CTWindowLibrary *library, bool textVisible)
{
    const int count = library && textVisible ? windowBarCount(facts) : 0;
    const QString identity = windowBarIdentity(workspace, facts);
    // Joins count, identity and library address, as in "2|identity|7f10". The address serves for
    // comparison only. A change in any of the three rebuilds the bars; otherwise they keep their
    // state.
    const QString madeFor = QString::number(count) + QLatin1Char('|') + identity + QLatin1Char('|') +
                            QString::number(reinterpret_cast<quintptr>(library), 16);
    const QString title = ::paneTitle(facts);
    if (madeFor != barsMadeFor_) {
        barsMadeFor_ = madeFor;
        makeBars(workspace, pane, library, count, title);
    }
    for (std::size_t i = 0; i < windowBars_.size(); ++i) {
        IntensityWindowControl *bar = windowBars_[i];
        if (!bar)
            continue;
        const bool last = i + 1 == windowBars_.size();
        bar->setPaneTitle(title);
        // The last bar alone follows the pane's palette and inversion. With two bars the first
        // keeps the black and white palette makeBars gave it.
        if (last) {
            bar->setColourMap(workspace.palette(pane));
            bar->setOnLightBackground(workspace.showsInverseEmission(pane));
        }
        bar->setTextVisible(textVisible);
    }
}

// count is 0 without a library.
void PaneWindowColumn::makeBars(Workspace &workspace, Pane pane, const CTWindowLibrary *library, int count,
                                const QString &title)
{
    // A bar's own menu can cause this (Clear Fusion): it goes once its
    // event is handled.
    for (auto &bar : windowBars_)
        if (bar) {
            // Deletion is deferred, so without hiding, the old bars would stand beside the new
            // ones until then.
            bar->hide();
            bar->deleteLater();
        }
    windowBars_.clear();
    for (int i = 0; i < count; ++i) {
        // With two bars, index 0 is the CT bar and gets anatomical true, index 1 gets false. A
        // single bar gets no value and takes the pane's palette.
        const bool ctOfTwo = count == 2 && i == 0;
        std::optional<bool> anatomical;
        if (count == 2)
            anatomical = ctOfTwo;
        auto *bar = new IntensityWindowControl(workspace, *library, pane, ctOfTwo ? Palette::bw : workspace.palette(pane),
                                               title, !ctOfTwo && workspace.showsInverseEmission(pane), anatomical,
                                               bars_);
        bars_->layout()->addWidget(bar);
        windowBars_.emplace_back(bar);
    }
}

void PaneWindowColumn::place(QSize paneSize, const PaneFacts &facts)
{
    const double column = columnHeight(QSizeF(paneSize), facts.showsProjection);
    // At least 55 wide, and wider when the bars ask for it.
    const int columnWidth = std::max(61 - 6, bars_->sizeHint().width());
    // Six points from the left edge, or from the right for a planar dynamic: a pane of 400 with a
    // column of 55 gives x 339.
    const int columnX = facts.planarDynamic ? paneSize.width() - 6 - columnWidth : 6;
    setGeometry(columnX, int((paneSize.height() - column) / 2), columnWidth, std::max(1, int(column)));
}

std::vector<IntensityWindowControl *> PaneWindowColumn::windowBars() const
{
    std::vector<IntensityWindowControl *> bars;
    for (const auto &bar : windowBars_)
        if (bar)
            bars.push_back(bar);
    return bars;
}

// Not const, since it activates layouts to get current geometry. Bars hidden within the pane are
// left out, and the pane itself need not be on screen.
std::vector<WindowBarArea> PaneWindowColumn::barAreas()
{
    std::vector<WindowBarArea> areas;
    QWidget *pane = parentWidget();
    if (!isVisibleTo(pane))
        return areas;
    // The column settles its layouts on the next pass of the event loop; the
    // badges are placed against where the bars stand after it.
    for (QWidget *owner : {static_cast<QWidget *>(this), bars_})
        owner->layout()->activate();
    // mapTo needs the pane to be an ancestor of the widget, which holds for everything inside the
    // column.
    const auto inPane = [pane](const QWidget *widget) {
        return QRectF(QPointF(widget->mapTo(pane, QPoint(0, 0))), QSizeF(widget->size()));
    };
    for (IntensityWindowControl *bar : windowBars()) {
        if (!bar->isVisibleTo(pane))
            continue;
        bar->layout()->activate();
        areas.push_back({inPane(bar->field(IntensityWindowControl::Handle::maximum)), inPane(bar->column())});
    }
    return areas;
}
