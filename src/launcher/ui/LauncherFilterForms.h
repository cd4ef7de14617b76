#pragma once

// The forms that edit a StudyFilters value in place: the "Scan Date" block
// (presets and custom range) and the filter fields (text rows and the status
// picker). They hold no filter of their own: every edit reads the bound
// value, changes it and writes it back at once. The launcher's filter
// popover binds the window's filters, the album editor an album's rules.

#include "catalog/StudyFilters.h"
#include "launcher/LauncherDates.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

struct FiltersBinding {
    std::function<StudyFilters()> read;
    std::function<void(const StudyFilters &)> write;
};

// One preset of the date block: a capsule, accent-tinted when selected.
class DatePresetButton final : public QAbstractButton
{
    Q_OBJECT

public:
    DatePresetButton(const QString &title, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    bool selected_ = false;
};

class LauncherDateFilters final : public QWidget
{
    Q_OBJECT

public:
    LauncherDateFilters(FiltersBinding binding, LauncherDateFilter::Clock today = {}, QWidget *parent = nullptr);

    const LauncherDateFilter &model() const { return model_; }
    DatePresetButton *preset(const QString &title) const;
    QDateEdit *from() const { return from_; }
    QDateEdit *through() const { return through_; }
    // The bound value changed elsewhere ("Clear"): the controls follow.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void edit(const std::function<void(StudyFilters &)> &change);

    FiltersBinding binding_;
    LauncherDateFilter model_;
    std::map<QString, DatePresetButton *> presets_;
    QWidget *pickers_ = nullptr;
    QDateEdit *from_ = nullptr;
    QDateEdit *through_ = nullptr;
};

class LauncherFilterFields final : public QWidget
{
    Q_OBJECT

public:
    // album: only Modality and Study Type, then the "Scan Date" block.
    LauncherFilterFields(FiltersBinding binding, bool album, QStringList statuses,
                         LauncherDateFilter::Clock today = {}, QWidget *parent = nullptr);

    QLineEdit *field(const QString &title) const;
    QComboBox *statusPicker() const { return status_; }
    LauncherDateFilters *dates() const { return dates_; }
    void refresh();

    // The picker's rows and the status value each stands for.
    static std::optional<QString> statusOfRow(int row, const QStringList &statuses);
    static int rowOfStatus(const std::optional<QString> &status, const QStringList &statuses);

private:
    FiltersBinding binding_;
    QStringList statuses_;
    std::vector<std::pair<QString, QLineEdit *>> fields_;
    QComboBox *status_ = nullptr;
    LauncherDateFilters *dates_ = nullptr;
};
