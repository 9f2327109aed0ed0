#pragma once
// A check box of the window over a QCheckBox: 1 when ticked, else 0.

#include <QCheckBox>

#include "merge/Controls.h"

class QtCheckBox final : public CheckBox {
  public:
    explicit QtCheckBox(QCheckBox& widget) : widget_(widget) {}
    int value() const override { return widget_.isChecked() ? 1 : 0; }

  private:
    QCheckBox& widget_;
};
