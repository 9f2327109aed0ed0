#pragma once
// The window as the merge engine sees it: mouse pointer, repaint and a turn for pending
// events. The hourglass is the application's override cursor, so it shows over every
// control; setting it twice stacks nothing.

#include "merge/Controls.h"

class QWidget;

class QtWindow final : public Window {
  public:
    explicit QtWindow(QWidget& form) : form_(form) {}
    ~QtWindow() override;
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;
    void setMousePointer(MousePointer pointer) override;
    MousePointer mousePointer() const { return pointer_; }
    void repaint() override;
    void processPendingEvents() override;

  private:
    QWidget& form_;
    MousePointer pointer_ = MousePointer::Arrow;
};
