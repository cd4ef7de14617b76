/*
 * Builds the export settings column and wires it to the model and to the run that writes the
 * files. User input goes from a control to the model or its plan; the model's changed signal then
 * brings the resulting state back into the controls through refresh(), while progressed updates
 * only the bar. The form can be built anew at any opening of the section because its state lives
 * in the model, which belongs to the column. The constructor makes the model first, since the
 * section's builders and the run depend on it.
 */
#include "app/ui/BatchSettings.h"

#include "app/ExportRun.h"
#include "app/BatchSettingsModel.h"
#include "export/BatchPlan.h"
#include "platform/ui/FolderPanel.h"
#include "platform/ui/WrappingLabel.h"
#include "preferences/StationPreferences.h"
#include "render/gl/ProjectionRenderer.h"
#include "viewport/ui/BatchFrames.h"
#include "workspace/Workspace.h"
#include "app/ui/BatchRangeSlider.h"
#include "app/ui/SidebarSection.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace {

// Plain text keeps Qt from reading markup into a title that contains characters such as "<".
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A field that commits on Return or when it loses focus; Return also ends
// the editing. The model decides what a committed text does.
QLineEdit *entryField(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(name);
    field->setPlaceholderText(placeholder);
    // Giving up the focus also lets showText() write to the field again, so the model's form of
    // the value can replace what was typed.
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    return field;
}

// Brings a field up to date without disturbing the user: a focused field keeps its half-typed
// text, whatever caused the refresh. Equal text is skipped because setText() would move the cursor
// and clear the undo history.
void showText(QLineEdit *field, const QString &text)
{
    if (!field->hasFocus() && field->text() != text)
        field->setText(text);
}

// A wrapping title that toggles its check box when clicked.
class TogglingLabel final : public QLabel
{
public:
    TogglingLabel(const QString &text, QCheckBox *box, QWidget *parent) : QLabel(text, parent), box_(box)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the label does nothing, as with a button, so a press can be called off
        // by dragging away. A disabled box stays as it is. toggle() emits the box's own toggled
        // signal, so a click here takes the same path as one on the box.
        if (box_ && box_->isEnabled() && rect().contains(event->position().toPoint()))
            box_->toggle();
    }

private:
    // Guarded because the label and the box are separate widgets, and the box may be destroyed
    // first.
    QPointer<QCheckBox> box_;
};

