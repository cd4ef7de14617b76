/*
 * Puts the date block and the filter fields into one popover and ties both to the filters of the
 * launcher's listing. The two forms share one binding: they read the current filters through it
 * and write changed ones back. The listing's filtersChanged signal then refreshes both forms, so a
 * change made in one, or elsewhere, shows in the other. The popover keeps no filters of its own.
 */
#include "launcher/ui/FilterPopover.h"

#include "catalog/StudyFilters.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/ui/LauncherFilterForms.h"
#include "platform/ui/WheelGuard.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FilterPopover::FilterPopover(LauncherState &state, QWidget &anchor, LauncherDateFilter::Clock today, QWidget *parent)
    : LauncherPopover(anchor, parent), state_(state)
{
    setObjectName(QStringLiteral("filterPopover"));
    setFixedWidth(335);
    FiltersBinding binding;
    // The child forms keep copies of the binding, so its functions hold a guarded pointer: once
    // the state is gone, reading yields default filters and writing does nothing.
    QPointer<LauncherState> owner(&state_);
    binding.read = [owner] { return owner ? owner->listing().filters() : StudyFilters(); };
    binding.write = [owner](const StudyFilters &filters) {
        if (owner)
            owner->listing().setFilters(filters);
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
    // With false for album, the form shows every text row and the status list. The status names
    // are taken once, here, so the list does not change while this popover exists.
    fields_ = new LauncherFilterFields(binding, false, state_.listing().filterStatusNames(), today, this);
    layout->addWidget(fields_);
    auto *buttons = new QHBoxLayout;
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    layout->addLayout(buttons);
    WheelGuard::install(*this);
    // Clear writes default filters and touches no control itself.
    connect(clear_, &QPushButton::clicked, this, [this] { state_.listing().setFilters(StudyFilters()); });
    connect(done_, &QPushButton::clicked, this, &QWidget::close);
    // "Clear" and any other change of the filters: the controls follow.
    connect(&state_.listing(), &LauncherListing::filtersChanged, this, [this] {
        dates_->refresh();
        fields_->refresh();
    });
}
