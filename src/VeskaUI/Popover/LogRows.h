#pragma once

#include <QAbstractListModel>
#include <QVariantMap>

#include <vector>

namespace veska {

// One list of the dictation log's rows for a QML view. A new list of rows is applied row by row (removed rows
// removed, new rows inserted, changed rows reported as changed) so that a view keeps its delegates and its scroll
// position when one entry is copied, deleted or added; only a list whose kept rows changed order is a reset.
// Each row is a map with an "id" key, the one role, named "modelData" so that delegates read it as before.
//
// GUI thread only.
class LogRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    // Makes `next` the list with the fewest row signals that keep the unchanged rows' delegates.
    void apply(std::vector<QVariantMap> next);

signals:
    void countChanged();

private:
    void removeMissing(const std::vector<QVariantMap>& next);
    void insertNew(const std::vector<QVariantMap>& next);
    void reportChanged(const std::vector<QVariantMap>& next);

    std::vector<QVariantMap> rows_;
};

}  // namespace veska
