#pragma once

// The accent colour pop-up: the seven accents, a separator, then the user's
// saved accents, each item with a round swatch of its colour. It shows the
// record's accent name and follows every change of the preferences; its items
// are rebuilt only when they differ, since a rebuild closes an open pop-up.

#include "settings/AccentChoices.h"

#include <QColor>
#include <QComboBox>

#include <functional>
#include <vector>

class StationPreferences;

class AccentSelector final : public QComboBox
{
    Q_OBJECT

public:
    static constexpr int swatchSide = 14;
    static constexpr const char *accessibilityIdentifier = "WorkstationAccentPicker";

    // Shows the sentence of a choice that could not be stored.
    using FailureReport = std::function<void(const QString &message)>;

    // The preferences must outlive the selector.
    explicit AccentSelector(StationPreferences &preferences, FailureReport report = {}, QWidget *parent = nullptr);

    // The items of the current record, and its accent selected.
    void refresh();
    const std::vector<AccentEntry> &entries() const { return entries_; }
    // The combo box row of an entry (the separator takes one row).
    int rowOf(std::size_t entry) const;

    // An oval inset by one point, filled with the colour and stroked in the
    // stroke colour at 45 % (0.75 wide), on a transparent square.
    static QPixmap swatch(const AccentRGB &rgb, const QColor &stroke, qreal devicePixelRatio);

private:
    void choose(int row);

    StationPreferences &preferences_;
    FailureReport report_;
    std::vector<AccentEntry> entries_;
    QColor stroke_;
};
