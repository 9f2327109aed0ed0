#pragma once
// A list of the window over a QListWidget. Each row keeps the exact bytes it was given, so
// paths that are not valid UTF-8 come back unchanged; the shown text is their decoding.
// A sorted list places each new item itself, in the program's name order, rather than
// letting the widget sort.
//
// The view lays out its rows lazily: after a removal it forgets where its rows are and
// finds them again only on its next turn, after it has painted; until then it paints no row
// at all. A run that removes a row before each turn of the window would leave the list blank
// throughout, so the window lays out each list that changed before it lets itself paint
// (layOut).

#include <string>

#include "merge/Controls.h"

class QListWidget;

class QtListBox final : public ListBox {
  public:
    explicit QtListBox(QListWidget& widget, bool sorted = false)
        : widget_(widget), sorted_(sorted) {}
    void clear() override;
    void addItem(const std::string& item) override;
    int count() const override;
    std::string item(int index) const override;
    void removeItem(int index) override;
    void repaint() override;
    // Lays out the rows now when they changed since the last layout.
    void layOut();

  private:
    QListWidget& widget_;
    bool sorted_;
    bool changed_ = false;
};
