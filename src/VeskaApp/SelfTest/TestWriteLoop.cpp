#include "VeskaApp/SelfTest/TestWriteLoop.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "VeskaCore/Retention/RecordingStore.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaUI/AppStore/AppStore.h"

namespace veska {
namespace test_write_loop_detail {

Awaitable<void> saveAndDeleteForever(std::shared_ptr<RecordingStore> recordings) {
    // A name of the form the program gives its recordings: the start-up sweep judges only those, so what a kill
    // leaves of this loop's writes is the program's to clear, as a take's would be.
    const RecordingID id("5E1F7E57-0000-4000-8000-000000000001");
    const std::vector<std::int16_t> silence(16000, 0);
    try {
        for (;;) {
            const RecordingMeta meta{id, std::chrono::system_clock::now(), std::nullopt, false};
            co_await recordings->save(id, silence, meta);
            co_await recordings->deleteRecording(id);
        }
    } catch (const std::exception&) {
        // A folder that refuses the writes ends the loop; the test then finds no leftovers to judge.
    }
}

}  // namespace test_write_loop_detail

void TestWriteLoop::start(AppStore& store, std::shared_ptr<RecordingStore> recordings, const asio::any_io_executor& io,
                          QObject* owner) {
    auto* timer = new QTimer(owner);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, owner, [&store] {
        // Removing an entry that is not there still saves the whole log.
        store.remove(DictationEntry(Uuid(Uuid::Bytes{}), "", std::chrono::system_clock::time_point{}));
    });
    timer->start();
    if (recordings) {
        Task::spawn(io, test_write_loop_detail::saveAndDeleteForever(std::move(recordings)));
    }
}

}  // namespace veska
