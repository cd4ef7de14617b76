#pragma once

// The series browser column: the series of the open studies grouped by study
// and acquisition, each series a row that shows it on a click or is dragged
// onto a pane. Its content is SeriesBrowserModel's and its clicks
// browserClick's; it reads and acts through the port, and holds no state.

#include "browser/SeriesBrowserModel.h"
#include "platform/ui/CoalescedRefresh.h"
#include "browser/SeriesBrowserPort.h"

#include <QPointer>
#include <QWidget>

class QAbstractAnimation;
class QLabel;
class QScrollArea;
class QVariantAnimation;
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

// The place of one item in the list: the item, indented and below the gap
// that parts it from the item above, shown from its top down to a fraction
// of its height. Opening and closing groups grow and shrink that fraction.
class BrowserItemFrame final : public QWidget
{
    Q_OBJECT

public:
    BrowserItemFrame(QWidget *item, int indent, int gap, QWidget *parent = nullptr);

    QWidget *item() const { return item_; }
    double fraction() const { return fraction_; }
    void setFraction(double fraction);
    // The whole height at this width, gap included.
    int naturalHeight(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *item_;
    int indent_;
    int gap_;
    double fraction_ = 1;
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
    // The frame of each item, in the same order.
    const std::vector<BrowserItemFrame *> &itemFrames() const { return frames_; }
    // The opening or closing of a group under way, else null.
    QAbstractAnimation *expansionAnimation() const;

Q_SIGNALS:
    // A reference series without a planar volume was clicked: the screen
    // shows it in its reference sheet.
    void referenceSheetRequested(const ReferenceSeries &series);

private:
    void scheduleRefresh();
    QWidget *makeItem(const SeriesBrowserItem &item);
    void click(const SeriesBrowserItem &item);
    // A study or acquisition header was clicked: the group opens or closes,
    // new rows growing from nothing and leaving rows shrinking before they
    // go, or at once when the desktop asks for reduced motion.
    void toggleGroup(const QString &study, const QString &acquisition);
    void animateFrames(std::vector<BrowserItemFrame *> frames, bool growing, int duration);
    // Brings a running opening or closing to its end.
    void finishExpansion();

    QPointer<SeriesBrowserPort> port_;
    SeriesBrowserModel model_;
    QLabel *count_;
    QWidget *loading_;
    QLabel *hint_;
    QLabel *empty_;
    QScrollArea *scroll_;
    QVBoxLayout *list_ = nullptr;
    std::vector<QWidget *> items_;
    std::vector<BrowserItemFrame *> frames_;
    // Rows still shrinking hold a refresh until they have gone.
    CoalescedRefresh refreshSoon_{this, [this] { refresh(); }, [this] { return collapsing_; }};
    QPointer<QVariantAnimation> expansion_;
    // While leaving rows shrink, the list keeps them: announced changes wait.
    bool collapsing_ = false;
};
