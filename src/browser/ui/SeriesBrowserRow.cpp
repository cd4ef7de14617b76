/*
 * Stacks a drag source over a caller-supplied label, so that the overlay takes the row's mouse
 * input while the label decides its size. Both are children of the row and are stretched to its
 * full rectangle on each resize.
 */
#include "browser/ui/SeriesBrowserRow.h"

#include "browser/ui/WorkstationDragSource.h"

SeriesBrowserRow::SeriesBrowserRow(const BrowserSeries &item, const QString &name, bool allowsFusionDrag,
                                   std::function<void()> action, QWidget *label, QWidget *parent)
    : QWidget(parent), label_(label), source_(new WorkstationDragSource(this))
{
    label_->setParent(this);
    WorkstationDragSource::Config config;
    config.item = WorkstationDragSource::encoder(item);
    config.type = WorkstationType::series;
    config.operation = Qt::CopyAction;
    config.name = name;
    config.click = std::move(action);
    if (allowsFusionDrag) {
        // The copy differs from the item only in this flag. Without a fusion drag, modifiedItem
        // stays empty, which setConfig passes on as having no modified payload.
        BrowserSeries fusion = item;
        fusion.fusionOnly = true;
        config.modifiedItem = WorkstationDragSource::encoder(fusion);
    }
    source_->setConfig(std::move(config));
    // The source became a child before the label did, so it would otherwise lie beneath the label.
    source_->raise();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize SeriesBrowserRow::sizeHint() const
{
    return label_->sizeHint();
}

QSize SeriesBrowserRow::minimumSizeHint() const
{
    return label_->minimumSizeHint();
}

bool SeriesBrowserRow::hasHeightForWidth() const
{
    return label_->hasHeightForWidth();
}

int SeriesBrowserRow::heightForWidth(int width) const
{
    return label_->heightForWidth(width);
}

void SeriesBrowserRow::resizeEvent(QResizeEvent *)
{
    label_->setGeometry(rect());
    source_->setGeometry(rect());
}
