// The small popup with a hint on how participants use the login address; the session information
// widget owns one, without parent, and never shows it while its info button stays hidden.
#pragma once

#include <QFrame>

class InfoDialog : public QFrame {
    Q_OBJECT
public:
    explicit InfoDialog(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
};
