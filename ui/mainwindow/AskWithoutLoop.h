// A modal question asked without an event loop of its own, so that questions raised from network
// events never nest: the answer comes back through answered from the loop that runs anyway, and
// the dialog deletes itself afterwards. GUI thread only.
#pragma once

#include <QDialog>

#include <functional>

inline void askWithoutLoop(QDialog* dialog, QObject* context, std::function<void(int result)> answered)
{
    QObject::connect(dialog, &QDialog::finished, context, [dialog, answered](int result) {
        dialog->deleteLater();
        answered(result);
    });
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}
