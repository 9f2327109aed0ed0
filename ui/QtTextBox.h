#pragma once
// A text box of the window over a QLineEdit.

#include <QLineEdit>
#include <string>

#include "merge/Controls.h"

class QtTextBox final : public TextBox {
  public:
    explicit QtTextBox(QLineEdit& widget) : widget_(widget) {}
    std::string text() const override { return widget_.text().toStdString(); }

  private:
    QLineEdit& widget_;
};
