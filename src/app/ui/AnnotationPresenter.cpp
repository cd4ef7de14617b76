#include "app/ui/AnnotationPresenter.h"

#include "app/AnnotationSheetRules.h"
#include "platform/PlatformText.h"
#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AnnotationPresenter::AnnotationPresenter(QWidget *host) : QObject(host), host_(host) {}

AnnotationPresenter::~AnnotationPresenter()
{
    for (const QMetaObject::Connection &connection : connections_)
        disconnect(connection);
    // Going with the screen: the draft is no longer the sheet's to drop.
    draftHost_ = nullptr;
    if (sheet_)
        delete sheet_.data();
}

Workspace *AnnotationPresenter::followed() const
{
    return draftHost_;
}

void AnnotationPresenter::follow(Workspace &workspace)
{
    shown_ = &workspace;
    bind();
}

void AnnotationPresenter::bind()
{
    Workspace *chosen = shown_ ? &AnnotationSheetRules::host(*shown_) : nullptr;
    for (const QMetaObject::Connection &connection : connections_)
        disconnect(connection);
    connections_.clear();
    if (chosen != draftHost_) {
        // The sheet belonged to the draft of the workspace followed until now.
        closeSheet();
        draftHost_ = chosen;
    }
    if (shown_)
        // The active slot and the export workspace over the oblique tab are
        // grid changes of the shown workspace.
        connections_.push_back(connect(shown_, &Workspace::gridChanged, this, &AnnotationPresenter::bind));
    if (draftHost_) {
        connections_.push_back(
            connect(draftHost_, &Workspace::overlayChanged, this, &AnnotationPresenter::refresh));
        if (draftHost_ != shown_)
            connections_.push_back(connect(draftHost_, &Workspace::gridChanged, this, &AnnotationPresenter::bind));
        // A workspace that ends takes its draft along; the sheet goes with it.
        connections_.push_back(connect(draftHost_, &QObject::destroyed, this, [this] { closeSheet(); }));
    }
    refresh();
}

void AnnotationPresenter::refresh()
{
    std::optional<ImageMeasurement> draft;
    if (draftHost_)
        draft = draftHost_->marks().annotationDraft();
    if (!draft) {
        closeSheet();
        return;
    }
    if (!sheet_) {
        open();
    } else if (draft->id != shownDraft_) {
        // Another draft under the open sheet: its own text, from the start.
        field_->setText(draft->note);
    }
    shownDraft_ = draft->id;
}

void AnnotationPresenter::open()
{
    const std::optional<ImageMeasurement> draft = draftHost_->marks().annotationDraft();
    auto *sheet = new QDialog(host_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Annotation"));
    sheet->setFixedWidth(320);
    auto *stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Annotation"), sheet);
    title->setTextFormat(Qt::PlainText);
    title->setFont(workstationFont(workstationHeadline));
    stack->addWidget(title);
    auto *field = new QLineEdit(sheet);
    field->setPlaceholderText(QStringLiteral("Annotation"));
    field->setText(draft ? draft->note : QString());
    stack->addWidget(field);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(buttonText(QStringLiteral("Cancel")), sheet);
    cancel->setAutoDefault(false);
    auto *save = new QPushButton(buttonText(QStringLiteral("Save")), sheet);
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save);
    stack->addLayout(row);

    const auto enableSave = [save, field] { save->setEnabled(AnnotationSheetRules::canSave(field->text())); };
    connect(field, &QLineEdit::textChanged, save, enableSave);
    enableSave();
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    const QPointer<Workspace> workspace = draftHost_;
    connect(save, &QPushButton::clicked, sheet, [workspace, field, sheet] {
        if (!AnnotationSheetRules::canSave(field->text()))
            return;
        // Committing clears the draft, which closes the sheet.
        if (workspace && workspace->marks().annotationDraft())
            workspace->marks().commitAnnotationDraft(AnnotationSheetRules::committedText(field->text()));
        sheet->accept();
    });
    // Cancel, Escape and any other close drop the draft; the marks stay.
    connect(sheet, &QDialog::finished, this, [this, workspace] {
        shownDraft_ = QUuid();
        if (workspace && workspace == draftHost_ && workspace->marks().annotationDraft())
            workspace->marks().annotationDraft.set(std::nullopt);
    });

    sheet_ = sheet;
    field_ = field;
    save_ = save;
    sheet->open();
    field->setFocus();
}

void AnnotationPresenter::closeSheet()
{
    if (!sheet_)
        return;
    QDialog *sheet = sheet_;
    sheet_ = nullptr;
    shownDraft_ = QUuid();
    // The sheet may be closing from inside its own button's click.
    sheet->hide();
    sheet->deleteLater();
}
