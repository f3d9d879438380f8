#include "ui/mainwindow/PictureQualitySlider.h"

PictureQualitySlider::PictureQualitySlider(QWidget* parent) : QSlider(parent)
{
    setPageStep(1);
    setSingleStep(1);
}
