/*
 * Builds the fixed strip: the picture label fills it by explicit geometry, while the toolbar sits
 * in the layout. The label is created before the toolbar and so lies beneath it, as later siblings
 * are stacked on top.
 */
#include "ui/panels/ControlbarWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolBar>

ControlbarWidget::ControlbarWidget(QWidget* parent)
    : IPanelWidget(parent), m_lblBackground(new QLabel(this)), m_layout(new QHBoxLayout(this)), m_toolbar(new QToolBar(this))
{
    setObjectName("ControlbarWidgetClass");
    setFixedSize(250, 44);
    m_lblBackground->setObjectName("m_lblBackground");
    m_lblBackground->setGeometry(0, 0, 250, 44);
    m_lblBackground->setPixmap(QPixmap(":/images/decoration/main_toolbar_bg.png"));
    m_lblBackground->setScaledContents(true);
    m_layout->setContentsMargins(1, 0, 0, 0);
    m_layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_layout->addWidget(m_toolbar);
    setExpandedHeight(44);
    setTitleHeight(0);
}
