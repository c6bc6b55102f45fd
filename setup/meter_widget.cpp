/*
 * Draws the progress bar from a range and a position, leaving the arithmetic to meter.h. The
 * setters store a value and repaint; paintEvent then draws the same centred label twice, once for
 * each side of the fill edge.
 */
#include "setup/meter_widget.h"

#include <QEvent>
#include <QPainter>

#include "setup/meter.h"

namespace setup {

MeterWidget::MeterWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("100");
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(fontMetrics().height() + 4);
}

void MeterWidget::setRange(unsigned range) {
    range_ = range;
    repaint();
}

void MeterWidget::setPosition(unsigned position) {
    // Stored unclamped; a position past the range is cut to it when drawn, so range and position
    // can be set in either order.
    position_ = position;
    repaint();
}

QString MeterWidget::text() const {
    return QString("%1%").arg(MeterPercent(position_, range_));
}

void MeterWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(e);
}

void MeterWidget::paintEvent(QPaintEvent*) {
    // Blue on white; the bar swaps the two, so the text reads reversed where the bar has passed.
    const QColor text =
        isEnabled() ? QColor(0, 0, 255) : palette().color(QPalette::Disabled, QPalette::WindowText);
    const QColor back = Qt::white;
    QPainter p(this);
    const QRect all = rect();
    // With a width of 300, range 3 and position 1 this is 100 pixels, and the label reads 33%.
    const int filled = MeterFillWidth(all.width(), position_, range_);
    const QString label = this->text();
    auto part = [&](QRect area, const QColor& fg, const QColor& bg) {
        p.save();
        p.setClipRect(area);
        p.fillRect(area, bg);
        p.setPen(fg);
        // Centred in the whole widget and not in `area`, so the two clipped halves of the text
        // meet exactly at the fill edge.
        p.drawText(all, Qt::AlignCenter, label);
        p.restore();
    };
    part(QRect(all.left(), all.top(), filled, all.height()), back, text);
    part(QRect(all.left() + filled, all.top(), all.width() - filled, all.height()), text, back);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(all.adjusted(0, 0, -1, -1));
}

} // namespace setup
