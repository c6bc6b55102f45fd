// The "Meter" control: a two-coloured bar with the percentage drawn across it.
#pragma once

#include <QWidget>

namespace setup {

class MeterWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(unsigned range READ range WRITE setRange)
    Q_PROPERTY(unsigned position READ position WRITE setPosition)

public:
    explicit MeterWidget(QWidget* parent = nullptr);

    unsigned range() const { return range_; }
    unsigned position() const { return position_; }
    // Both repaint at once, as the meter is often set from inside a busy loop.
    void setRange(unsigned range);
    void setPosition(unsigned position);
    QString text() const;

    QSize sizeHint() const override { return {300, fontMetrics().height() + 8}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    unsigned range_ = 100;
    unsigned position_ = 50;
};

} // namespace setup
