#pragma once

// The Export tile's popover: "Export Entire Study as DICOM…", "Export
// Anonymized Study as DICOM…" and, when ExportMenu offers a series, a
// divider, the series' name (two lines at most) and the two series entries.
// Every entry closes the popover before it starts its export. A press on
// the tile closes it without reopening it.

#include "launcher/ExportMenu.h"
#include "launcher/ui/LauncherPopover.h"

#include <functional>

class QLabel;
class QPushButton;

class ExportPopover final : public LauncherPopover
{
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> exportStudies;
        std::function<void()> exportAnonymizedStudies;
        std::function<void(const ExportMenuSeries &)> exportSeries;
        std::function<void(const ExportMenuSeries &)> exportAnonymizedSeries;
    };

    ExportPopover(const std::optional<ExportMenuSeries> &series, Actions actions, QWidget &anchor,
                  QWidget *parent = nullptr);

    // The entry of that title, null when not offered.
    QPushButton *entry(const QString &title) const;
    QLabel *seriesName() const { return seriesName_; }

private:
    QPushButton *addEntry(const QString &title, std::function<void()> action);

    QLabel *seriesName_ = nullptr;
};
