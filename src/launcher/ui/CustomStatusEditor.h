#pragma once

// "Custom…" of a study row's status menu: a small editor at the cell with
// "Status name", a "Tag color" swatch that opens the colour dialog and
// "Save", which stores the trimmed name with the colour and closes.

#include "launcher/StatusColors.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
struct StudyRecord;

class CustomStatusEditor final : public QDialog
{
    Q_OBJECT

public:
    using Store = std::function<void(const QString &name, StatusRGB color)>;
    CustomStatusEditor(const StudyRecord &record, Store store, QWidget *parent);

    QLineEdit *nameField() const { return name_; }
    QPushButton *swatch() const { return swatch_; }
    QPushButton *saveButton() const { return save_; }
    StatusRGB color() const { return color_; }
    // The colour picked in the dialog.
    void setColor(StatusRGB color);

private:
    void refresh();

    Store store_;
    StatusRGB color_;
    QLineEdit *name_ = nullptr;
    QPushButton *swatch_ = nullptr;
    QPushButton *save_ = nullptr;
};
