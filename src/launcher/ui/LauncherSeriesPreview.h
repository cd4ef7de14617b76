#pragma once

// The "Series Preview" panel of the launcher: the series of the previewed
// study as a grid of cards (as many columns of at least 68 points as fit),
// by name then id. A click selects a series, a double click selects and
// opens it, a right click or Ctrl+click offers the four series actions,
// which select and then act. The panel carries out no action itself: it
// hands the action, the study and the series to `action`. The selection is
// the launcher's, so it survives the panel; the panel keeps it valid for the
// study it shows.

#include "catalog/StudyRecord.h"
#include "launcher/SeriesDetails.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class LauncherPreviewSelection;
class LauncherThumbnailCache;
class QLabel;
class QMenu;
class QScrollArea;
class SeriesPreviewCard;

class LauncherSeriesPreview final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 68;
    static constexpr int columnSpacing = 8;
    static constexpr int rowSpacing = 10;

    using Action = std::function<void(SeriesPreviewAction, const StudyRecord &, const SeriesIndex &)>;

    LauncherSeriesPreview(LauncherPreviewSelection &selection, LauncherThumbnailCache &cache,
                          QWidget *parent = nullptr);

    // The launcher's handler of the series actions.
    Action action;
    // Whether an action can run here; a menu entry that cannot is shown disabled.
    std::function<bool(SeriesPreviewAction)> canPerform;

    const std::optional<StudyRecord> &record() const { return record_; }
    // Another study clears the selection; the same study with other series
    // keeps it unless its series is gone.
    void setRecord(const std::optional<StudyRecord> &record);

    // The cards in grid order.
    std::vector<SeriesPreviewCard *> cards() const;
    SeriesPreviewCard *card(const QString &seriesID) const;
    // The open action menu, else null.
    QMenu *menu() const { return menu_; }
    // The menu of a card as it opens on a right click.
    void showMenu(SeriesPreviewCard *card, const QPoint &globalPosition);
    // How many columns fit a width.
    static int columnsFor(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildCards();
    void placeCards();
    void markSelection();
    void perform(SeriesPreviewAction action, const SeriesIndex &series);

    LauncherPreviewSelection &selection_;
    LauncherThumbnailCache &cache_;
    std::optional<StudyRecord> record_;
    QLabel *empty_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *grid_ = nullptr;
    std::vector<SeriesPreviewCard *> cards_;
    QPointer<QMenu> menu_;
};
