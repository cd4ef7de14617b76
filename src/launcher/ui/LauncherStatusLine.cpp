/*
 * Shows what the launcher is doing in one row, reading the state of the jobs afresh at each update
 * and keeping no copy of it. Progress signals of exports, image exports and the followed import
 * run lead to showProgress(), which picks one job to display: series images first, then an export,
 * an import, and last a report job. Report jobs have no connection here, so their start and end
 * show at the next refresh() or showProgress(). The owner calls refresh() after a change of
 * status, and once at the start to settle which widgets are visible.
 */
#include "launcher/ui/LauncherStatusLine.h"

#include "base/TextFormat.h"
#include "launcher/ExportRoad.h"
#include "launcher/ImportRun.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ReportRoad.h"
#include "launcher/ui/SeriesImageExportRun.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

LauncherStatusLine::LauncherStatusLine(LauncherStatus &status, ExportRoad &exports, ReportRoad *reports,
                                       SeriesImageExportRun &images, QWidget *parent)
    : QWidget(parent), status_(status), exports_(exports), reports_(reports), images_(images)
{
    setMinimumHeight(30);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 4, 14, 4);
    // Both builders run before the loop and the layout calls below, which use the widgets they
    // create.
    buildProgress();
    buildMessage();
    for (QLabel *label : {count_, importing_, message_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(*this));
        label->setPalette(palette);
    }
    layout->addWidget(count_);
    layout->addWidget(importing_);
    layout->addWidget(progress_);
    layout->addWidget(cancel_);
    layout->addStretch(1);
    // Stretch 2 against the spacer's 1: the message gets the larger part of the spare width.
    layout->addWidget(message_, 2);
    layout->addWidget(notices_);
    connect(&exports_, &ExportRoad::progressChanged, this, &LauncherStatusLine::showProgress);
    connect(&images_, &SeriesImageExportRun::progressChanged, this, &LauncherStatusLine::showProgress);
}

// The count, then what runs: its name, its bar and "Cancel".
void LauncherStatusLine::buildProgress()
{
    count_ = new QLabel(this);
    count_->setTextFormat(Qt::PlainText);
    importing_ = new QLabel(this);
    importing_->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("importProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedWidth(160);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel_, &QPushButton::clicked, this, &LauncherStatusLine::cancel);
}

// The message, at most two lines, and the notices of the last import run,
// which open in the sheet the workstation shows its own in.
void LauncherStatusLine::buildMessage()
{
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Two lines of the label's font plus 2 pixels: a line spacing of 16 gives 34. Longer text is
    // cut off instead of making the row taller.
    message_->setMaximumHeight(message_->fontMetrics().lineSpacing() * 2 + 2);
    notices_ = new QPushButton(this);
    notices_->setFlat(true);
    notices_->hide();
    connect(notices_, &QPushButton::clicked, this, [this] { status_.setImportNoticesShown(true); });
}

void LauncherStatusLine::follow(ImportRun *run)
{
    // Only the followed run changes here; the widgets keep their look until the next
    // showProgress(). The QPointer turns null if the run is destroyed, which then counts as no
    // import.
    run_ = run;
    if (run)
        connect(run, &ImportRun::progressChanged, this, &LauncherStatusLine::showProgress);
}

void LauncherStatusLine::showCount(int studies)
{
    count_->setText(countedNoun(studies, u"study", u"studies"));
}

void LauncherStatusLine::refresh()
{
    message_->setText(status_.message().value_or(QString()));
    // Visibility follows the presence of a message, not its length.
    message_->setVisible(status_.message().has_value());
    notices_->setText(countedNoun(status_.importNotices().size(), u"import notice", u"import notices"));
    notices_->setVisible(!status_.importNotices().isEmpty());
    showProgress();
}

bool LauncherStatusLine::keepsMessage(const QWidget *target) const
{
    // The casts give the braced list one element type. Descendants count too, since a press may
    // land on a child of the kept widget.
    for (const QWidget *kept : {static_cast<const QWidget *>(message_), static_cast<const QWidget *>(notices_)})
        if (target == kept || kept->isAncestorOf(target))
            return true;
    return false;
}

void LauncherStatusLine::cancel()
{
    // Jobs can overlap while the line displays one of them, so the request goes to each kind of
    // job and not just to the displayed one.
    if (run_)
        run_->cancel();
    exports_.cancel();
    if (reports_ && reports_->busy())
        reports_->cancel();
    images_.cancel();
}

void LauncherStatusLine::showProgress()
{
    if (images_.running()) {
        showSeriesImageProgress();
        return;
    }
    // With an import and an export both under way, `running` covers both, and the export branch
    // below decides what is displayed.
    const bool exporting = exports_.running();
    const bool running = !run_.isNull() || exporting;
    // A report job: a busy bar and "Cancel".
    const bool reporting = !running && reports_ && reports_->busy();
    // Visibility is set before the early return, so the widgets of an ended job disappear. A
    // report job has no name to show, hence no label.
    importing_->setVisible(running);
    progress_->setVisible(running || reporting);
    cancel_->setVisible(running || reporting);
    // A range of 0 to 0 makes QProgressBar show its busy animation.
    if (reporting)
        progress_->setRange(0, 0);
    if (!running)
        return;
    if (exporting) {
        const DatabaseFiles::ExportProgress progress = exports_.progress();
        importing_->setText(QStringLiteral("Exporting"));
        if (progress.total <= 0) {
            progress_->setRange(0, 0);
        } else {
            progress_->setRange(0, progress.total);
            // The range is set first and the value clamped because the bar ignores a value outside
            // its range: 12 done of 10 shows as 10.
            progress_->setValue(std::clamp(progress.done, 0, progress.total));
        }
        return;
    }
    // Reached only with an import running and no export, so run_ is not null here.
    const ImportRun::Status &status = run_->status();
    QString name = status.itemName;
    // Item 2 of 5 adds " (2 of 5)"; a single item shows its bare name. The numbers are filled into
    // the suffix before it is appended, so a "%1" in the item's name stays as it is.
    if (status.items > 1)
        name += QStringLiteral(" (%1 of %2)").arg(status.item).arg(status.items);
    importing_->setText(name);
    // While files are still being found, or without a total, there is no share to show and the bar
    // is busy. This also keeps the division below from a zero total.
    if (status.progress.stage == ImportProgress::Stage::finding || status.progress.total <= 0) {
        progress_->setRange(0, 0);
    } else {
        // Counts of files fit an int only up to a point: scaled to thousandths.
        const double fraction = std::clamp(double(status.progress.done) / double(status.progress.total), 0.0, 1.0);
        progress_->setRange(0, 1000);
        progress_->setValue(int(fraction * 1000.0));
    }
}

void LauncherStatusLine::showSeriesImageProgress()
{
    importing_->setText(QStringLiteral("Exporting series images"));
    importing_->setVisible(true);
    progress_->setVisible(true);
    cancel_->setVisible(true);
    const SeriesImageExportRun::Progress progress = images_.progress();
    if (progress.total <= 0) {
        progress_->setRange(0, 0);
        return;
    }
    // Thousandths as for an import: 3 written of 8 gives 0.375, shown as 375 of 1000.
    const double fraction = std::clamp(double(progress.written) / double(progress.total), 0.0, 1.0);
    progress_->setRange(0, 1000);
    progress_->setValue(int(fraction * 1000.0));
}
