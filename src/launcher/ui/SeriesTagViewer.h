#pragma once

// The "DICOM Tags / Info" sheet of a series: a window-modal dialog that lists
// the header elements of the series' representative image with their names
// and readable values, filtered by "Filter tags". The listing is read on the
// utility pool; closing the sheet before it is ready drops the result. A
// failure shows its message in place of the table. "Done" (Return) closes it.

#include "launcher/SeriesDetails.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class SeriesPreviewState;

class SeriesTagViewer final : public QDialog
{
    Q_OBJECT

public:
    // Opens the sheet over parent for the preview's series details when none
    // is open, and closes it when they go; every way of closing it ends them.
    // Called whenever the details change.
    static void follow(QPointer<SeriesTagViewer> &viewer, SeriesPreviewState &preview, QWidget *parent);

    SeriesTagViewer(const SeriesDetails &details, QWidget *parent);

    const SeriesDetails &details() const { return details_; }
    // The rows shown, after the filter.
    int shownRows() const;
    QTableView *table() const { return table_; }
    QLineEdit *filterField() const { return filter_; }
    QLabel *errorLabel() const { return error_; }
    QPushButton *doneButton() const { return done_; }
    bool loaded() const { return tags_.has_value() || failed_; }

Q_SIGNALS:
    void listingShown();

private:
    QWidget *buildListing();
    void loadTags();
    void showTags(std::vector<SeriesDetails::Tag> tags);
    void showError(const QString &message);
    void applyFilter();

    SeriesDetails details_;
    std::optional<std::vector<SeriesDetails::Tag>> tags_;
    bool failed_ = false;
    QStackedWidget *content_ = nullptr;
    QProgressBar *spinner_ = nullptr;
    QLabel *error_ = nullptr;
    QLineEdit *filter_ = nullptr;
    QTableView *table_ = nullptr;
    QStandardItemModel *rows_ = nullptr;
    QPushButton *done_ = nullptr;
};
