#pragma once

// A transparent overlay that turns a press over the view beneath it into a
// click or, once the pointer has moved 3 points, into a drag of the program
// (WorkstationDrag) carrying one payload under one format. Its decisions are
// DragSourceState's.

#include "browser/DragSourceState.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class WorkstationDragSource final : public QWidget
{
    Q_OBJECT

public:
    // The encoded payload; nothing when it cannot be encoded.
    using Encoder = std::function<std::optional<QByteArray>()>;

    struct Config {
        Encoder item;
        QString type;
        Qt::DropAction operation = Qt::CopyAction;
        QString name;
        std::function<void()> click;
        Encoder modifiedItem; // empty: an Alt drag carries item, the right button does nothing
    };

    explicit WorkstationDragSource(QWidget *parent = nullptr);

    // Replaces the configuration; a press in progress survives.
    void setConfig(Config config);

    // A payload type with payload() as its JSON text.
    template <typename Item>
    static Encoder encoder(Item item)
    {
        return [item = std::move(item)]() -> std::optional<QByteArray> { return item.payload(); };
    }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<Config> config_;
    DragSourceState state_;
};
