// A designer-form child made in code: named and placed as the form gives it.
#pragma once

#include <QLabel>
#include <QRect>
#include <QTabWidget>
#include <QWidget>

template <class Widget>
Widget* formChild(QWidget* parent, const char* name, const QRect& geometry)
{
    Widget* child = new Widget(parent);
    child->setObjectName(name);
    child->setGeometry(geometry);
    return child;
}

inline QLabel* formLabel(QWidget* parent, const char* name, const QRect& geometry, Qt::Alignment alignment)
{
    QLabel* label = formChild<QLabel>(parent, name, geometry);
    label->setAlignment(alignment);
    return label;
}

// A page of a tab widget, named as the form names it, added with an empty title.
inline QWidget* formTabPage(QTabWidget* tabs, const char* name)
{
    QWidget* page = new QWidget();
    page->setObjectName(QString::fromLatin1(name));
    tabs->addTab(page, QString());
    return page;
}