// The form of the section; built each time the section opens.
class BatchSettingsForm final : public QWidget
{
public:
    // The order of the add functions is the order of the rows from top to bottom. refresh()
    // touches the controls of all of them, so its first call has to come after the last control
    // exists.
    BatchSettingsForm(BatchSettingsModel &model, QWidget *parent) : QWidget(parent), model_(&model)
    {
        setAccessibleName(QStringLiteral("Export Settings form"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(5, 0, 5, 0);
        column->setSpacing(9);
        addChoices(column, model);
        addRotationRow(column);
        addRangeRows(column, model);

        count_ = plainLabel(QString(), this);
        count_->setAccessibleName(QStringLiteral("Frame count"));
        column->addWidget(count_);

        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        column->addWidget(line);

        addSeriesOptions(column);
        addRunControls(column);

        connect(&model, &BatchSettingsModel::changed, this, [this] { refresh(); });
        connect(&model, &BatchSettingsModel::progressed, this, [this] { showProgress(); });
        refresh();
    }

private:
    // The format and the target plane.
    void addChoices(QVBoxLayout *column, BatchSettingsModel &model)
    {
        format_ = new QComboBox(this);
        // The size hint then doesn't grow with the longest title, so a long entry can't force the
        // column wider.
        format_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        format_->addItems(BatchSettingsModel::formatTitles());
        format_->setAccessibleName(QStringLiteral("Format"));
        column->addLayout(labelled(QStringLiteral("Format"), format_));
        // activated fires only for a choice made by the user, not for setCurrentIndex(), so
        // refresh() can set the index without choosing the format again.
        connect(format_, &QComboBox::activated, this, [this](int index) { model_->chooseFormat(index); });

        target_ = new QComboBox(this);
        target_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        target_->addItems(model.targetTitles());
        target_->setAccessibleName(QStringLiteral("Target plane"));
        column->addLayout(labelled(QStringLiteral("Target plane"), target_));
        connect(target_, &QComboBox::activated, this, [this](int index) { model_->chooseTarget(index); });
    }

    // The rotation step of a rotating export: typed or stepped.
    void addRotationRow(QVBoxLayout *column)
    {
        // The row has a widget of its own, not just a layout, so that refresh() can hide or
        // disable everything in it with one call.
        rotationRow_ = new QWidget(this);
        auto *rotation = new QHBoxLayout(rotationRow_);
        rotation->setContentsMargins(0, 0, 0, 0);
        rotation->addWidget(plainLabel(QStringLiteral("Rotation step (\u00B0)"), rotationRow_));
        rotation->addStretch(1);
        rotationField_ = entryField(QStringLiteral("Rotation step"), QStringLiteral("Degrees"), rotationRow_);
        rotationField_->setFixedWidth(55);
        rotation->addWidget(rotationField_);
        stepper_ = new QSpinBox(rotationRow_);
        stepper_->setRange(1, 360);
        stepper_->setAccessibleName(QStringLiteral("Rotation step"));
        stepper_->setFixedWidth(22);
        // The spin box serves only for its arrows: the field beside it shows the step, so the
        // box's own number is made invisible.
        stepper_->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
        rotation->addWidget(stepper_);
        column->addWidget(rotationRow_);
        connect(rotationField_, &QLineEdit::editingFinished, this,
                [this] { model_->enterRotation(rotationField_->text()); });
        // Connected after setRange(), which lifts the box's initial 0 to 1; with an earlier
        // connection that change would overwrite the plan's step. The comparison drops a value the
        // plan already holds.
        connect(stepper_, &QSpinBox::valueChanged, this, [this](int value) {
            if (std::int64_t(value) != model_->plan().rotationStep())
                model_->plan().rotationStep.set(value);
        });
    }

    // The slice range of a stack export and its slice thickness.
    void addRangeRows(QVBoxLayout *column, BatchSettingsModel &model)
    {
        // Holds both ends, the slider and the thickness, so that they appear, vanish and are
        // disabled together.
        rangeRows_ = new QWidget(this);
        auto *rangeColumn = new QVBoxLayout(rangeRows_);
        rangeColumn->setContentsMargins(0, 0, 0, 0);
        rangeColumn->setSpacing(9);
        auto *ends = new QHBoxLayout;
        ends->addWidget(plainLabel(QStringLiteral("From"), rangeRows_));
        from_ = entryField(QStringLiteral("From slice"), QStringLiteral("From slice"), rangeRows_);
        ends->addWidget(from_);
        ends->addWidget(plainLabel(QStringLiteral("to"), rangeRows_));
        to_ = entryField(QStringLiteral("To slice"), QStringLiteral("To slice"), rangeRows_);
        ends->addWidget(to_);
        rangeColumn->addLayout(ends);
        slider_ = new BatchRangeSlider(model, rangeRows_);
        rangeColumn->addWidget(slider_);
        auto *thicknessRow = new QHBoxLayout;
        thicknessRow->addWidget(plainLabel(QStringLiteral("Slice Thickness (mm)"), rangeRows_));
        thicknessRow->addStretch(1);
        thickness_ = entryField(QStringLiteral("Slice Thickness (mm)"), QStringLiteral("Thickness"), rangeRows_);
        thickness_->setFixedWidth(70);
        thicknessRow->addWidget(thickness_);
        rangeColumn->addLayout(thicknessRow);
        column->addWidget(rangeRows_);
        // The ends are handed over as typed text. What the fields show afterwards comes from the
        // model through refresh(), so an entry may be replaced by another value.
        connect(from_, &QLineEdit::editingFinished, this, [this] { model_->enterFrom(from_->text()); });
        connect(to_, &QLineEdit::editingFinished, this, [this] { model_->enterTo(to_->text()); });
        connect(thickness_, &QLineEdit::editingFinished, this,
                [this] { model_->enterThickness(thickness_->text()); });
    }

    // What the written series is called and carries.
    void addSeriesOptions(QVBoxLayout *column)
    {
        name_ = entryField(QStringLiteral("Series name"), QStringLiteral("Series name"), this);
        name_->setToolTip(QStringLiteral("Optional placeholders: {series}, {plane}, {thickness}"));
        column->addLayout(labelled(QStringLiteral("Series name"), name_));
        // Unlike the fields above, the name reaches the plan with each keystroke. textEdited stays
        // silent for setText(), so showing the plan's pattern doesn't write it back, and
        // showText() leaves the field alone while it has the focus.
        connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) { model_->plan().namePattern.set(text); });

        addToStudy_ = new QCheckBox(QStringLiteral("Add to Current Study"), this);
        column->addWidget(addToStudy_);
        // toggled also fires when refresh() calls setChecked(). Comparing with the model first
        // stops that echo, so only a real change is passed on.
        connect(addToStudy_, &QCheckBox::toggled, this, [this](bool on) {
            if (on != model_->addToStudy())
                model_->setAddToStudy(on);
        });
        // The long title wraps in the narrow column: a box without text and
        // a label beside it that toggles it too.
        const QString overlaysTitle = QStringLiteral("Include overlays / burn-in annotations & SUV");
        overlays_ = new QCheckBox(this);
        overlays_->setAccessibleName(overlaysTitle);
        auto *overlaysRow = new QHBoxLayout;
        // Aligned to the top, so that the box stays beside the first line when the title wraps.
        overlaysRow->addWidget(overlays_, 0, Qt::AlignTop);
        overlaysRow->addWidget(new TogglingLabel(overlaysTitle, overlays_, this), 1);
        column->addLayout(overlaysRow);
        // The same guard as for the box above: a state that came from the plan isn't set again.
        connect(overlays_, &QCheckBox::toggled, this, [this](bool on) {
            if (on != model_->plan().overlays())
                model_->plan().overlays.set(on);
        });
    }

