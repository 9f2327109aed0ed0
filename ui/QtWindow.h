#pragma once
// The window as the merge engine sees it: mouse pointer, repaint, a turn for pending events
// and whether the run is to stop. The hourglass is the application's override cursor, so it
// shows over every control; setting it twice stacks nothing. Before the window paints, in a
// repaint or in a turn for events, layOut brings the shown lists up to date (QtListBox).

#include <functional>

#include "merge/Controls.h"

class QWidget;

class QtWindow final : public Window {
  public:
    explicit QtWindow(QWidget& form, std::function<void()> layOut = {})
        : form_(form), layOut_(std::move(layOut)) {}
    ~QtWindow() override;
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;
    void setMousePointer(MousePointer pointer) override;
    MousePointer mousePointer() const { return pointer_; }
    void repaint() override;
    void processPendingEvents() override;
    bool stopRequested() const override { return stopRequested_; }
    void requestStop(bool stop = true) { stopRequested_ = stop; }

  private:
    QWidget& form_;
    std::function<void()> layOut_;
    MousePointer pointer_ = MousePointer::Arrow;
    bool stopRequested_ = false;
};
