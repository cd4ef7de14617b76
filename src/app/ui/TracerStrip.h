#pragma once

// The one-line strip of radiopharmaceutical information of the open study:
// the tracer rows, or, when the emission volume carries a tracer
// calibration, the tracer title with inline editors of the injection time,
// acquisition time and injected dose and the uptake time. A rejected edit
// shows its message in an alert.

#include "app/TracerRows.h"
#include "volume/TracerAdministration.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class PaneModel;
class QHBoxLayout;
#include <QMessageBox>
class QScrollArea;
class Workspace;

// One inline editor: commits its text when it loses the focus with a
// changed text; Return only drops the focus, Escape restores the value.
class TracerValueEditor final : public QWidget
{
    Q_OBJECT

public:
    // Applies a text; throws ImportError with the message to show.
    using Commit = std::function<void(const QString &text)>;

    TracerValueEditor(const QString &label, const QString &value, const QString &suffix, Commit commit,
                      QWidget *parent = nullptr);

    QString value() const { return value_; }
    // The shown value; the draft follows it while the field has no focus.
    void setValue(const QString &value);
    QString draft() const;
    QLineEdit *field() const { return field_; }
    // Commits the draft, trimmed, when it differs from the value; the draft
    // then shows the value again.
    void commitIfChanged();

Q_SIGNALS:
    void rejected(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString value_;
    Commit commit_;
    QLineEdit *field_;
};

class TracerStrip final : public QWidget
{
    Q_OBJECT

public:
    // windowWorkspace: the window's main workspace, whose study list and
    // tracer recalibration the strip uses.
    TracerStrip(Workspace &workspace, PaneModel &windowWorkspace, QWidget *parent = nullptr);

    // The alert of the last rejected edit while it is open, else null.
    QMessageBox *alert() const { return alert_; }
    QStringList shownRows() const { return rows_; }
    std::vector<TracerValueEditor *> editors() const { return editors_; }

    void refresh();

    // The width of its texts: a narrower strip would cut them.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void showAlert(const QString &message);

    // Held weakly: a strip whose workspace ended reads nothing more.
    QPointer<Workspace> workspace_;
    PaneModel &windowWorkspace_;
    QScrollArea *scroll_;
    QWidget *content_ = nullptr;
    QString contentKey_;
    QStringList rows_;
    std::vector<TracerValueEditor *> editors_;
    QPointer<QMessageBox> alert_;
};
