#include "launcher/ui/FilterPopover.h"

#include "catalog/StudyFilters.h"
#include "launcher/LauncherState.h"
#include "launcher/ui/LauncherFilterForms.h"
#include "platform/ui/PopoverFrame.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

FilterPopover::FilterPopover(LauncherState &state, QWidget &anchor, LauncherDateFilter::Clock today, QWidget *parent)
    : QFrame(parent, Qt::Popup), state_(state), anchor_(&anchor)
{
    setObjectName(QStringLiteral("filterPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(335);
    FiltersBinding binding;
    QPointer<LauncherState> owner(&state_);
    binding.read = [owner] { return owner ? owner->filters() : StudyFilters(); };
    binding.write = [owner](const StudyFilters &filters) {
        if (owner)
            owner->setFilters(filters);
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Filter studies"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(workstationFont(workstationHeadline));
    layout->addWidget(title);
    dates_ = new LauncherDateFilters(binding, today, this);
    layout->addWidget(dates_);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);
    fields_ = new LauncherFilterFields(binding, false, state_.filterStatusNames(), today, this);
    layout->addWidget(fields_);
    auto *buttons = new QHBoxLayout;
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    layout->addLayout(buttons);
    connect(clear_, &QPushButton::clicked, this, [this] { state_.setFilters(StudyFilters()); });
    connect(done_, &QPushButton::clicked, this, &QWidget::close);
    // "Clear" and any other change of the filters: the controls follow.
    connect(&state_, &LauncherState::filtersChanged, this, [this] {
        dates_->refresh();
        fields_->refresh();
    });
}

void FilterPopover::open()
{
    if (anchor_)
        PopoverFrame::place(*this, *anchor_, PopoverPlacement::Edge::bottom);
    show();
}

void FilterPopover::mousePressEvent(QMouseEvent *event)
{
    // A press on the tile closes the popover; the press is not handed on to
    // the tile, which would open it again.
    if (!rect().contains(event->position().toPoint()) && anchor_
        && PopoverFrame::globalFrame(*anchor_).contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

void FilterPopover::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(secondaryTextColor(*this), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
