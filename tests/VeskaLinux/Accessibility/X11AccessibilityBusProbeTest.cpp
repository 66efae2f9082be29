#include "VeskaLinux/Accessibility/X11AccessibilityBusProbe.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "TestSupport/DesktopSession.h"
#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaLinux/Accessibility/AtspiAccessibility.h"

namespace veska {
namespace {

// A Unix socket at a fresh path: bound only (connecting is refused, as after its daemon died), or listening
// without ever accepting or answering (a hung daemon). It lives in a folder of its own, which goes with it.
class ProbeSocket {
public:
    enum class Kind { refusing, silent };

    explicit ProbeSocket(Kind kind) {
        std::string pattern = (std::filesystem::temp_directory_path() / "veska-bus-probe-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no folder for the probe socket: " << std::strerror(errno);
            return;
        }
        folder_ = pattern;
        path_ = (folder_ / (kind == Kind::silent ? "silent" : "refusing")).string();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        if (kind == Kind::silent) {
            EXPECT_EQ(::listen(fd_, 4), 0);
        } else {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ProbeSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;

    std::string address() const { return "unix:path=" + path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
    int fd_ = -1;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedBusVariable {
public:
    ScopedBusVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedBusVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedBusVariable(const ScopedBusVariable&) = delete;
    ScopedBusVariable& operator=(const ScopedBusVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every way an address can fail to lead to a bus gives a reason, and a hung daemon costs no more than the wait.
TEST(X11AccessibilityBusProbeTest, AddressesWithoutALiveBusAreUnansweredWithinTheWait) {
    const ProbeSocket refusing(ProbeSocket::Kind::refusing);
    const ProbeSocket silent(ProbeSocket::Kind::silent);
    const std::string missing = "unix:path=" + (std::filesystem::temp_directory_path() / "veska-no-such-bus").string();
    const struct {
        const char* name;
        std::string address;
    } cases[] = {
        {"refused", refusing.address()},
        {"no such file", missing},
        {"never answers", silent.address()},
        {"not an address", "nonsense"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const auto reason = X11AccessibilityBusProbe::unansweredReason(c.address, 300);
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(reason.has_value());
        EXPECT_FALSE(reason->empty());
        EXPECT_LT(waited, std::chrono::seconds(2));
    }
}

// On the private desktop the accessibility bus answers wherever it is found; AT_SPI_BUS_ADDRESS naming a dead
// socket is where libatspi would look, so it wins over the live bus of the root window and the session.
TEST(X11AccessibilityBusProbeTest, TheSessionsBusAnswersUnlessTheEnvironmentNamesADeadOne) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    EXPECT_EQ(X11AccessibilityBusProbe::unreachableReason(), std::nullopt);
    {
        // Without the root window's address the session bus's answer leads to the same bus.
        ScopedBusVariable noDisplay("WAYLAND_DISPLAY", "veska-test-wayland");
        EXPECT_EQ(X11AccessibilityBusProbe::unreachableReason(), std::nullopt);
    }
    const ProbeSocket refusing(ProbeSocket::Kind::refusing);
    ScopedBusVariable dead("AT_SPI_BUS_ADDRESS", refusing.address());
    const auto reason = X11AccessibilityBusProbe::unreachableReason();
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find("AT_SPI_BUS_ADDRESS"), std::string::npos) << *reason;
    EXPECT_NE(reason->find(refusing.address()), std::string::npos) << *reason;
}

TEST(X11AccessibilityBusProbeTest, TheSessionsLayerIsTheWorkingOneWhereTheBusAnswers) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    const auto layer = AtspiAccessibility::forSession();
    EXPECT_EQ(unavailableReason(*layer), std::nullopt);
    EXPECT_NE(dynamic_cast<AtspiAccessibility*>(layer.get()), nullptr);
}

}  // namespace
}  // namespace veska
