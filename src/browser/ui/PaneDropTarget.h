#pragma once

// A pane's drop target: it hosts the pane's content and, while an acceptable
// drag of the program hovers over it, lays a 2-point border over the whole
// pane (grey for an assignment, a review or a pane swap, the accent colour
// for a fusion). Its four functions come from its owner and decide what a
// drag may do and what a drop does (DropDecision).

#include "browser/DropDecision.h"
#include "pane/ui/PaneBorderOverlay.h"

#include <QColor>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

class PaneDropTarget final : public QWidget
{
    Q_OBJECT

public:
    explicit PaneDropTarget(QWidget *parent = nullptr);
    ~PaneDropTarget() override;

    void setFunctions(DropFunctions functions) { functions_ = std::move(functions); }
    // The pane inside; it fills the target, below the border.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

    // Reads the payloads of the data; formats that are absent or do not
    // decode count as none.
    static DropPayloads payloads(const QMimeData &data);

    // The drag of the program entering, leaving and dropping.
    Qt::DropAction dragEntered(const QMimeData &data);
    void dragLeft();
    bool dropped(const QMimeData &data);

    // The border shown now; invalid when none is.
    QColor borderColor() const;

    static QColor grey() { return QColor(170, 170, 170); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    DropFunctions functions_;
    DropDecision decision_;
    QPointer<QWidget> content_;
    PaneBorderOverlay *border_ = nullptr;
};
