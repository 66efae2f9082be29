#pragma once

#include <QObject>

#include <memory>

namespace asio {
class any_io_executor;
}  // namespace asio

namespace veska {

class AppStore;
class RecordingStore;

// The storage tests' hook ("VESKA_TEST_WRITE_LOOP" = "1"): keeps the settings store and the recordings folder
// writing without pause, so that a SIGKILL sent from outside at any moment lands inside a write, as a crash
// of a real run would, and the next start shows what it does with the leftovers.
//
// The settings side rewrites the dictation log on the GUI thread at every turn of the event loop (while
// `owner` lives); the recordings side saves and deletes one recording of a second of silence on `io` until a
// store operation fails. Nothing the user dictated is touched: the log is written as it is, and the recording
// has an id of its own. The store and the recordings must outlive `owner` and the loop.
struct TestWriteLoop {
    static void start(AppStore& store, std::shared_ptr<RecordingStore> recordings, const asio::any_io_executor& io,
                      QObject* owner);
};

}  // namespace veska
