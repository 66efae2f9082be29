/*
 * Checks that the two lists of a LogListModel, all entries and the most recent, follow changes in
 * an AppStore with small row signals. Each case fills a store to capacity, builds the model,
 * attaches a SignalLog to both lists, makes one change and compares the recorded text. The rows
 * are then compared with those of a second model built from the changed store, so signals that
 * look right over wrong data fail too. No event loop runs in between, so the lists have to be up
 * to date when the store's call returns.
 */
#include "VeskaUI/Popover/LogListModel.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

using namespace std::chrono_literals;

// The copy cases look only at the row signals, so the text itself can be dropped.
struct IgnoredClipboard final : TextClipboard {
    void writePlainText(std::string_view) override {}
};

// The number goes into the last two id bytes, high byte first: 300 gives 1 and 44. Ids are
// therefore distinct for 0 to 65535, and a higher number is also a later time, one minute per
// step.
DictationEntry numbered(int n) {
    Uuid::Bytes bytes{};
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    return DictationEntry(Uuid(bytes), "Dictation " + std::to_string(n) + " said in a room full of people.",
                          std::chrono::system_clock::time_point{} + 480000h + n * 1min, "Text Editor", 1234);
}

// The row signals a list sends, written as LogRowsTest writes them.
class SignalLog {
public:
    // The lambdas hold this and have no context object to end the connections, so a SignalLog must
    // stay where it was built, and the rows must send none of these signals after it is gone.
    explicit SignalLog(LogRows& rows) {
        QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            seen_ << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
            seen_ << QStringLiteral("removed %1-%2").arg(first).arg(last);
        });
        QObject::connect(&rows, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex&) {
            seen_ << QStringLiteral("changed %1").arg(from.row());
        });
        QObject::connect(&rows, &QAbstractItemModel::modelReset, [this] { seen_ << QStringLiteral("reset"); });
    }
    std::string text() const { return seen_.join(QLatin1Char(' ')).toStdString(); }

private:
    QStringList seen_;
};

// Copies the rows out as maps, so that two lists can be compared field by field with ==.
std::vector<QVariantMap> rowsOf(LogRows& rows) {
    std::vector<QVariantMap> out;
    for (int i = 0; i < rows.count(); ++i) {
        out.push_back(rows.data(rows.index(i), Qt::UserRole).toMap());
    }
    return out;
}

// The change gets the store and the work it has scheduled so far, so a case can decide itself when
// a delay is over.
struct LogChangeCase {
    const char* name;
    std::function<void(AppStore&, std::vector<std::function<void()>>&)> change;
    const char* entries;  // the signals of the list of all entries
    const char* recent;   // and of the five most recent
};

// A full log while takes come and go: each change reaches the lists as row signals, never as a reset that
// would make every row of an open log window anew, and the rows say what rows made afresh say.
TEST(LogListModelTest, AFullLogChangesRowByRow) {
    // The row numbers rest on a full log of 50. An added entry drops row 49 and goes in at 0;
    // among the recent five, row 4 drops out. Deleting entry 2 lets the sixth entry move up into
    // recent row 4.
    const LogChangeCase cases[] = {
        {"a take adds its entry", [](AppStore& store, auto&) { store.add(numbered(100)); },
         "removed 49-49 inserted 0-0", "removed 4-4 inserted 0-0"},
        {"an entry copied", [](AppStore& store, auto&) { store.copy(store.log().entries()[3]); }, "changed 3",
         "changed 3"},
        {"the copy mark ends",
         [](AppStore& store, auto& timers) {
             // Entry 8 lies outside the recent five, so that list stays silent, while the full
             // list changes once for the mark and once for its end.
             store.copy(store.log().entries()[8]);
             for (const auto& fire : timers) {
                 fire();
             }
         },
         "changed 8 changed 8", ""},
        {"an entry deleted", [](AppStore& store, auto&) { store.remove(store.log().entries()[2]); }, "removed 2-2",
         "removed 2-2 inserted 4-4"},
    };
    for (const LogChangeCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::function<void()>> timers;
        InMemoryKeyValueStore defaults;
        IgnoredClipboard clipboard;
        // Scheduled work is kept instead of run, and the delay is ignored, so no case has to wait.
        // The vector is declared before the store because the scheduler refers to it.
        AppStore store(
            defaults, std::nullopt, clipboard,
            [&timers](std::chrono::milliseconds, std::function<void()> work) { timers.push_back(std::move(work)); });
        // Filled before the model exists, so these additions leave no signals in the logs.
        for (int n = 1; n <= static_cast<int>(DictationLog::capacity); ++n) {
            store.add(numbered(n));
        }
        LogListModel model(store);
        const SignalLog entries(*model.entries());
        const SignalLog recent(*model.recent());

        test.change(store, timers);
        EXPECT_EQ(entries.text(), test.entries);
        EXPECT_EQ(recent.text(), test.recent);
        LogListModel fresh(store);
        EXPECT_EQ(rowsOf(*model.entries()), rowsOf(*fresh.entries()));
        EXPECT_EQ(rowsOf(*model.recent()), rowsOf(*fresh.recent()));
    }
}

}  // namespace
}  // namespace veska
