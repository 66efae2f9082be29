/*
 * Awaits two steps in order, the controller's new policy and then the store's deletion, and turns
 * a standard exception from the deletion into a count of 0.
 */
#include "VeskaApp/Storage/RecordingPurge.h"

#include <exception>

#include <asio/awaitable.hpp>

#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Retention/RecordingStore.h"

namespace veska {

Awaitable<std::size_t> RecordingPurge::run(VeskaTakeController* controller, RetentionPolicy from,
                                           std::shared_ptr<RecordingStore> store) {
    if (controller != nullptr) {
        // An exception from this step is not caught and ends the purge with nothing deleted.
        co_await controller->setRetentionPolicy(from);
    }
    if (!store) {
        co_return 0;
    }
    std::size_t deleted = 0;
    try {
        deleted = co_await store->deleteAll();
    } catch (const std::exception&) {
        deleted = 0;
    }
    co_return deleted;
}

}  // namespace veska
