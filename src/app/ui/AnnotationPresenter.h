#pragma once

// The annotation sheet: while the followed workspace holds an annotation
// draft, a window-modal sheet asks for the mark's text. "Save" commits the
// trimmed text, every other way of closing drops the draft; a draft cleared
// elsewhere closes the sheet. The workspaces are held weakly: a workspace
// that ends under the sheet closes it and nothing is written.

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <vector>

class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;
class Workspace;

class AnnotationPresenter final : public QObject
{
    Q_OBJECT

public:
    // The sheet opens over the window of `host`.
    explicit AnnotationPresenter(QWidget *host);
    ~AnnotationPresenter() override;

    // Follows the draft of the active workspace of `shown` (or of the export
    // workspace over its oblique tab), and binds again when that choice changes.
    void follow(Workspace &shown);

    // The open sheet, else null; its field and its "Save".
    QDialog *sheet() const { return sheet_; }
    QLineEdit *field() const { return field_; }
    QPushButton *saveButton() const { return save_; }
    Workspace *followed() const;

private:
    void bind();
    void refresh();
    void open();
    void closeSheet();

    QWidget *host_;
    QPointer<Workspace> shown_;
    QPointer<Workspace> draftHost_;
    std::vector<QMetaObject::Connection> connections_;
    QPointer<QDialog> sheet_;
    QPointer<QLineEdit> field_;
    QPointer<QPushButton> save_;
    QUuid shownDraft_;
};
