#include "platform/ui/WheelGuard.h"

#include "support/WheelProbe.h"
#include "support/WidgetApplication.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A tall column in a scroll area, with the guard installed on the area as the
// screens install it: every kind of control, among labels that make it scroll.
struct Column {
    Column()
    {
        widgettest::ensureApplication();
        area = std::make_unique<QScrollArea>();
        area->resize(260, 240);
        area->setWidgetResizable(true);
        auto *content = new QWidget;
        stack = new QVBoxLayout(content);
        for (int row = 0; row < 4; ++row)
            stack->addWidget(new QLabel(QStringLiteral("Row %1").arg(row)));
        auto *picker = new QComboBox;
        picker->addItems({QStringLiteral("PNG"), QStringLiteral("JPEG"), QStringLiteral("DICOM")});
        picker->setAccessibleName(QStringLiteral("picker"));
        stack->addWidget(picker);
        auto *spin = new QSpinBox;
        spin->setRange(0, 10);
        stack->addWidget(spin);
        auto *decimal = new QDoubleSpinBox;
        stack->addWidget(decimal);
        stack->addWidget(new QDateEdit(QDate(2024, 3, 1)));
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        stack->addWidget(slider);
        stack->addWidget(new QDial);
        for (int row = 0; row < 12; ++row)
            stack->addWidget(new QLabel(QStringLiteral("Row %1").arg(row)));
        area->setWidget(content);
        WheelGuard::install(*area);
        area->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(area.get()));
        area->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(area.get()));
    }

    std::unique_ptr<QScrollArea> area;
    QVBoxLayout *stack = nullptr;
};

} // namespace

TEST(WheelGuard, EveryKindOfControlTakesTheWheelOnlyOnceFocused)
{
    Column column;
    const std::function<int()> nothingStored = [] { return 0; };
    std::size_t checked = 0;
    wheeltest::expectWheelRuleForAll(*column.area->widget(), *column.area->viewport(), nothingStored, checked);
    EXPECT_EQ(checked, 6u) << "combo box, two spin boxes, date, slider, dial";
}

TEST(WheelGuard, ControlsAddedLaterAreHeldTooAndTheScrollBarKeepsTheWheel)
{
    Column column;
    // A section built after the guard, inside a widget made apart and then
    // put into the column, as the inspector builds its rows.
    auto *late = new QWidget;
    auto *lateStack = new QVBoxLayout(late);
    auto *latePicker = new QComboBox;
    latePicker->addItems({QStringLiteral("SUVbw"), QStringLiteral("SUL"), QStringLiteral("SUVbsa")});
    lateStack->addWidget(latePicker);
    column.stack->insertWidget(0, late);
    QApplication::processEvents();
    EXPECT_EQ(latePicker->focusPolicy(), Qt::StrongFocus) << "the wheel gives it no focus";
    const std::function<int()> nothingStored = [] { return 0; };
    const std::vector<QWidget *> controls = wheeltest::guardedControls(*column.area->widget());
    const auto found = std::find(controls.begin(), controls.end(), latePicker);
    ASSERT_NE(found, controls.end());
    wheeltest::expectWheelRule(*column.area->widget(), std::size_t(found - controls.begin()), *column.area->viewport(),
                               nothingStored);

    // The column's own scroll bar is no control of the rule: it scrolls.
    QScrollBar *bar = column.area->verticalScrollBar();
    EXPECT_FALSE(WheelGuard::isGuarded(*bar));
    bar->setValue(0);
    wheeltest::turn(*bar, -1);
    EXPECT_GT(bar->value(), 0);

    // A second install changes nothing.
    WheelGuard::install(*column.area);
    EXPECT_EQ(column.area->findChildren<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}
