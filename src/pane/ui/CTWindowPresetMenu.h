#pragma once

// The compact list from which the user picks a CT window: the presets the
// host offers, then optionally "Custom" after a divider and "Add Custom CT
// Window…". The host supplies the presets, the name in force and the actions;
// the menu draws the rows, marks the chosen one in the accent colour, tints
// the row under the pointer and reports clicks. It never closes anything.

#include "pane/CTWindowPresetMenuModel.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QScrollArea;

class CTWindowPresetMenu : public QWidget
{
public:
    // custom and manage may be empty: their rows are then left out.
    CTWindowPresetMenu(std::optional<QString> selected, std::vector<CTWindowPreset> presets,
                       std::function<void()> custom, std::function<void()> manage,
                       std::function<void(const CTWindowPreset &)> select, QWidget *parent = nullptr);

    const CTWindowPresetMenuModel &model() const { return model_; }
    CTWindowPresetMenuModel &model() { return model_; }
    QScrollArea *scrollArea() const { return scrollArea_; }
    // The row with that title, or null.
    QAbstractButton *row(const QString &title) const;

private:
    void activate(const CTWindowPresetMenuModel::Row &row);

    CTWindowPresetMenuModel model_;
    std::function<void()> custom_;
    std::function<void()> manage_;
    std::function<void(const CTWindowPreset &)> select_;
    QScrollArea *scrollArea_;
    std::vector<QAbstractButton *> rows_;
};
