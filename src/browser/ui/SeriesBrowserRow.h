#pragma once

// A clickable, draggable series row: the caller's label beneath a drag source
// that carries the row's series (and, where the row allows fusion drags, the
// same series marked for fusion only on an Alt or right-button drag), and runs
// the row's action on a click.

#include "browser/BrowserSeries.h"

#include <QWidget>

#include <functional>

class WorkstationDragSource;

class SeriesBrowserRow final : public QWidget
{
    Q_OBJECT

public:
    SeriesBrowserRow(const BrowserSeries &item, const QString &name, bool allowsFusionDrag,
                     std::function<void()> action, QWidget *label, QWidget *parent = nullptr);

    QWidget *label() const { return label_; }
    WorkstationDragSource *dragSource() const { return source_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *label_;
    WorkstationDragSource *source_;
};