    // "Export Now…", the progress and Cancel of a run, and its message.
    void addRunControls(QVBoxLayout *column)
    {
        exportNow_ = new QPushButton(QStringLiteral("Export Now\u2026"), this);
        column->addWidget(exportNow_);
        // The button only asks the model; the run created by BatchSettings takes it from there.
        connect(exportNow_, &QPushButton::clicked, this, [this] { model_->exportNow(); });

        // While a run goes: its progress, and a way to stop a long one
        // without closing the export.
        auto *running = new QHBoxLayout;
        progress_ = new QProgressBar(this);
        progress_->setAccessibleName(QStringLiteral("Export progress"));
        progress_->setTextVisible(false);
        running->addWidget(progress_, 1);
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        running->addWidget(cancel_);
        column->addLayout(running);
        connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancelExport(); });

        // A failure names a path that may be longer than the column: it
        // wraps inside the path, so that the reason after it shows too.
        message_ = new WrappingLabel(this);
        message_->setAccessibleName(QStringLiteral("Export message"));
        message_->setFont(workstationFont(workstationCaption));
        column->addWidget(message_);
    }

    // The title keeps its natural width and the control takes the rest. The returned row has no
    // parent yet: the caller must add it to a layout, which then owns it.
    QHBoxLayout *labelled(const QString &title, QWidget *control)
    {
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(title, this));
        row->addWidget(control, 1);
        return row;
    }

    // Copies the state of the model and its plan into the controls, once at construction and again
    // at each changed signal. It must not cause new edits, or a change could go round in a circle:
    // the combo boxes and text fields use signals that ignore changes made by code, the check
    // boxes compare before they write, and the stepper is blocked while it is set.
    void refresh()
    {
        if (!model_)
            return;
        const BatchPlan &plan = model_->plan();
        format_->setCurrentIndex(int(caseIndex(plan.format())));
        target_->setCurrentIndex(model_->targetIndex());
        const BatchSettingsModel::Block block = model_->block();
        // The two blocks exclude each other; when the model reports neither rotation nor range,
        // both are hidden.
        rotationRow_->setVisible(block == BatchSettingsModel::Block::rotation);
        rangeRows_->setVisible(block == BatchSettingsModel::Block::range);
        showText(rotationField_, model_->rotationText());
        {
            // The stepper can hold only 1 to 360, so what it shows may differ from the plan. A
            // step of 720 would appear as 360, and without the blocker valueChanged would write
            // that 360 back into the plan. Clamping in 64 bits comes before the cast, so that a
            // large step can't wrap when narrowed to int.
            const QSignalBlocker quiet(stepper_);
            stepper_->setValue(int(std::clamp<std::int64_t>(plan.rotationStep(), 1, 360)));
        }
        showText(from_, model_->fromText());
        showText(to_, model_->toText());
        showText(thickness_, model_->thicknessText());
        count_->setText(model_->countLine());
        showText(name_, plan.namePattern());
        addToStudy_->setVisible(model_->showsAddToStudy());
        addToStudy_->setChecked(model_->addToStudy());
        overlays_->setChecked(plan.overlays());
        // The choices are locked while a run goes. Disabling the two row widgets also disables the
        // fields, stepper and slider inside them. Cancel isn't in the list, so it stays usable.
        for (QWidget *control : std::initializer_list<QWidget *>{format_, target_, rotationRow_, rangeRows_, name_,
                                                                 addToStudy_, overlays_})
            control->setEnabled(!model_->exporting());
        exportNow_->setEnabled(model_->canExport());
        progress_->setVisible(model_->exporting());
        cancel_->setVisible(model_->exporting());
        showProgress();
        message_->setText(model_->message());
        // Hidden when empty, so that it takes no room in the column.
        message_->setVisible(!model_->message().isEmpty());
    }

    // The bar alone: the rest of the column stands still during a run.
    void showProgress()
    {
        if (!model_)
            return;
        // The range comes first because QProgressBar ignores a value outside its current range.
        // Both numbers are capped at INT_MAX, as the bar takes int: a total of 3,000,000,000
        // becomes 2,147,483,647 instead of wrapping to a negative one. A total of 0 gives the
        // range 0 to 0, which Qt shows as a busy indicator.
        progress_->setRange(0, int(std::min<std::int64_t>(model_->progressTotal(), INT_MAX)));
        progress_->setValue(int(std::min<std::int64_t>(model_->progress(), INT_MAX)));
    }

    // Becomes null when the model is destroyed; refresh() and showProgress() then return without
    // touching anything.
    QPointer<BatchSettingsModel> model_;
    QComboBox *format_ = nullptr;
    QComboBox *target_ = nullptr;
    QWidget *rotationRow_ = nullptr;
    QLineEdit *rotationField_ = nullptr;
    QSpinBox *stepper_ = nullptr;
    QWidget *rangeRows_ = nullptr;
    QLineEdit *from_ = nullptr;
    QLineEdit *to_ = nullptr;
    BatchRangeSlider *slider_ = nullptr;
    QLineEdit *thickness_ = nullptr;
    QLabel *count_ = nullptr;
    QLineEdit *name_ = nullptr;
    QCheckBox *addToStudy_ = nullptr;
    QCheckBox *overlays_ = nullptr;
    QPushButton *exportNow_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    WrappingLabel *message_ = nullptr;
};

} // namespace

