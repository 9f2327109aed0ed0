#pragma once
// A label of the window over a QLabel. The caption is kept as given, byte for byte.

#include <QLabel>
#include <string>

#include "merge/Controls.h"

class QtLabel final : public Label {
  public:
    explicit QtLabel(QLabel& widget) : widget_(widget) {}
    void setCaption(const std::string& caption) override {
        caption_ = caption;
        widget_.setText(QString::fromStdString(caption));
    }
    std::string caption() const override { return caption_; }
    void repaint() override { widget_.repaint(); }

  private:
    QLabel& widget_;
    std::string caption_;
};
