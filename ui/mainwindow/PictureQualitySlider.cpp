/*
 * Makes a quality slider whose value is the level itself, either bare or ready set for a form.
 */
#include "ui/mainwindow/PictureQualitySlider.h"

PictureQualitySlider::PictureQualitySlider(QWidget* parent) : QSlider(parent)
{
    // The default page step of 10 would carry the slider across all of 0 to 4 at once.
    setPageStep(1);
    setSingleStep(1);
}

PictureQualitySlider* PictureQualitySlider::formSlider(QWidget* parent, const QRect& geometry)
{
    auto* slider = new PictureQualitySlider(parent);
    slider->setObjectName(QStringLiteral("m_sliderQuality"));
    slider->setGeometry(geometry);
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 4);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setTracking(true);
    return slider;
}
