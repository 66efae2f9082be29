#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veska {

// One WebSocket message as transports send and receive it: a text message (JSON control messages and service
// events) or a binary one (audio frames). Equal when the kind and the payload are equal.
class TransportMessage {
public:
    enum class Kind : std::uint8_t { text, binary };

    static TransportMessage text(std::string value) { return TransportMessage(std::move(value)); }
    static TransportMessage binary(std::vector<std::uint8_t> bytes) { return TransportMessage(std::move(bytes)); }

    Kind kind() const noexcept { return payload_.index() == 0 ? Kind::text : Kind::binary; }
    bool isText() const noexcept { return kind() == Kind::text; }
    bool isBinary() const noexcept { return kind() == Kind::binary; }

    // The payload of the matching kind; asking for the other kind throws std::bad_variant_access.
    const std::string& textValue() const { return std::get<std::string>(payload_); }
    const std::vector<std::uint8_t>& bytes() const { return std::get<std::vector<std::uint8_t>>(payload_); }
    std::string takeText() && { return std::get<std::string>(std::move(payload_)); }
    std::vector<std::uint8_t> takeBytes() && { return std::get<std::vector<std::uint8_t>>(std::move(payload_)); }

    friend bool operator==(const TransportMessage&, const TransportMessage&) = default;

private:
    explicit TransportMessage(std::string value) : payload_(std::in_place_index<0>, std::move(value)) {}
    explicit TransportMessage(std::vector<std::uint8_t> bytes) : payload_(std::in_place_index<1>, std::move(bytes)) {}

    std::variant<std::string, std::vector<std::uint8_t>> payload_;
};

}  // namespace veska
