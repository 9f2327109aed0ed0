#pragma once
// What a shown list of the window displays: a copy of the list's rows as last published,
// brought up to date by replaying the list's changes. A batch of changes costs one pass
// over the rows, however many rows it removes; the view is told of it in a few steps when
// it only appends or removes a few stretches, else it starts afresh. The view is meant to
// take every row as high as the first (uniform item sizes), so that no row is measured.

#include <QAbstractListModel>
#include <string>
#include <vector>

#include "ui/SharedControls.h"

class ListModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // False when there was nothing to replay.
    bool apply(const std::vector<ListChange>& changes);
    const std::vector<std::string>& rows() const { return rows_; }

  private:
    std::vector<std::string> rows_;
};
