#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

class VeskaTransport;

// Reads one connection's messages until it ends or the reading task is cancelled. Binary messages are
// ignored; a reader that was cancelled reports nothing more, not even its connection's end.
struct InboundReader {
    // Where the messages go; implemented by the controller, called on its strand with the connection's
    // generation so late news of an old connection can be dropped.
    class Port {
    public:
        virtual Awaitable<void> inboundText(std::string text, std::uint64_t generation) = 0;
        virtual Awaitable<void> inboundEnded(std::exception_ptr failure, std::uint64_t generation) = 0;

    protected:
        ~Port() = default;
    };

    static Awaitable<void> run(std::shared_ptr<VeskaTransport> reading, std::uint64_t generation, Port& port);
};

}  // namespace veska
