#pragma once

// The worklist's "Report" cell of a study with reports: a borderless button
// with the document symbol and the first report's file name (one line; the
// tooltip is the name), and with two or more reports a "+<n>" menu button
// listing the others in their stored order. Choosing a report hands it to
// open.

#include "catalog/StudyReport.h"

#include <QWidget>

#include <functional>
#include <vector>

class QToolButton;

class ReportCell final : public QWidget
{
    Q_OBJECT

public:
    ReportCell(std::vector<StudyReport> reports, std::function<void(const StudyReport &)> open,
               QWidget *parent = nullptr);

    const std::vector<StudyReport> &reports() const { return reports_; }
    QToolButton *firstButton() const { return first_; }
    // Null with a single report.
    QToolButton *othersButton() const { return others_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    std::vector<StudyReport> reports_;
    QToolButton *first_ = nullptr;
    QToolButton *others_ = nullptr;
};
