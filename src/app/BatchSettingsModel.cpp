/*
 * Turns typed, picked and dragged input into edits of a shared BatchPlan, and the plan back into
 * row texts and choices. Edits go to the plan, whose change signal returns through the
 * constructor's handler; that matches the preview slabs to a new thickness before it emits
 * changed(). The export state, the message and the run callbacks are kept here, outside the plan.
 * An export starts only after setExportRun() has supplied a callback, and its progress takes a
 * separate, throttled signal.
 */
#include "app/BatchSettingsModel.h"

#include "pane/SlabSettings.h"
#include "workspace/Workspace.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The inset of the slider's track: half a handle's hit width.
constexpr double sliderInset = 9;

// A whole number as the range fields take it: digits with an optional sign,
// no grouping.
std::optional<std::int64_t> plainWholeNumber(const QString &text)
{
    // The C locale matches the QString::number texts of the range fields. Rejecting separators
    // makes "1,200" no number at all, while " 12 " is trimmed and gives 12.
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const qlonglong value = plain.toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return std::int64_t(value);
}

} // namespace

BatchSettingsModel::BatchSettingsModel(Workspace &workspace, Workspace *obliqueHost, QObject *parent)
    : QObject(parent), workspace_(&workspace), plan_(workspace.tabs().batchPlan), obliqueHost_(obliqueHost),
      syncedThickness_(plan_->thickness())
{
    // Comparing with the last synced thickness keeps other plan edits, such as a new format, from
    // touching the slabs. Slabs are synced before changed() goes out, so listeners find them up to
    // date.
    connect(plan_.get(), &BatchPlan::changed, this, [this] {
        if (!(plan_->thickness() == syncedThickness_)) {
            syncedThickness_ = plan_->thickness();
            syncPreviewSlabs();
        }
        Q_EMIT changed();
    });
    pendingProgress_.setSingleShot(true);
    // A coarse timer may fire up to a twentieth early.
    pendingProgress_.setTimerType(Qt::PreciseTimer);
    connect(&pendingProgress_, &QTimer::timeout, this, [this] {
        lastProgress_.start();
        Q_EMIT progressed();
    });
    // The handler above reacts only to a thickness that differs from the initial one, so the first
    // sync has to be made here.
    syncPreviewSlabs();
}

QStringList BatchSettingsModel::formatTitles()
{
    QStringList titles;
    for (const BatchFormat format : allCases<BatchFormat>())
        titles.push_back(rawValue(format));
    return titles;
}

std::vector<Pane> BatchSettingsModel::targetChoices() const
{
    // The host is a guarded pointer: once that workspace is destroyed, the choices fall back to
    // the plan's own targets.
    if (obliqueHost_)
        return {Workspace::obliquePanes.begin(), Workspace::obliquePanes.end()};
    return BatchPlan::targets();
}

QStringList BatchSettingsModel::targetTitles() const
{
    QStringList titles;
    for (const Pane pane : targetChoices())
        titles.push_back(rawValue(pane));
    return titles;
}

int BatchSettingsModel::targetIndex() const
{
    const std::vector<Pane> choices = targetChoices();
    const auto found = std::find(choices.begin(), choices.end(), plan_->target());
    return found != choices.end() ? int(found - choices.begin()) : -1;
}

void BatchSettingsModel::chooseFormat(int index)
{
    const auto formats = allCases<BatchFormat>();
    if (index >= 0 && std::size_t(index) < formats.size())
        plan_->format.set(formats[std::size_t(index)]);
}

void BatchSettingsModel::chooseTarget(int index)
{
    const std::vector<Pane> choices = targetChoices();
    if (index >= 0 && std::size_t(index) < choices.size())
        plan_->target.set(choices[std::size_t(index)]);
}

void BatchSettingsModel::done()
{
    if (obliqueHost_)
        obliqueHost_->tabs().exportOverOblique.set(nullptr);
}

BatchSettingsModel::Block BatchSettingsModel::block() const
{
    // The projection target is tested first, so it gets the rotation rows whether or not the plan
    // holds a stack for it.
    if (plan_->target() == Pane::mip)
        return Block::rotation;
    return plan_->stacks.count(plan_->target()) ? Block::range : Block::none;
}

std::int64_t BatchSettingsModel::stackCount() const
{
    const auto found = plan_->stacks.find(plan_->target());
    return found != plan_->stacks.end() ? found->second.usableCount() : 0;
}

QString BatchSettingsModel::countLine() const
{
    const QString noun = plan_->target() == Pane::mip ? QStringLiteral("projections") : QStringLiteral("slices");
    return QStringLiteral("Number of ") + noun + QStringLiteral("   ") + QString::number(plan_->frameCount());
}

QString BatchSettingsModel::fromText() const
{
    return QString::number(plan_->range().lower);
}

QString BatchSettingsModel::toText() const
{
    return QString::number(plan_->range().upper);
}

QString BatchSettingsModel::thicknessText() const
{
    return BatchPlan::localThickness(plan_->thickness());
}

QString BatchSettingsModel::rotationText() const
{
    return QLocale().toString(qlonglong(plan_->rotationStep()));
}

void BatchSettingsModel::enterFrom(const QString &text)
{
    if (const std::optional<std::int64_t> slice = plainWholeNumber(text))
        plan_->setRangeEnd(*slice, true);
    // Emitted even when nothing was parsed, so that a refreshing field can replace the rejected
    // text with the plan's value.
    Q_EMIT changed();
}

void BatchSettingsModel::enterTo(const QString &text)
{
    if (const std::optional<std::int64_t> slice = plainWholeNumber(text))
        plan_->setRangeEnd(*slice, false);
    Q_EMIT changed();
}

