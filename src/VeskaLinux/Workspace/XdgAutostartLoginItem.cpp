/*
 * Keeps one desktop entry in the autostart folder and takes its presence on disk as the only
 * state, so nothing is cached between calls. The session form finds the folder and the executable
 * once and fixes them in the object. Registering builds the entry text from them, writes it to a
 * temporary neighbour and renames that over the entry; a failure after the temporary file is made
 * removes it again.
 */
#include "VeskaLinux/Workspace/XdgAutostartLoginItem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace veska {

namespace autostart_detail {

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace autostart_detail

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

std::optional<std::filesystem::path> XdgAutostartLoginItem::defaultFolder() {
    // A relative XDG value is ignored, as the XDG base-directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / "autostart";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config" / "autostart";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> XdgAutostartLoginItem::currentExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path;
}

// Escapes in two layers, the Exec quoting first and the string value's own escaping second,
// because the reader undoes them in the opposite order. For example, a$b becomes "a\$b" and then
// "a\\$b"; a single backslash ends up as four, and 5% becomes "5%%".
std::string XdgAutostartLoginItem::quotedArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    // The desktop-entry reader unescapes `\\` once more for the string value itself.
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::string XdgAutostartLoginItem::entryText(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Veska\n"
           "Comment=Push-to-talk dictation\n"
           "Exec=" +
           quotedArgument(executable.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::unique_ptr<LoginItem> XdgAutostartLoginItem::forSession() {
    auto folder = defaultFolder();
    auto executable = currentExecutable();
    if (!folder || !executable) {
        return std::make_unique<UnavailableLoginItem>("no configuration folder");
    }
    return std::make_unique<XdgAutostartLoginItem>(std::move(*folder), std::move(*executable));
}

LoginItemStatus XdgAutostartLoginItem::status() {
    std::error_code error;
    // With the error overload a failed lookup gives false instead of throwing, so an unreadable
    // folder also reads as not registered.
    return std::filesystem::is_regular_file(entryPath(), error) ? LoginItemStatus::enabled
                                                                : LoginItemStatus::notRegistered;
}

Result<Ok, std::string> XdgAutostartLoginItem::registerItem() {
    using autostart_detail::errnoText;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) {
        return fail("cannot make " + folder_.string() + ": " + error.message());
    }
    for (const char c : executable_.string()) {
        // A line break would end the Exec line early; no desktop reader agrees on how to keep one.
        if (static_cast<unsigned char>(c) < 0x20) {
            return fail("the program's path holds a control character: " + executable_.string());
        }
    }
    const std::string text = entryText(executable_);
    // It sits in the target folder because rename cannot cross file systems. mkstemp overwrites
    // the X's in this string, so from then on it holds the real name used for cleanup and the
    // rename.
    std::string temporary = (folder_ / ".veska.desktop.XXXXXX").string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return fail(errnoText("cannot write in " + folder_.string()));
    }
    std::size_t written = 0;
    // One write may take only part of the text: if 100 of 150 bytes go through, the next round
    // starts at offset 100 with 50 left.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The text is built before close and unlink, since either may change errno.
            const std::string reason = errnoText("cannot write " + temporary);
            ::close(fd);
            ::unlink(temporary.c_str());
            return fail(reason);
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file 0600; the session reads it as the same user, and others have no business there.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string reason = errnoText("cannot write " + temporary);
        ::unlink(temporary.c_str());
        return fail(reason);
    }
    // An existing entry is replaced in one step, so registering again simply refreshes the
    // executable's path.
    if (::rename(temporary.c_str(), entryPath().c_str()) != 0) {
        const std::string reason = errnoText("cannot place " + entryPath().string());
        ::unlink(temporary.c_str());
        return fail(reason);
    }
    return Ok{};
}

Result<Ok, std::string> XdgAutostartLoginItem::unregisterItem() {
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT) {
        return fail(autostart_detail::errnoText("cannot remove " + entryPath().string()));
    }
    return Ok{};
}

}  // namespace veska
