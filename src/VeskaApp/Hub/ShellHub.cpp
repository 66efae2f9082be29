/*
 * Fills in the hub service's dependencies with the program's real parts and returns the service
 * unstarted. The servers and the manifest are made only when the service's start() calls the
 * functions set here, so whatever those functions hold must stay valid until then and beyond.
 */
#include "VeskaApp/Hub/ShellHub.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "VeskaApp/Hub/HostManifestInstallation.h"
#include "VeskaApp/Storage/DiagnosticLog.h"
#include "VeskaHub/Server/HubSocketPath.h"
#include "VeskaHub/Server/HubSocketServer.h"
#include "VeskaHub/Server/HubWebSocketServer.h"

namespace veska {

std::unique_ptr<HubService> makeShellHub(const std::map<std::string, std::string>& environment, asio::io_context& io,
                                         asio::any_io_executor mainExecutor, FrontmostApplicationProbe& frontmost,
                                         std::shared_ptr<VeskaClock> clock) {
    HubService::Services services;
    // Holds io by reference but its own copy of the executor, as the parameter is gone when
    // start() calls this.
    services.socketServer = [&io, mainExecutor](const std::string& path) -> std::unique_ptr<HubServer> {
        return std::make_unique<HubSocketServer>(path, io, mainExecutor);
    };
    services.wordServer = [&io, mainExecutor](std::uint16_t port) -> std::unique_ptr<HubServer> {
        return std::make_unique<HubWebSocketServer>(port, io, mainExecutor);
    };
    services.defaultSocketPath = defaultHubSocketPath(environment);
    // The environment is copied because this runs after makeShellHub() has returned.
    services.installManifest = [environment] {
        std::error_code error;
        // The link names the running program's file whatever the working directory is; when it
        // cannot be read, no manifest is installed.
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            (void)HostManifestInstallation::install(environment,
                                                    HostManifestInstallation::hostPathBeside(executable).string());
        }
    };
    // Whole milliseconds, rounded down: 1,999,999 ns gives 1. The moved pointer keeps the clock
    // alive as long as the service.
    services.nowMs = [clock = std::move(clock)] { return clock->nowNanoseconds() / 1'000'000U; };
    services.frontmostApplicationId = [&frontmost]() -> std::optional<std::string> {
        const std::optional<FrontmostApplication> front = frontmost.frontmostApplication();
        // An empty id is treated like no application at all, so the router never gets an empty
        // string to match.
        if (!front || front->applicationId.empty()) {
            return std::nullopt;
        }
        return front->applicationId;
    };
    services.log = [](const std::string& line) {
        const std::string text = DiagnosticLog::line(line, std::chrono::system_clock::now());
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    // With no path given, the service takes defaultSocketPath set above.
    return std::make_unique<HubService>(std::nullopt, "1.0", HubService::ManifestInstallation::on, std::move(services));
}

}  // namespace veska
