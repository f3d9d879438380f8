// What QSettings made of a value: an object decoded from stored bytes ("@Variant(" and
// "@DateTime(" go through QDataStream), or text and the few forms Qt parses as text
// ("@ByteArray(", "@Rect(", "@Size(", "@Point(", "@Invalid()").
#pragma once

#include <QVariant>

inline bool decodedAnObject(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return false;
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            if (decodedAnObject(item))
                return true;
        return false;
    default:
        return true;
    }
}
