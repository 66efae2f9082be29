/*
 * Finds the configuration folders of the supported browsers and puts the native-messaging manifest
 * into those that exist. install() builds the manifest text once from the host path, then hands it
 * to installInto() for each folder that browserFolders() derives from the environment, and
 * collects the outcomes. A failure in one browser does not stop the next.
 */
#include "VeskaApp/Hub/HostManifestInstallation.h"

#include <optional>

#include "VeskaCore/Support/AtomicFile.h"
#include "VeskaUiModel/HostManifest/ChromeHostManifest.h"

namespace veska {

namespace host_manifest_detail {

// Unset, empty and relative values all count as absent, so a relative XDG_CONFIG_HOME falls back
// to HOME in browserFolders().
std::optional<std::string> absoluteValue(const HostManifestInstallation::Environment& environment,
                                         const std::string& key) {
    const auto found = environment.find(key);
    if (found == environment.end() || found->second.empty() || found->second.front() != '/') {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace host_manifest_detail

std::vector<std::filesystem::path> HostManifestInstallation::browserFolders(const Environment& environment) {
    std::filesystem::path config;
    if (auto xdg = host_manifest_detail::absoluteValue(environment, "XDG_CONFIG_HOME")) {
        config = *xdg;
    } else if (auto home = host_manifest_detail::absoluteValue(environment, "HOME")) {
        config = std::filesystem::path(*home) / ".config";
    } else {
        return {};
    }
    return {config / "google-chrome", config / "chromium"};
}

std::filesystem::path HostManifestInstallation::hostPathBeside(const std::filesystem::path& executable) {
    return executable.parent_path() / "veska-native-host";
}

std::vector<HostManifestInstallation::BrowserOutcome> HostManifestInstallation::install(const Environment& environment,
                                                                                        const std::string& hostPath) {
    const std::optional<std::string> manifest = ChromeHostManifest::json(hostPath);
    // Checked before any folder is touched: without a manifest the result is an empty list, not a
    // list of failures.
    if (!manifest) {
        return {};
    }
    std::vector<BrowserOutcome> outcomes;
    for (const auto& folder : browserFolders(environment)) {
        outcomes.push_back({folder, installInto(folder, *manifest)});
    }
    return outcomes;
}

HostManifestInstallation::Outcome HostManifestInstallation::installInto(const std::filesystem::path& browserFolder,
                                                                        std::string_view manifest) {
    std::error_code error;
    // Must come before create_directories below, which would otherwise make the browser's folder
    // as a parent.
    if (!std::filesystem::is_directory(browserFolder, error)) {
        return Outcome::noBrowser;
    }
    const std::filesystem::path hosts = browserFolder / "NativeMessagingHosts";
    std::filesystem::create_directories(hosts, error);
    // The second test catches a path that exists but is not a folder.
    if (error || !std::filesystem::is_directory(hosts, error)) {
        return Outcome::failed;
    }
    const std::filesystem::path file = hosts / std::string(ChromeHostManifest::fileName);
    // A file that is missing or cannot be read gives no value here and goes on to the write.
    if (const auto current = AtomicFile::read(file); current && *current == manifest) {
        return Outcome::unchanged;
    }
    // A reader never sees half a manifest: the bytes go to a file of their own, renamed over the old one.
    if (!AtomicFile::write(file, manifest, 0644).ok()) {
        return Outcome::failed;
    }
    return Outcome::written;
}

}  // namespace veska
