#pragma once

// The slab editor of a pane: a switch, a thickness slider and field in
// millimetres, and the projection mode. It edits the pane's slab through the
// two functions it is given (the slab's owner publishes the change) and
// shows the stored slab after every edit.

#include "pane/SlabEdit.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

class SlabOptions : public QWidget
{
    Q_OBJECT

public:
    SlabOptions(SlabEdit::Read read, SlabEdit::Write write, QWidget *parent = nullptr);

    // Shows the stored slab again; call when it changed elsewhere.
    void refresh();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    // Writes the typed thickness, on Return and when the field is left.
    void commitField();

    SlabEdit edit_;
    QCheckBox *switch_ = nullptr;
    QSlider *slider_ = nullptr;
    QLineEdit *field_ = nullptr;
    QComboBox *mode_ = nullptr;
};
