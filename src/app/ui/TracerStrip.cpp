/*
 * Shows the radiopharmaceutical details of a workspace in one row: editable fields when a
 * calibrated volume is found, otherwise plain texts, and nothing when there are none. Changes of
 * the workspaces and the preferences lead to refresh, which builds new content when contentKey_ no
 * longer matches and otherwise updates or keeps what stands. An edit is committed when its field
 * loses the focus and goes to the window workspace with the volume it was made for. An ImportError
 * thrown on that way returns as the rejected signal and opens an alert.
 */
#include "app/ui/TracerStrip.h"

#include "base/ImportError.h"
#include "preferences/StationPreferences.h"
#include "viewport/PaneModel.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    // Plain text is set before the text, so anything that looks like markup in it is shown as
    // written.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

TracerValueEditor::TracerValueEditor(const QString &label, const QString &value, const QString &suffix,
                                     Commit commit, QWidget *parent)
    : QWidget(parent), value_(value), commit_(std::move(commit))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(plainLabel(label, this));
    field_ = new QLineEdit(value, this);
    field_->setPlaceholderText(label);
    // Room for a time of day or a dose and the field's frame, no more: the
    // strip has to fit the smallest window.
    const QString widest = suffix.isEmpty() ? QStringLiteral("00:00:00") : QStringLiteral("000.00");
    // A starting value wider than the sample widens the field. The width is fixed here and does
    // not follow later values.
    const int text = std::max(field_->fontMetrics().horizontalAdvance(widest),
                              field_->fontMetrics().horizontalAdvance(value));
    field_->setFixedWidth(text + 16);
    field_->setAccessibleName(QStringLiteral("Edit ") + label);
    field_->installEventFilter(this);
    row->addWidget(field_);
    if (!suffix.isEmpty())
        row->addWidget(plainLabel(suffix, this));
    // Return only drops the focus; the commit follows from losing it.
    connect(field_, &QLineEdit::returnPressed, field_, [this] { field_->clearFocus(); });
}

// value_ always takes the new text, but a field with the focus keeps what is being typed.
// commitIfChanged then compares that draft with the newer value.
void TracerValueEditor::setValue(const QString &value)
{
    value_ = value;
    if (!field_->hasFocus())
        field_->setText(value);
}

QString TracerValueEditor::draft() const
{
    return field_->text();
}

void TracerValueEditor::commitIfChanged()
{
    const QString draft = field_->text();
    if (draft == value_)
        return;
    try {
        // The draft is compared untrimmed but handed on trimmed. The error is caught here because
        // Qt does not support exceptions passing through its event delivery.
        commit_(draft.trimmed());
    } catch (const ImportError &error) {
        Q_EMIT rejected(error.message);
    }
    // Shows the value that holds now: the new one if the commit led to a setValue meanwhile,
    // otherwise the old one, as after a rejection.
    field_->setText(value_);
}

bool TracerValueEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_) {
        if (event->type() == QEvent::FocusOut) {
            // The event is not consumed, so the field still handles its own loss of focus.
            commitIfChanged();
        } else if (event->type() == QEvent::KeyPress
                   && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // The text goes back before the focus is dropped. Clearing the focus runs
            // commitIfChanged, which then finds no difference; the other way round, Escape would
            // commit the draft.
            field_->setText(value_);
            field_->clearFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TracerStrip::TracerStrip(Workspace &workspace, PaneModel &windowWorkspace, QWidget *parent)
    : QWidget(parent), workspace_(&workspace), windowWorkspace_(windowWorkspace)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is stretched to the strip's width, and the stretch at the end of each row keeps
    // the items to the left.
    scroll_->setWidgetResizable(true);
    scroll_->setAccessibleName(QStringLiteral("Radiopharmaceutical information"));
    layout->addWidget(scroll_);

    for (auto signal : {&Workspace::imageChanged, &Workspace::sessionChanged})
        connect(&workspace, signal, this, &TracerStrip::refresh);
    // The studies in the scene come from the window's workspace, which may be another than the one
    // shown.
    connect(&windowWorkspace_.workspace(), &Workspace::sessionChanged, this, &TracerStrip::refresh);
    connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this, &TracerStrip::refresh);
    refresh();
}

