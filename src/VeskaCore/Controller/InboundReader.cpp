/*
 * Pulls messages from one transport in a loop, awaiting the port for each text before receiving
 * the next, so texts are handled in the order they arrive.
 */
#include "VeskaCore/Controller/InboundReader.h"

#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/TransportMessage.h"
#include "VeskaCore/Transport/VeskaTransport.h"

namespace veska {

Awaitable<void> InboundReader::run(std::shared_ptr<VeskaTransport> reading, std::uint64_t generation, Port& port) {
    for (;;) {
        const bool cancelled = co_await Task::isCurrentCancelled();
        if (cancelled) {
            co_return;
        }
        std::optional<TransportMessage> message;
        std::exception_ptr failure;
        try {
            message = co_await reading->receive();
        } catch (...) {
            // Only stored here, because C++ does not allow co_await inside a catch block.
            failure = std::current_exception();
        }
        if (message) {
            if (message->isText()) {
                co_await port.inboundText(std::move(*message).takeText(), generation);
            }
            continue;
        }
        // A reader that was cancelled was told to stop; its connection's end is no news to the machine.
        const bool stopped = co_await Task::isCurrentCancelled();
        if (!stopped) {
            // `failure` is null when receive() gave no message without throwing, which is how the
            // port can tell the two endings apart.
            co_await port.inboundEnded(failure, generation);
        }
        co_return;
    }
}

}  // namespace veska
