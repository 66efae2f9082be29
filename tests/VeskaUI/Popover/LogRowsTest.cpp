/*
 * Checks that LogRows::apply moves a list from one set of rows to another through row signals a
 * view can follow, and resets only when kept rows change their order. Rows are written as short
 * strings: logRowsOf turns them into the maps the model takes, and logRowsSpec reads the model
 * back into the same notation. Each table case applies one string, listens, applies the next and
 * compares both the signals and the final rows.
 */
#include "VeskaUI/Popover/LogRows.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

namespace veska {
namespace {

// Rows written as "id" or "id:mark"; the mark stands for any changed field (the "Copied" flag).
std::vector<QVariantMap> logRowsOf(const QString& written) {
    // An empty string gives no rows, since empty parts are skipped. "b:c" becomes id b with copied
    // true; the text after the colon is not kept.
    std::vector<QVariantMap> rows;
    for (const QString& part : written.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList fields = part.split(QLatin1Char(':'));
        rows.push_back(QVariantMap{{QStringLiteral("id"), fields[0]}, {QStringLiteral("copied"), fields.size() > 1}});
    }
    return rows;
}

// The reverse of logRowsOf, but it writes any mark as ":c", so the table has to use that mark for
// the comparison to hold.
QString logRowsSpec(const LogRows& rows) {
    QStringList parts;
    for (int i = 0; i < rows.count(); ++i) {
        const QVariantMap row = rows.data(rows.index(i), Qt::UserRole).toMap();
        parts << row.value("id").toString() + (row.value("copied").toBool() ? ":c" : "");
    }
    return parts.join(QLatin1Char(' '));
}

struct LogRowsCase {
    const char* name;
    const char* before;
    const char* after;
    // Each number counts in the list as it stands at that step. For "a b c d e f" to "a x y c f
    // z", removing 3-4 leaves a b c f, removing 1-1 leaves a c f, inserting 1-2 gives a x y c f,
    // and inserting 5-5 adds z.
    const char* expected;  // the signals a view sees, in order
};

// Every change a view can keep its delegates through is made of row signals; a reset is only for moved rows.
const LogRowsCase kLogRowsCases[] = {
    {"a copy marks one row", "a b c d", "a b:c c d", "changed 1"},
    {"the mark moves", "a b:c c d", "a b c:c d", "changed 1 changed 2"},
    {"a delete in the middle", "a b c d", "a c d", "removed 1-1"},
    {"a new entry on top", "a b c", "n a b c", "inserted 0-0"},
    {"a new entry pushes the oldest out", "a b c", "n a b", "removed 2-2 inserted 0-0"},
    {"several runs at once", "a b c d e f", "a x y c f z", "removed 3-4 removed 1-1 inserted 1-2 inserted 5-5"},
    {"cleared", "a b c", "", "removed 0-2"},
    {"filled from empty", "", "a b", "inserted 0-1"},
    {"nothing changed", "a b:c c", "a b:c c", ""},
    {"kept rows in another order", "a b c", "c a b", "reset"},
};

TEST(LogRowsTest, ChangesArriveRowByRow) {
    for (const LogRowsCase& test : kLogRowsCases) {
        SCOPED_TRACE(test.name);
        LogRows rows;
        // Applied before anything is connected, so that only the second apply is recorded.
        rows.apply(logRowsOf(QString::fromLatin1(test.before)));
        QStringList seen;
        QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
            seen << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
            seen << QStringLiteral("removed %1-%2").arg(first).arg(last);
        });
        // Only the first row of the range is written, so "changed 1 changed 2" takes two separate
        // signals.
        QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex&) {
            seen << QStringLiteral("changed %1").arg(from.row());
        });
        QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { seen << QStringLiteral("reset"); });
        int counts = 0;
        QObject::connect(&rows, &LogRows::countChanged, [&] { ++counts; });

        rows.apply(logRowsOf(QString::fromLatin1(test.after)));
        EXPECT_EQ(seen.join(QLatin1Char(' ')).toStdString(), test.expected);
        EXPECT_EQ(logRowsSpec(rows).toStdString(), test.after);
        EXPECT_EQ(rows.rowCount(), rows.count());
        // countChanged comes once if the size differs and not at all if it ends the same: "a b c"
        // to "n a b" removes and inserts a row, yet stays at 3 and expects 0.
        EXPECT_EQ(counts, static_cast<int>(logRowsOf(QString::fromLatin1(test.before)).size()) != rows.count() ? 1 : 0);
    }
}

TEST(LogRowsTest, OneRoleReachesTheDelegateAsModelData) {
    LogRows rows;
    rows.apply(logRowsOf(QStringLiteral("a")));
    EXPECT_EQ(rows.roleNames(), (QHash<int, QByteArray>{{Qt::UserRole, "modelData"}}));
    EXPECT_FALSE(rows.data(rows.index(0), Qt::DisplayRole).isValid());
    // Row 1 is just past the only row, and asking for it must give an invalid value.
    EXPECT_FALSE(rows.data(rows.index(1), Qt::UserRole).isValid());
}

}  // namespace
}  // namespace veska
