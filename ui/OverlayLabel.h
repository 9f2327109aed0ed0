#pragma once
// A label that lies over the status line (the title line and the picture). While the status
// line holds a text that runs under it, it steps aside: it draws nothing, neither its
// content nor its background, so the whole text shows, and it still takes its clicks.

#include <QLabel>

class OverlayLabel final : public QLabel {
  public:
    using QLabel::QLabel;

    void setSteppedAside(bool aside) {
        if (aside == aside_) return;
        if (aside) filled_ = autoFillBackground();
        setAutoFillBackground(aside ? false : filled_);
        aside_ = aside;
        update();
    }
    bool steppedAside() const { return aside_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (!aside_) QLabel::paintEvent(event);
    }

  private:
    bool aside_ = false;
    bool filled_ = false;
};
