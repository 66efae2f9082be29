/*
 * A flat list model that moves from its present rows to a new list with as few disturbances to the
 * view as it can. Rows are matched by id: if ids are unique and the kept rows hold their order,
 * missing rows are removed, new ones inserted and altered ones reported, in that order, since each
 * step relies on the one before. Otherwise the model is reset.
 */
#include "VeskaUI/Popover/LogRows.h"

#include <QSet>

#include <algorithm>

namespace veska {

namespace logrows_detail {

QString rowId(const QVariantMap& row) { return row.value(QStringLiteral("id")).toString(); }

QSet<QString> idsOf(const std::vector<QVariantMap>& rows) {
    QSet<QString> ids;
    for (const QVariantMap& row : rows) {
        ids.insert(rowId(row));
    }
    return ids;
}

// The ids both lists hold, in each list's order: equal when no kept row moved.
std::vector<QString> keptOrder(const std::vector<QVariantMap>& rows, const QSet<QString>& other) {
    std::vector<QString> kept;
    for (const QVariantMap& row : rows) {
        if (other.contains(rowId(row))) {
            kept.push_back(rowId(row));
        }
    }
    return kept;
}

}  // namespace logrows_detail

// A valid parent is a row, and rows have no children.
int LogRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LogRows::data(const QModelIndex& index, int role) const {
    if (role != Qt::UserRole || !index.isValid() || index.row() >= count()) {
        return {};
    }
    return rows_[static_cast<std::size_t>(index.row())];
}

// The whole map is served under one role, so a delegate reads its fields through modelData.
QHash<int, QByteArray> LogRows::roleNames() const { return {{Qt::UserRole, QByteArrayLiteral("modelData")}}; }

void LogRows::apply(std::vector<QVariantMap> next) {
    const int before = count();
    const QSet<QString> oldIds = logrows_detail::idsOf(rows_);
    const QSet<QString> newIds = logrows_detail::idsOf(next);
    // A set drops repeats, so a smaller set than its list reveals a duplicate id, which would make
    // matching by id ambiguous.
    const bool unique = oldIds.size() == before && newIds.size() == static_cast<qsizetype>(next.size());
    // From a, b, c to c, a the kept orders are a, c and c, a: a move, which the steps below cannot
    // express, hence the reset.
    if (!unique || logrows_detail::keptOrder(rows_, newIds) != logrows_detail::keptOrder(next, oldIds)) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    } else {
        removeMissing(next);
        insertNew(next);
        reportChanged(next);
    }
    // Emitted once the rows are final; one removal together with one insertion leaves the count
    // alone and emits nothing.
    if (count() != before) {
        emit countChanged();
    }
}

void LogRows::removeMissing(const std::vector<QVariantMap>& next) {
    const QSet<QString> wanted = logrows_detail::idsOf(next);
    // From the end, one signal per run of removed rows, so earlier indices stay valid.
    int last = count() - 1;
    while (last >= 0) {
        if (wanted.contains(logrows_detail::rowId(rows_[static_cast<std::size_t>(last)]))) {
            --last;
            continue;
        }
        int first = last;
        // With a, b, c, d becoming a, d, the scan passes d, then widens from c back to b and
        // removes rows 1 to 2 in one step.
        while (first > 0 && !wanted.contains(logrows_detail::rowId(rows_[static_cast<std::size_t>(first - 1)]))) {
            --first;
        }
        beginRemoveRows(QModelIndex(), first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void LogRows::insertNew(const std::vector<QVariantMap>& next) {
    // The rows left are the kept ones in `next`'s order: what is missing at a position is a run of new rows.
    std::size_t at = 0;
    while (at < next.size()) {
        if (at < rows_.size() && logrows_detail::rowId(rows_[at]) == logrows_detail::rowId(next[at])) {
            ++at;
            continue;
        }
        // The kept row now at this position ends the run of new ones. With b, c becoming a, b, c,
        // `resume` is b, so only a is inserted, at row 0.
        const QString resume = at < rows_.size() ? logrows_detail::rowId(rows_[at]) : QString();
        std::size_t end = at;
        // Once rows_ is used up, the rest of `next` is a single run.
        while (end < next.size() && (at >= rows_.size() || logrows_detail::rowId(next[end]) != resume)) {
            ++end;
        }
        beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(end) - 1);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), next.begin() + static_cast<std::ptrdiff_t>(at),
                     next.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        at = end;
    }
}

// Needs rows_ and `next` to hold the same ids at the same positions, so it runs last. Rows just
// inserted compare equal and send no signal.
void LogRows::reportChanged(const std::vector<QVariantMap>& next) {
    for (std::size_t at = 0; at < next.size(); ++at) {
        if (rows_[at] != next[at]) {
            rows_[at] = next[at];
            const QModelIndex changed = index(static_cast<int>(at));
            emit dataChanged(changed, changed, {Qt::UserRole});
        }
    }
}

}  // namespace veska
