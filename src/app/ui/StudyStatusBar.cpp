/*
 * Shows a study's status in one row and shares the row's width among its items. The window's
 * workspace takes the button commands, while the followed workspace supplies the tracer strip,
 * through its active workspace, and the cursor readout. showStatus stores the whole texts and sets
 * what is visible; fitItems then measures everything, asks StatusBarRoom for the shares and
 * shortens the two texts that can give way. It runs again on each resize and layout request,
 * working from the stored texts and not from what the labels currently show.
 */
#include "app/ui/StudyStatusBar.h"

#include "app/StatusBarRoom.h"
#include "app/StudyStatus.h"
#include "app/ui/PositionReadoutLabel.h"
#include "app/ui/TracerStrip.h"
#include "platform/ui/SavePanel.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"
#include "viewport/WorkspacePaneModel.h"
#include "workspace/Workspace.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

const QString databaseTitle = QStringLiteral("Study Database");
// Also the button's object name, by which fitItems finds it; the two uses must stay the same.
const QString closeTitle = QStringLiteral("Close Study");

} // namespace

StudyStatusBar::StudyStatusBar(Workspace &windowWorkspace, Workspace &workspace, std::function<void()> closeStudy,
                               QWidget *parent)
    : QWidget(parent), windowWorkspace_(windowWorkspace), closeStudy_(std::move(closeStudy)),
      tracerWindowWorkspace_(std::make_unique<WorkspacePaneModel>(windowWorkspace))
{
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    setFont(workstationFont(workstationCaption));
    addStudyButtons(row);

    snapshotText_ = new QLabel(this);
    snapshotText_->setTextFormat(Qt::PlainText);
    row->addWidget(snapshotText_);
    saveCopy_ = new QPushButton(QStringLiteral("Save Copy…"), this);
    saveCopy_->setFlat(true);
    saveCopy_->hide();
    connect(saveCopy_, &QPushButton::clicked, this, [this] {
        // Read at the click, so the copy is of the snapshot that is the last one then; without one
        // the click does nothing.
        if (const std::optional<QString> file = windowWorkspace_.lastSnapshot()) {
            SavePanel panel;
            windowWorkspace_.saveCopy(*file, panel);
        }
    });
    row->addWidget(saveCopy_);
    addActivity(row);

    alignment_ = new QLabel(this);
    alignment_->setTextFormat(Qt::PlainText);
    row->addWidget(alignment_);
    // Needs alignment_ in the row already, because the strip is inserted right after it.
    placeTracerStrip(workspace.activeWorkspace());
    // The strip takes the free width, so its uptake reads whole.
    row->addStretch(0);
    notices_ = new QPushButton(this);
    notices_->setFlat(true);
    connect(notices_, &QPushButton::clicked, this, [this] { windowWorkspace_.studies().details.set(true); });
    row->addWidget(notices_);
    // The cursor readout, last: the caption font's digits share one width,
    // so the text holds still as the cursor moves.
    readout_ = new PositionReadoutLabel(this);
    row->addWidget(readout_);
    readout_->follow(workspace);
}

// Members are destroyed before the QWidget base deletes its children, so strips left to the base
// would outlive tracerWindowWorkspace_, which they were given.
StudyStatusBar::~StudyStatusBar()
{
    // Before their window workspace's model goes, also a strip still waiting
    // to be deleted.
    qDeleteAll(findChildren<TracerStrip *>());
}

void StudyStatusBar::addStudyButtons(QHBoxLayout *row)
{
    auto *database = new QPushButton(databaseTitle, this);
    database->setFlat(true);
    // Rendered once, in the text colour and at the pixel ratio of this moment.
    database->setIcon(QIcon(QPixmap::fromImage(SymbolImage::image(
        QStringLiteral("house"), QSize(13, 13), palette().color(QPalette::WindowText), devicePixelRatioF()))));
    database->setToolTip(QStringLiteral("Return to the study database"));
    database->setAccessibleName(databaseTitle);
    connect(database, &QPushButton::clicked, this, [this] { windowWorkspace_.studies().databaseVisible.set(true); });
    row->addWidget(database);
    database_ = database;

    auto *close = new QPushButton(closeTitle, this);
    close->setObjectName(closeTitle);
    close->setFlat(true);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QPushButton::clicked, this, [this] {
        if (closeStudy_)
            closeStudy_();
    });
    row->addWidget(close);
}

void StudyStatusBar::addActivity(QHBoxLayout *row)
{
    activity_ = new QWidget(this);
    auto *activityRow = new QHBoxLayout(activity_);
    activityRow->setContentsMargins(0, 0, 0, 0);
    activityRow->setSpacing(6);
    activityDot_ = new QLabel(activity_);
    activityDot_->setFixedSize(6, 6);
    activityText_ = new QLabel(activity_);
    activityText_->setTextFormat(Qt::PlainText);
    activityRow->addWidget(activityDot_);
    activityRow->addWidget(activityText_);
    row->addWidget(activity_);
}

void StudyStatusBar::showStatus(const StudyStatus &status)
{
    // Kept whole because fitItems may put an elided text into the label.
    wholeMessage_ = status.snapshotText;
    snapshotText_->setText(status.snapshotText);
    snapshotText_->setVisible(status.snapshotShown);
    saveCopy_->setVisible(status.saveCopyShown);

    activity_->setVisible(status.activityShown);
    const QColor dot = status.activityLit ? currentAccentColor() : QColor(Qt::gray);
    // The radius is half of the dot's fixed 6 by 6 size, which makes it round.
    activityDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dot.name()));
    wholeActivity_ = status.activityText;
    activityText_->setText(status.activityText);

    alignment_->setVisible(status.alignmentShown);
    alignment_->setText(status.alignmentText);
    // Taken afresh with each status, so a changed accent colour shows from the next one on.
    QPalette accent = alignment_->palette();
    accent.setColor(QPalette::WindowText, currentAccentColor());
    alignment_->setPalette(accent);

    notices_->setVisible(status.noticesShown);
    notices_->setText(status.noticesText);
    // Last, since the widths depend on the texts and visibility set above.
    fitItems();
}

