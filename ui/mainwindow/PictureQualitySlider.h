// The picture-quality slider of the profile editor: moves one step per key or page. GUI thread.
#pragma once

#include <QSlider>

class PictureQualitySlider : public QSlider {
    Q_OBJECT
public:
    explicit PictureQualitySlider(QWidget* parent = nullptr);

    int quality() const { return value(); }
};
