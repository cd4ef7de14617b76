#pragma once

// One card of the launcher's series preview: a 56 × 56 black box with the
// series' thumbnail (a spinner while it is made, the image symbol when it
// cannot be), the name on one line and "<modality>  ·  <n> slices" below.
// The thumbnail comes from the shared cache or is made on the utility pool;
// a reload or the card's removal stops the running load and drops its result
// (neither shown nor cached). A cleared cache reloads every card.
// A click reports clicked(false), a double click clicked(true); a right click
// or Ctrl+click asks for the menu without a click.

#include "catalog/SeriesIndex.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <stop_token>

class LauncherThumbnailCache;
class QTimer;

class SeriesPreviewCard final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int boxSide = 56;
    static constexpr int spacing = 5;

    SeriesPreviewCard(const SeriesIndex &series, LauncherThumbnailCache &cache, QWidget *parent = nullptr);
    ~SeriesPreviewCard() override;

    const SeriesIndex &series() const { return series_; }
    // A changed image table starts a new load; the old image stays until then.
    void setSeries(const SeriesIndex &series);
    bool selected() const { return selected_; }
    void setSelected(bool selected);

    enum class Look { loading, thumbnail, symbol };
    Look look() const;
    const QImage &thumbnail() const { return thumbnail_; }
    // The thumbnail box in the card's coordinates.
    QRect boxRect() const { return QRect(0, 0, boxSide, boxSide); }
    QString caption() const;
    // Forgets the image and makes it again.
    void reload();

    QSize sizeHint() const override;
    // Makes the cards' accessibility: a button "Preview <name>" whose press
    // selects and whose "Open series" opens. Once per process.
    static void installAccessibility();
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked(bool doubleClick);
    // The accessibility action "Open series": opens without selecting.
    void openRequested();
    void menuRequested(const QPoint &globalPosition);
    // A load ended, with or without an image.
    void loadFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void load();
    void stopLoad();

    SeriesIndex series_;
    LauncherThumbnailCache &cache_;
    bool selected_ = false;
    QImage thumbnail_;
    bool finished_ = false;
    int epoch_ = 0;
    std::shared_ptr<std::stop_source> running_;
    QTimer *spin_ = nullptr;
    int spinStep_ = 0;
};
