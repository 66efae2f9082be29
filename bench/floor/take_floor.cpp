// The least work a client can do for a live take in bench/compare_clients.py: the same start message, frames
// and stop message to the same stand-in service as the other clients, with a blocking socket, absolute sleeps
// and no event loop (two system calls per live frame). It is a yardstick, not a client: no TLS, no retries,
// no checks beyond what the measurement needs, and it trusts the stand-in on loopback.
//
//   veska-take-floor ws://127.0.0.1:PORT START_JSON WAV [--burst]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kFrameBytes = 3200;  // 100 ms of 16 kHz 16-bit mono
constexpr std::int64_t kFrameNs = 100'000'000;

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples of a canonical PCM WAV file: the bytes of its "data" chunk.
std::string wavData(const std::string& file) {
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) {
            return file.substr(at + 8, size);
        }
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no data chunk");
}

class Connection {
public:
    explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect");
        }
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void writeAll(const char* data, std::size_t size) const {
        while (size > 0) {
            const ssize_t written = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (written <= 0) {
                throw std::runtime_error("send failed");
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    // One masked frame of at most 64 KiB in one send; the mask is fixed (the yardstick needs no secrecy).
    void sendFrame(std::uint8_t opcode, std::string_view payload) {
        if (payload.size() > 0xFFFF) {
            throw std::runtime_error("a message over 64 KiB (the start file?)");
        }
        out_.clear();
        out_.push_back(static_cast<char>(0x80 | opcode));
        if (payload.size() < 126) {
            out_.push_back(static_cast<char>(0x80 | payload.size()));
        } else {
            out_.push_back(static_cast<char>(0x80 | 126));
            out_.push_back(static_cast<char>(payload.size() >> 8));
            out_.push_back(static_cast<char>(payload.size() & 0xFF));
        }
        constexpr char kMask[4] = {0x11, 0x22, 0x33, 0x44};
        out_.insert(out_.end(), kMask, kMask + 4);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            out_.push_back(static_cast<char>(payload[i] ^ kMask[i & 3]));
        }
        writeAll(out_.data(), out_.size());
    }

    // Reads until `count` more bytes are buffered; false at the end of the stream.
    bool fill(std::size_t count) {
        while (in_.size() < count) {
            char buffer[65536];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return false;
            }
            in_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    void readUpgradeReply() {
        std::size_t end;
        while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(in_.size() + 1)) {
                throw std::runtime_error("no upgrade reply");
            }
        }
        if (in_.compare(0, 12, "HTTP/1.1 101") != 0) {
            throw std::runtime_error("upgrade refused: " + in_.substr(0, in_.find('\r')));
        }
        in_.erase(0, end + 4);
    }

    // The next whole server frame (unmasked, unfragmented); false at the end of the stream.
    bool nextFrame(std::uint8_t& opcode, std::string& payload) {
        if (!fill(2)) {
            return false;
        }
        std::size_t header = 2;
        std::uint64_t size = static_cast<std::uint8_t>(in_[1]) & 0x7F;
        if (size >= 126) {
            const std::size_t lengthBytes = size == 126 ? 2 : 8;
            if (!fill(2 + lengthBytes)) {
                return false;
            }
            size = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i) {
                size = (size << 8) | static_cast<std::uint8_t>(in_[2 + i]);
            }
            header += lengthBytes;
        }
        if (!fill(header + size)) {
            return false;
        }
        opcode = static_cast<std::uint8_t>(in_[0]) & 0x0F;
        payload = in_.substr(header, size);
        in_.erase(0, header + size);
        return true;
    }

    void finishClose() {
        ::shutdown(fd_, SHUT_WR);
        std::uint8_t opcode = 0;
        std::string payload;
        while (nextFrame(opcode, payload)) {
        }
    }

private:
    int fd_;
    std::string in_;
    std::vector<char> out_;
};

// A JSON object's boolean or string member; false or empty when it is absent, of another type, or the text is
// no JSON object.
nlohmann::json member(std::string_view text, const char* key) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains(key)) {
        return {};
    }
    return document.at(key);
}

bool flag(std::string_view text, const char* key) {
    const nlohmann::json value = member(text, key);
    return value.is_boolean() && value.get<bool>();
}

std::string name(std::string_view text, const char* key) {
    const nlohmann::json value = member(text, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::int64_t nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int run(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: veska-take-floor ws://127.0.0.1:PORT START_JSON WAV [--burst]\n");
        return 2;
    }
    const std::string_view url = argv[1];
    const std::size_t colon = url.rfind(':');
    if (url.substr(0, 5) != "ws://" || colon == std::string_view::npos || colon < 5) {
        throw std::runtime_error("not a ws:// URL with a port");
    }
    const int port = std::stoi(std::string(url.substr(colon + 1)));
    const std::string start = readFile(argv[2]);
    const std::string samples = wavData(readFile(argv[3]));
    const bool burst = argc > 4 && std::string_view(argv[4]) == "--burst";

    Connection connection(port);
    const std::string host(url.substr(5));
    const std::string request = "GET /api/v1/stream HTTP/1.1\r\nHost: " + host +
                                "\r\nOrigin: https://veska.example\r\nX-Veska-Api: 1\r\nConnection: Upgrade\r\n"
                                "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    connection.writeAll(request.data(), request.size());
    connection.readUpgradeReply();
    connection.sendFrame(0x1, start);

    const std::int64_t origin = nanoseconds(CLOCK_MONOTONIC);
    std::string frame(16 + kFrameBytes, '\0');
    for (std::uint32_t seq = 0; std::size_t{seq} * kFrameBytes < samples.size(); ++seq) {
        const std::size_t offset = std::size_t{seq} * kFrameBytes;
        const std::size_t bytes = std::min(kFrameBytes, samples.size() - offset);
        const auto count = static_cast<std::uint32_t>(bytes / 2);
        const auto sentNs = static_cast<std::uint64_t>(nanoseconds(CLOCK_REALTIME));
        frame.resize(16 + bytes);
        std::memcpy(frame.data(), &seq, 4);
        std::memcpy(frame.data() + 4, &count, 4);
        std::memcpy(frame.data() + 8, &sentNs, 8);
        std::memcpy(frame.data() + 16, samples.data() + offset, bytes);
        connection.sendFrame(0x2, frame);
        if (!burst) {
            const std::int64_t due = origin + (std::int64_t{seq} + 1) * kFrameNs;
            const timespec until{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        }
    }
    connection.sendFrame(0x1, R"({"type":"stop"})");

    // As the Python client: done at the final, or at the paragraph event when the service promised one.
    bool para = flag(start, "para");
    bool final = false;
    std::uint8_t opcode = 0;
    std::string payload;
    while (!(final && !para) && connection.nextFrame(opcode, payload)) {
        if (opcode == 0x8) {
            break;
        }
        if (opcode != 0x1) {
            continue;
        }
        const std::string event = name(payload, "ev");
        if (event == "ack") {
            para = flag(payload, "para");
        } else if (event == "final") {
            final = true;
        } else if (event == "para") {
            para = false;
        }
    }
    constexpr char kCloseDone[] = {'\x03', '\xE8', 'd', 'o', 'n', 'e'};  // 1000 "done"
    connection.sendFrame(0x8, std::string_view(kCloseDone, sizeof kCloseDone));
    connection.finishClose();
    return final ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veska-take-floor: %s\n", error.what());
        return 1;
    }
}
