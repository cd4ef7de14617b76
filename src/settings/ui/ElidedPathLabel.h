#pragma once

// A path shown on at most two lines: cut in the middle with an ellipsis when
// it is longer than two lines hold, so that its start and its last folders
// stay readable. Plain text, selectable; the whole path is its tooltip.

#include <QLabel>

class QFontMetricsF;

class ElidedPathLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedPathLabel(QWidget *parent = nullptr);

    QString path() const { return path_; }
    void setPath(const QString &path);

    // The text in at most two lines of the width.
    static QString twoLines(const QString &text, const QFontMetricsF &metrics, qreal width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    QString path_;
};