// The model, the section and the run are all children of this widget and go with it. The
// workspaces and the database are passed on without being taken over.
BatchSettings::BatchSettings(Workspace &workspace, Workspace *obliqueHost, QWidget *parent, Workspace *windowWorkspace,
                             StudyDatabase *database)
    : QWidget(parent), settings_(new BatchSettingsModel(workspace, obliqueHost, this))
{
    setAccessibleName(QStringLiteral("Export Settings"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // The builders below run later, when the section needs its content, so they capture this
    // guarded pointer by value and can tell whether the model still exists.
    const QPointer<BatchSettingsModel> settings = settings_;
    // Stays empty when the model shows no Done button; the section is then given no accessory to
    // build.
    SidebarSection::Builder accessory;
    if (settings_->showsDone())
        accessory = [settings]() -> QWidget * {
            auto *done = new QPushButton(QStringLiteral("Done"));
            QObject::connect(done, &QPushButton::clicked, done, [settings] {
                // Closing the export rebuilds the column: after this click.
                if (settings)
                    QMetaObject::invokeMethod(settings, [settings] { settings->done(); }, Qt::QueuedConnection);
            });
            return done;
        };
    auto *section = new SidebarSection(
        QStringLiteral("Export Settings"), std::nullopt, 6,
        [settings]() -> QWidget * { return settings ? new BatchSettingsForm(*settings, nullptr) : new QWidget; },
        std::move(accessory), this);
    stack->addWidget(section);

    // The run receives its folder chooser and its frame functions from here, so they have to be
    // filled in before it is created at the end.
    ExportRun::Seams seams;
    // A chooser already provided through ExportRun takes precedence; the folder panel is used only
    // when there is none.
    seams.chooser = ExportRun::folderChooser();
    if (!seams.chooser)
        seams.chooser = std::make_shared<FolderPanel>();
    // Asked for once and captured by value, so that the frames and pending functions work with the
    // same engine for as long as this column exists.
    const ComputeEngine engine = ProjectionRenderer::preferredEngine();
    seams.frames = [engine](const Workspace &frozen, Pane target) {
        return BatchFrames::renderer(frozen, target, engine);
    };
    seams.compose = [](const Workspace &frozen, Pane target) { return BatchFrames::composer(frozen, target); };
    seams.images = &BatchFrames::encodeImage;
    seams.pending = [engine](const Workspace &frozen, Pane target) {
        return BatchFrames::pendingRenderer(frozen, target, engine);
    };
    // It takes "Export Now…" and "Cancel" of the column.
    run_ = new ExportRun(*settings_, workspace, windowWorkspace, database, std::move(seams), this);
}

// The column going away stops a run still writing (the run's destruction).
BatchSettings::~BatchSettings() = default;
