// The picture-quality slider of the profile editor: moves one step per key or page. GUI thread.
#pragma once

#include <QRect>
#include <QSlider>

class PictureQualitySlider : public QSlider {
    Q_OBJECT
public:
    explicit PictureQualitySlider(QWidget* parent = nullptr);

    int quality() const { return value(); }

    // The forms' slider m_sliderQuality: horizontal, levels 0 to 4 with a tick under each, tracking.
    static PictureQualitySlider* formSlider(QWidget* parent, const QRect& geometry);
};