void TracerStrip::refresh()
{
    if (!workspace_)
        return;
    const QString unit = StationPreferences::current().doseUnit;
    TracerScene scene;
    scene.showsReference = workspace_->referenceSeries().has_value();
    scene.emission = workspace_->nuclear();
    scene.anatomy = workspace_->anatomy();
    scene.studies = windowWorkspace_.workspace().studies().browserStudies();
    const auto calibrated = calibratedVolume(scene);
    rows_ = tracerRows(scene, unit);

    if (calibrated && calibrated->tracerCalibration) {
        const TracerAdministration current = calibrated->tracerCalibration->current();
        // The unit is part of the key because an editor's suffix and its commit are bound to the
        // unit it was built with: a change of unit needs new editors.
        const QString key = calibrated->id.toString() + unit;
        if (key == contentKey_ && editors_.size() == 3) {
            // The same volume and unit: the editors keep their drafts.
            int i = 0;
            for (TracerField field : allCases<TracerField>())
                editors_[std::size_t(i++)]->setValue(current.text(field, unit));
            if (auto *uptake = content_->findChild<QLabel *>(QStringLiteral("uptake")))
                uptake->setText(uptakeText(*calibrated));
            updateGeometry();
            setVisible(true);
            return;
        }
        contentKey_ = key;
        // The editors are children of the old content, which setWidget deletes below, so the list
        // must let go of them first.
        editors_.clear();
        content_ = new QWidget;
        auto *row = new QHBoxLayout(content_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(plainLabel(tracerTitle(*calibrated), content_));
        // The editors do not keep the volume alive; a commit after it is gone does nothing.
        std::weak_ptr<Volume> weak = calibrated;
        for (TracerField field : allCases<TracerField>()) {
            auto *editor = new TracerValueEditor(
                rawValue(field), current.text(field, unit), field == TracerField::dose ? unit : QString(),
                [this, field, unit, weak](const QString &text) {
                    const auto volume = weak.lock();
                    if (!volume)
                        return;
                    // The unit captured with the editor goes along, so the text is passed on in
                    // the unit it was shown with.
                    windowWorkspace_.applyTracerAdministration(field, text, unit, volume);
                },
                content_);
            connect(editor, &TracerValueEditor::rejected, this, &TracerStrip::showAlert);
            row->addWidget(editor);
            editors_.push_back(editor);
        }
        auto *uptake = plainLabel(uptakeText(*calibrated), content_);
        uptake->setObjectName(QStringLiteral("uptake"));
        row->addWidget(uptake);
        row->addStretch(1);
        // The scroll area takes ownership of the new content and deletes the previous one.
        scroll_->setWidget(content_);
        // Both size hints come from content_, so the surrounding layout has to ask for them again.
        updateGeometry();
        setVisible(true);
        return;
    }

    editors_.clear();
    // The null character keeps the row borders in the key: "ab", "c" and "a", "bc" would otherwise
    // join to the same text.
    const QString key = QStringLiteral("rows:") + rows_.join(QChar(0));
    if (rows_.isEmpty()) {
        // With the key empty, the next details are built anew even if they equal the ones last
        // shown.
        contentKey_.clear();
        setVisible(false);
        return;
    }
    setVisible(true);
    if (key == contentKey_)
        return;
    contentKey_ = key;
    content_ = new QWidget;
    auto *row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    for (const QString &text : rows_)
        row->addWidget(plainLabel(text, content_));
    row->addStretch(1);
    scroll_->setWidget(content_);
    updateGeometry();
}

QSize TracerStrip::sizeHint() const
{
    return content_ ? content_->sizeHint() : QWidget::sizeHint();
}

QSize TracerStrip::minimumSizeHint() const
{
    // The strip's texts are read whole: the bar gives way elsewhere.
    return content_ ? content_->sizeHint() : QWidget::minimumSizeHint();
}

void TracerStrip::showAlert(const QString &message)
{
    // A further rejection replaces the alert before it, so they do not pile up.
    if (alert_)
        alert_->deleteLater();
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Radiopharmaceutical information"), message,
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = box;
    // open returns at once. This runs inside commitIfChanged, which can then put the field's text
    // back while the alert is still showing.
    box->open();
}
