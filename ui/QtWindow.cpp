/*
 * Passes pointer, repaint and event calls on to Qt, laying out the lists first if a layOut was
 * given; the destructor takes off an hourglass still set, so it cannot outlive the object.
 */
#include "ui/QtWindow.h"

#include <QApplication>
#include <QWidget>

QtWindow::~QtWindow() {
    setMousePointer(MousePointer::Arrow);
}

void QtWindow::setMousePointer(MousePointer pointer) {
    if (pointer == pointer_) return;
    if (pointer == MousePointer::Hourglass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    pointer_ = pointer;
}

void QtWindow::repaint() {
    if (layOut_) layOut_();
    form_.repaint();
}

void QtWindow::processPendingEvents() {
    if (layOut_) layOut_();
    QCoreApplication::processEvents();
}