void BatchSettingsModel::enterThickness(const QString &text)
{
    bool ok = false;
    // Thickness is read in the user's locale, unlike the range ends: where the comma is the
    // decimal sign, "2,5" gives 2.5.
    const float value = QLocale().toFloat(text.trimmed(), &ok);
    if (ok)
        plan_->thickness.set(value);
    Q_EMIT changed();
}

void BatchSettingsModel::enterRotation(const QString &text)
{
    bool ok = false;
    const qlonglong value = QLocale().toLongLong(text.trimmed(), &ok);
    if (ok)
        plan_->rotationStep.set(std::int64_t(value));
    Q_EMIT changed();
}

void BatchSettingsModel::stepRotation(int delta)
{
    // enterRotation() passes typed numbers on unchecked, so the current step is clamped before the
    // delta is added: from 500, a delta of -1 gives 359, where clamping only the sum would give
    // 360.
    const std::int64_t current = std::clamp<std::int64_t>(plan_->rotationStep(), 1, 360);
    plan_->rotationStep.set(std::clamp<std::int64_t>(current + delta, 1, 360));
}

bool BatchSettingsModel::showsAddToStudy() const
{
    return plan_->format() == BatchFormat::dicom;
}

void BatchSettingsModel::setAddToStudy(bool add)
{
    addToStudy_ = add;
    Q_EMIT changed();
}

void BatchSettingsModel::setExporting(bool running)
{
    exporting_ = running;
    // The full refresh below shows the count as it stands.
    pendingProgress_.stop();
    Q_EMIT changed();
}

void BatchSettingsModel::setMessage(const QString &text)
{
    message_ = text;
    Q_EMIT changed();
}

void BatchSettingsModel::setExportRun(std::function<void()> run)
{
    exportRun_ = std::move(run);
    Q_EMIT changed();
}

bool BatchSettingsModel::canExport() const
{
    return exportRun_ && !exporting_ && plan_->isExportable();
}

void BatchSettingsModel::exportNow()
{
    if (!canExport())
        return;
    // Slabs changed in the workspace since the last sync are set back to the plan's thickness
    // before the run begins.
    syncPreviewSlabs();
    exportRun_();
}

void BatchSettingsModel::setProgress(std::int64_t done)
{
    progress_ = done;
    // While the timer is pending, storing the count is enough: its timeout announces whatever is
    // newest. A count 30 ms after the last signal starts a 70 ms wait, and another at 50 ms joins
    // it. The very first count finds no valid clock and is announced at once.
    if (pendingProgress_.isActive())
        return;
    const qint64 since = lastProgress_.isValid() ? lastProgress_.elapsed() : qint64(progressPace);
    if (since >= progressPace) {
        lastProgress_.start();
        Q_EMIT progressed();
        return;
    }
    pendingProgress_.start(int(progressPace - since));
}

std::int64_t BatchSettingsModel::progressTotal() const
{
    // Taking the larger number keeps the bar from passing its end if the plan is edited to fewer
    // frames during a run.
    const std::int64_t total = std::max(progress_, plan_->frameCount());
    return total < 2 ? 1 : total;
}

void BatchSettingsModel::setCancelRun(std::function<void()> cancel)
{
    cancelRun_ = std::move(cancel);
}

void BatchSettingsModel::cancelExport()
{
    if (exporting_ && cancelRun_)
        cancelRun_();
}

void BatchSettingsModel::syncPreviewSlabs()
{
    const float mm = plan_->thickness();
    // The workspace pointer is null once the workspace is gone. A NaN or infinite thickness stops
    // here too, before it can reach the panes.
    if (!workspace_ || !std::isfinite(mm) || !(mm > 0))
        return;
    const SlabSettings slab{mm, SlabMode::average};
    const std::map<Pane, SlabSettings> &table = workspace_->slabs();
    // Writing the slabs they already have would redraw every preview pane.
    const bool synced = std::all_of(BatchPlan::stackPanes().begin(), BatchPlan::stackPanes().end(), [&](Pane pane) {
        const auto found = table.find(pane);
        return found != table.end() && found->second == slab;
    });
    if (synced)
        return;
    workspace_->slabs.modify([slab](auto &slabs) {
        for (const Pane pane : BatchPlan::stackPanes())
            slabs[pane] = slab;
    });
}

double BatchSettingsModel::sliderX(std::int64_t slice, std::int64_t count, double width)
{
    // Slices count from 1, so slice 1 sits at the inset. With a width of 218 and 101 slices the
    // track is 200 wide, and slice 51 lands at 200 * 50 / 100 + 9 = 109. The lower limits keep a
    // narrow control or a single slice from dividing by zero.
    const double usable = std::max(width - 2 * sliderInset, 1.0);
    const double divisor = double(std::max<std::int64_t>(count - 1, 1));
    return usable * double(slice - 1) / divisor + sliderInset;
}

std::int64_t BatchSettingsModel::sliderSlice(double x, std::int64_t count, double width)
{
    const double usable = std::max(width - 2 * sliderInset, 1.0);
    // Inverse of sliderX(): with the same width and count, x = 109 gives position 50, and the 1
    // added after rounding makes it slice 51.
    const double position = double(count - 1) * (x - sliderInset) / usable;
    // Far outside the track the plan clamps; these bounds only keep the
    // rounding defined.
    constexpr std::int64_t bound = std::numeric_limits<std::int32_t>::max();
    return roundedInto(position, -bound, bound, 0) + 1;
}

void BatchSettingsModel::dragHandle(double x, double width, bool lower)
{
    plan_->setRangeEnd(sliderSlice(x, stackCount(), width), lower);
}
