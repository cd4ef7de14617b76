#pragma once

// The series browser column: the series of the open studies grouped by study
// and acquisition, each series a row that shows it on a click or is dragged
// onto a pane. Its content is SeriesBrowserModel's and its clicks
// browserClick's; it reads and acts through the port, and holds no state.

#include "browser/SeriesBrowserModel.h"
#include "viewport/SeriesBrowserPort.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class SeriesBrowserRow;

// A study or acquisition header: chevron, title over subtitle, count capsule.
class BrowserHeader final : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserHeader(const SeriesBrowserItem &item, QWidget *parent = nullptr);
    bool isExpanded() const { return expanded_; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool expanded_;
};

// The label of a volume row, on its in-use fill and border.
class VolumeRowLabel final : public QWidget
{
    Q_OBJECT

public:
    VolumeRowLabel(const SeriesBrowserItem &item, QWidget *parent = nullptr);
    bool inUse() const { return inUse_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool inUse_;
};

class SeriesBrowserPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 218;

    explicit SeriesBrowserPanel(SeriesBrowserPort &port, QWidget *parent = nullptr);

    // Reads the port now; announced changes are read once the event loop runs,
    // never in the middle of a click or drag on a row.
    void refresh();

    const SeriesBrowserModel &model() const { return model_; }
    // The widget of each item, in the model's order.
    const std::vector<QWidget *> &itemWidgets() const { return items_; }

Q_SIGNALS:
    // A reference series without a planar volume was clicked: the screen
    // shows it in its reference sheet.
    void referenceSheetRequested(const ReferenceSeries &series);

private:
    void scheduleRefresh();
    QWidget *makeItem(const SeriesBrowserItem &item);
    void click(const SeriesBrowserItem &item);

    QPointer<SeriesBrowserPort> port_;
    SeriesBrowserModel model_;
    QLabel *count_;
    QWidget *loading_;
    QLabel *hint_;
    QLabel *empty_;
    QScrollArea *scroll_;
    QVBoxLayout *list_ = nullptr;
    std::vector<QWidget *> items_;
    bool refreshScheduled_ = false;
};
