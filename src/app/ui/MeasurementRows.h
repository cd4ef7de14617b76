#pragma once

// The rows of one workspace's marks in the inspector's list: a dot in the
// mark's colour, its label and, while selected, a checkmark on a faint
// accent fill. A click selects the mark and brings the panes to it (Ctrl or
// Alt extends the selection); a mark shown from elsewhere in the study is
// first taken into the workspace that receives commands.

#include "app/InspectorText.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <vector>

class Workspace;

class MeasurementRow final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 24;
    static constexpr int dotSide = 5;
    static constexpr int padding = 7;
    static constexpr qreal cornerRadius = 3;
    static constexpr double selectedOpacity = 0.14;

    MeasurementRow(const ImageMeasurement &mark, bool selected, QWidget *parent = nullptr);

    QUuid id() const { return id_; }
    bool isSelected() const { return selected_; }
    QColor dotColor() const { return color_; }
    // The centre of the dot in the row.
    QPoint dotCentre() const;
    // The modifiers held at the last click.
    Qt::KeyboardModifiers clickModifiers() const { return modifiers_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QUuid id_;
    QColor color_;
    bool selected_ = false;
    Qt::KeyboardModifiers modifiers_;
};

class MeasurementRows final : public QWidget
{
    Q_OBJECT

public:
    // owner receives the clicks; it must outlive the rows.
    MeasurementRows(Workspace &owner, InspectorText::RowGroup group, QWidget *parent = nullptr);

    const std::vector<MeasurementRow *> &rows() const { return rows_; }

private:
    QPointer<Workspace> owner_;
    InspectorText::RowGroup group_;
    std::vector<MeasurementRow *> rows_;
};
