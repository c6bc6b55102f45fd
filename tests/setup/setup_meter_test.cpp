/*
 * Checks the setup meter's arithmetic on its own, then through the widget, by its text and by the
 * pixels it paints.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "setup/meter.h"
#include "setup/meter_widget.h"

namespace {

TEST(SetupMeter, Percentages) {
    struct {
        unsigned position, range, percent;
    } cases[] = {{0, 0, 0},    {5, 0, 0},   {0, 10, 0},      {50, 100, 50},
                 {1, 3, 33},   {3, 3, 100}, {700, 1000, 70}, // past 16 bits in the product
                 {12, 10, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(setup::MeterPercent(c.position, c.range), c.percent)
            << c.position << "/" << c.range;
    // One of 4 over 200 pixels fills 50. A range of 0 must give 0 even with the position past it,
    // not a division by zero.
    EXPECT_EQ(setup::MeterFillWidth(200, 1, 4), 50);
    EXPECT_EQ(setup::MeterFillWidth(200, 9, 0), 0);
}

TEST(SetupMeter, WidgetShowsItsStateInTwoColours) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Qt needs the application object before the first widget, and it keeps a reference to argc,
    // so argc and argv must outlive it.
    QApplication app(argc, argv);
    setup::MeterWidget meter;
    EXPECT_EQ(meter.range(), 100u); // a new meter: range 100, position 50
    EXPECT_EQ(meter.position(), 50u);
    EXPECT_EQ(meter.text(), "50%");
    meter.setRange(0);
    EXPECT_EQ(meter.text(), "0%");

    meter.resize(200, 24);
    meter.setRange(4);
    meter.setPosition(1);
    QImage image = meter.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(10, 3)), QColor(0, 0, 255)); // filled part
    EXPECT_EQ(QColor(image.pixel(190, 3)), QColor(Qt::white));
}

} // namespace
