// The viewer window's frame base: a top-level QFrame that remembers whether the view is
// stretched (kept equal to the window's own mode by ViewerDlg::setStretchMode). GUI thread only.
#pragma once

#include <QFrame>

class IFrame : public QFrame {
    Q_OBJECT

public:
    IFrame();
    ~IFrame() override;

    bool stretched = false;
};