bool StudyStatusBar::event(QEvent *event)
{
    // A changed item asks its layout again: the shares follow.
    if (event->type() == QEvent::LayoutRequest)
        fitItems();
    return QWidget::event(event);
}

void StudyStatusBar::resizeEvent(QResizeEvent *event)
{
    fitItems();
    QWidget::resizeEvent(event);
}

// The width an item takes in the row, with one spacing for its gap; null or hidden items take 0.
// isVisibleTo asks about the item's own state within the bar, so the answer also holds before the
// window is shown.
int StudyStatusBar::shownWidth(QWidget *item) const
{
    if (!item || !item->isVisibleTo(this))
        return 0;
    return std::max(item->sizeHint().width(), item->minimumSizeHint().width()) + layout()->spacing();
}

void StudyStatusBar::fitItems()
{
    // fitting_ keeps the text changes below from starting a nested pass, and database_ is null
    // until addStudyButtons has run.
    if (fitting_ || !database_)
        return;
    fitting_ = true;
    StatusBarRoom room;
    // The button is measured with the icon alone and then with its title, so that the fit can
    // choose between the two widths.
    database_->setText(QString());
    room.databaseSymbol = shownWidth(database_);
    database_->setText(databaseTitle);
    room.database = shownWidth(database_);
    const QMargins margins = layout()->contentsMargins();
    // Steady items keep their full width: the side margins of 14 + 14 = 28, plus each of the items
    // below while it is shown.
    room.steady = margins.left() + margins.right();
    for (QWidget *item : std::initializer_list<QWidget *>{findChild<QPushButton *>(closeTitle), saveCopy_, alignment_,
                                                          tracerStrip_.data(), notices_})
        room.steady += shownWidth(item);
    const int spacing = layout()->spacing();
    if (readout_->hasReadout())
        room.readout = std::max(readout_->sizeHint().width(), readout_->minimumSizeHint().width()) + spacing;
    // A little more than the glyphs, as a label's own hint has it.
    const auto textWidth = [](const QLabel *label, const QString &text) {
        return label->fontMetrics().horizontalAdvance(text) + 2 * label->margin() + 2;
    };
    // Measured from the whole message; the label's own hint would give the shortened text of an
    // earlier pass, and the message could not grow back when the bar widens.
    if (snapshotText_->isVisibleTo(this))
        room.message = textWidth(snapshotText_, wholeMessage_) + spacing;
    // The dot and the gap beside it: 6 + 6 = 12.
    const int dot = activityDot_->width() + activity_->layout()->spacing();
    if (activity_->isVisibleTo(this))
        room.activity = textWidth(activityText_, wholeActivity_) + dot + spacing;

    const StatusBarRoom::Fit fit = room.fit(width());
    database_->setText(fit.databaseSymbolOnly ? QString() : databaseTitle);
    readout_->setRoom(fit.readoutShown);
    const auto shorten = [](QLabel *label, const QString &text, int width) {
        // A share smaller than its spacing would come out negative, so it is held at 0.
        const int room = std::max(0, width);
        const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, room);
        label->setText(shown);
        // The tooltip carries the whole text only when the label had to cut it.
        label->setToolTip(shown == text ? QString() : text);
        label->setMaximumWidth(room);
    };
    // Takes off again what was added when measuring. With a row spacing of 6, an activity text of
    // 82 asks for 82 + 12 + 6 = 100, and a full share of 100 gives the label its 82 back.
    shorten(snapshotText_, wholeMessage_, fit.message - spacing);
    shorten(activityText_, wholeActivity_, fit.activity - spacing - dot);
    fitting_ = false;
}

void StudyStatusBar::follow(Workspace &workspace)
{
    placeTracerStrip(workspace.activeWorkspace());
    readout_->follow(workspace);
}

void StudyStatusBar::placeTracerStrip(Workspace &workspace)
{
    // The same workspace keeps its strip, so following it again does not discard the strip's
    // state.
    if (tracerStrip_ && tracerShown_ == &workspace)
        return;
    auto *row = static_cast<QHBoxLayout *>(layout());
    // The old strip may be the one whose editor changed the workspace.
    const auto retire = [row](TracerStrip *strip) {
        // Taken out of the row and hidden at once, so the old strip holds no room beside its
        // successor until the event loop deletes it.
        row->removeWidget(strip);
        strip->hide();
        strip->deleteLater();
    };
    if (tracerStrip_)
        retire(tracerStrip_);
    tracerShown_ = &workspace;
    tracerStrip_ = new TracerStrip(workspace, *tracerWindowWorkspace_, this);
    // The strip reads its workspace until the end: it goes with it.
    connect(&workspace, &QObject::destroyed, tracerStrip_, [retire, strip = tracerStrip_] { retire(strip); });
    // The stretch of 1 against the trailing stretch of 0 hands the free width to the strip; the
    // position keeps a replacement where the old strip was.
    row->insertWidget(row->indexOf(alignment_) + 1, tracerStrip_, 1);
}
