#include "VeskaCore/Retention/RecordingFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "VeskaCore/Retention/RecordingFileNames.h"
#include "VeskaCore/Retention/RecordingMetaCodec.h"
#include "VeskaCore/Retention/SamplesImage.h"
#include "VeskaCore/Support/AtomicFile.h"
#include "VeskaCore/Support/Iso8601Date.h"

namespace veska {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::system_error errorOf(int errorNumber, const std::string& step, const fs::path& path) {
    return std::system_error(errorNumber, std::generic_category(), step + " " + path.string());
}

[[noreturn]] void raise(const FileError& error) {
    throw std::system_error(error.errorNumber, std::generic_category(), error.message);
}

// Only a missing entry counts as nothing there; any other failure of the look-up surfaces in the step that
// follows it, so an unreadable folder is an error rather than an empty one.
bool nothingAt(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

void requireUsable(const RecordingID& id) {
    if (!RecordingFileNames::isUsableId(id)) {
        throw std::system_error(EINVAL, std::generic_category(), "recording id cannot name a file");
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The whole content of a regular file. ENOENT or ENOTDIR in the error means nothing is at the path.
Result<std::string, FileError> readWholeFile(const fs::path& path) {
    auto failure = [&](const char* step, int errorNumber) {
        return fail(
            FileError{errorNumber, std::string(step) + " " + path.string() + ": " + std::strerror(errorNumber)});
    };
    // Non-blocking so that a FIFO planted under a recording's name cannot stall the store.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        return failure("open", errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return failure("stat", errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return failure("read", EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        return failure("read", EINVAL);
    }
    // Sized once from fstat; a file that grew since is read on to its end in chunks.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    char chunk[16384];
    for (;;) {
        const bool inPlace = filled < bytes.size();
        char* target = inPlace ? bytes.data() + filled : chunk;
        const std::size_t room = inPlace ? bytes.size() - filled : sizeof chunk;
        const ssize_t n = ::read(file.get(), target, room);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("read", errno);
        }
        if (n == 0) {
            break;
        }
        if (inPlace) {
            filled += static_cast<std::size_t>(n);
        } else {
            bytes.append(chunk, static_cast<std::size_t>(n));
            filled = bytes.size();
        }
    }
    bytes.resize(filled);
    return bytes;
}

// Judged on the entry itself (a symbolic link is not followed); false when it cannot be looked at and for a
// folder.
bool recordingChangedBefore(const fs::path& path, std::chrono::system_clock::time_point before) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return changed < before;
}

bool isMissing(const FileError& error) { return error.errorNumber == ENOENT || error.errorNumber == ENOTDIR; }

// What a metadata file says of its samples: nothing is there (the samples are an orphan), it reads and
// decodes, or it is there and does not (why, for the log).
struct MetaCheck {
    enum class State : std::uint8_t { missing, readable, damaged };
    State state = State::missing;
    std::string reason;
};

MetaCheck checkMeta(const fs::path& path) {
    Result<std::string, FileError> bytes = readWholeFile(path);
    if (!bytes) {
        if (isMissing(bytes.error())) {
            return {MetaCheck::State::missing, {}};
        }
        return {MetaCheck::State::damaged, bytes.error().message};
    }
    JsonResult<RecordingMeta> meta = RecordingMetaCodec::decode(*bytes);
    if (!meta) {
        return {MetaCheck::State::damaged, "decode: " + meta.error().description};
    }
    return {MetaCheck::State::readable, {}};
}

// A metadata file counts only when it reads and decodes; anything else is as if it were not there.
std::optional<RecordingMeta> readMetaQuietly(const fs::path& path) {
    Result<std::string, FileError> bytes = readWholeFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    JsonResult<RecordingMeta> meta = RecordingMetaCodec::decode(*bytes);
    if (!meta) {
        return std::nullopt;
    }
    return std::move(meta).value();
}

std::string metadataNameOf(std::string_view stem) {
    std::string name(stem);
    name += '.';
    name += RecordingFileNames::metadataExtension;
    return name;
}

// "20260102T030405Z": sorts, and needs no quoting in a file name.
std::string compactStampNow() {
    std::string stamp;
    for (const char c : Iso8601Date::format(std::chrono::system_clock::now())) {
        if (c != '-' && c != ':') {
            stamp.push_back(c);
        }
    }
    return stamp;
}

bool anythingAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Renames a recording's samples and damaged metadata out of the store's sight, under one suffix no entry has
// yet, and logs it: the audio is the user's, and a later version of the program may read the metadata.
void setDamagedPairAside(const fs::path& directory, std::string_view samplesName, std::string_view stem,
                         const std::string& reason, const RecordingFolder::LogLine& log) {
    const std::string metadataName = metadataNameOf(stem);
    const std::string stamp = compactStampNow();
    std::string suffix = std::string(RecordingFileNames::setAsideInfix) + stamp;
    for (int n = 2;
         anythingAt(directory / (std::string(samplesName) + suffix)) || anythingAt(directory / (metadataName + suffix));
         ++n) {
        suffix = std::string(RecordingFileNames::setAsideInfix) + stamp + "-" + std::to_string(n);
    }
    const std::string samplesAside = std::string(samplesName) + suffix;
    const std::string metadataAside = metadataName + suffix;
    std::string line = "recording " + std::string(stem) + ": metadata unreadable (" + reason + "); ";
    if (::rename((directory / samplesName).c_str(), (directory / samplesAside).c_str()) != 0) {
        const int renameError = errno;
        line += "samples left in place, not set aside: " + std::string(std::strerror(renameError));
    } else if (::rename((directory / metadataName).c_str(), (directory / metadataAside).c_str()) != 0) {
        const int renameError = errno;
        line += "samples set aside as " + samplesAside + ", metadata left in place: " + std::strerror(renameError);
    } else {
        line += "set aside as " + samplesAside + " and " + metadataAside;
    }
    if (log) {
        log(line);
    }
}

// Visits the names of the folder's entries; a failure to open or read the folder throws.
template <class Visit>
void forEachEntryName(const fs::path& directory, Visit&& visit) {
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        visit(entries->path().filename().string());
    }
    if (error) {
        throw fs::filesystem_error("list recordings folder", directory, error);
    }
}

}  // namespace

RecordingFolder::RecordingFolder(fs::path directory) : directory_(std::move(directory)) {}

void RecordingFolder::create() const {
    fs::path partial;
    for (const fs::path& part : directory_) {
        partial /= part;
        if (::mkdir(partial.c_str(), kFolderMode) == 0 || errno == EEXIST) {
            continue;
        }
        const int mkdirError = errno;
        // An existing folder may still refuse mkdir (read-only or foreign parents): only a missing one fails.
        if (!nothingAt(partial)) {
            continue;
        }
        throw errorOf(mkdirError, "create folder", partial);
    }
}

void RecordingFolder::save(const RecordingID& id, std::span<const std::int16_t> audioSamples,
                           const RecordingMeta& meta) const {
    requireUsable(id);
    requireUsable(meta.id);
    if (nothingAt(directory_)) {
        create();
    }
    if (auto written = AtomicFile::write(directory_ / RecordingFileNames::samplesFileName(id),
                                         SamplesImage::encode(audioSamples), kFileMode);
        !written) {
        raise(written.error());
    }
    JsonResult<std::string> json = RecordingMetaCodec::encode(meta);
    if (!json) {
        throw std::system_error(EILSEQ, std::generic_category(),
                                "encode recording metadata: " + json.error().description);
    }
    if (auto written = AtomicFile::write(directory_ / RecordingFileNames::metadataFileName(id), *json, kFileMode);
        !written) {
        raise(written.error());
    }
}

std::vector<RecordingMeta> RecordingFolder::list() const {
    std::vector<RecordingMeta> records;
    if (nothingAt(directory_)) {
        return records;
    }
    forEachEntryName(directory_, [&](const std::string& name) {
        if (!RecordingFileNames::isMetadataFileName(name)) {
            return;
        }
        if (std::optional<RecordingMeta> meta = readMetaQuietly(directory_ / name)) {
            records.push_back(std::move(*meta));
        }
    });
    std::stable_sort(records.begin(), records.end(),
                     [](const RecordingMeta& a, const RecordingMeta& b) { return a.createdAt < b.createdAt; });
    return records;
}

void RecordingFolder::remove(const RecordingID& id) const noexcept {
    if (!RecordingFileNames::isUsableId(id)) {
        return;
    }
    std::error_code ignored;
    fs::remove(directory_ / RecordingFileNames::samplesFileName(id), ignored);
    fs::remove(directory_ / RecordingFileNames::metadataFileName(id), ignored);
}

std::size_t RecordingFolder::removeAll() const {
    const std::vector<RecordingMeta> records = list();
    for (const RecordingMeta& record : records) {
        remove(record.id);
    }
    removeUnlisted();
    AtomicFile::removeLeftovers(directory_, AtomicFile::processStart());
    return records.size();
}

std::size_t RecordingFolder::removeLeftovers(std::chrono::system_clock::time_point before,
                                             const LogLine& log) const noexcept {
    struct stat info {};
    if (::lstat(directory_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return 0;
    }
    struct Damaged {
        std::string samplesName;
        std::string stem;
        std::string reason;
    };
    try {
        std::vector<std::string> leftovers;
        std::vector<Damaged> damaged;
        try {
            forEachEntryName(directory_, [&](const std::string& name) {
                if (RecordingFileNames::isGeneratedTemporaryName(name)) {
                    if (recordingChangedBefore(directory_ / name, before)) {
                        leftovers.push_back(name);
                    }
                    return;
                }
                const std::optional<std::string_view> stem = RecordingFileNames::samplesStem(name);
                if (!stem || !RecordingFileNames::isGeneratedStem(*stem) ||
                    !recordingChangedBefore(directory_ / name, before)) {
                    return;
                }
                MetaCheck meta = checkMeta(directory_ / metadataNameOf(*stem));
                if (meta.state == MetaCheck::State::missing) {
                    leftovers.push_back(name);
                } else if (meta.state == MetaCheck::State::damaged) {
                    damaged.push_back({name, std::string(*stem), std::move(meta.reason)});
                }
            });
        } catch (const std::exception&) {
            // Best effort: what was seen before the listing failed is still handled.
        }
        std::size_t removed = 0;
        for (const std::string& name : leftovers) {
            if (::unlink((directory_ / name).c_str()) == 0) {
                ++removed;
            }
        }
        for (const Damaged& pair : damaged) {
            setDamagedPairAside(directory_, pair.samplesName, pair.stem, pair.reason, log);
        }
        return removed;
    } catch (const std::exception&) {
        // Out of memory, or a log callback that threw: the sweep is best effort and never fails its caller.
        return 0;
    }
}

void RecordingFolder::removeUnlisted() const noexcept {
    std::vector<std::string> doomed;
    try {
        forEachEntryName(directory_, [&](const std::string& name) {
            if (RecordingFileNames::isSetAsideName(name)) {
                doomed.push_back(name);
                return;
            }
            const std::optional<std::string_view> stem = RecordingFileNames::samplesStem(name);
            if (stem && !readMetaQuietly(directory_ / metadataNameOf(*stem))) {
                doomed.push_back(name);
            }
        });
    } catch (const std::exception&) {
        // Best effort: the listed recordings are gone already, which is what the caller is told.
    }
    for (const std::string& name : doomed) {
        ::unlink((directory_ / name).c_str());
    }
}

std::optional<std::vector<std::int16_t>> RecordingFolder::loadAudio(const RecordingID& id) const {
    requireUsable(id);
    Result<std::string, FileError> bytes = readWholeFile(directory_ / RecordingFileNames::samplesFileName(id));
    if (!bytes) {
        if (isMissing(bytes.error())) {
            return std::nullopt;
        }
        raise(bytes.error());
    }
    return SamplesImage::decode(*bytes);
}

std::optional<RecordingMeta> RecordingFolder::loadMeta(const RecordingID& id) const {
    requireUsable(id);
    const fs::path path = directory_ / RecordingFileNames::metadataFileName(id);
    Result<std::string, FileError> bytes = readWholeFile(path);
    if (!bytes) {
        if (isMissing(bytes.error())) {
            return std::nullopt;
        }
        raise(bytes.error());
    }
    JsonResult<RecordingMeta> meta = RecordingMetaCodec::decode(*bytes);
    if (!meta) {
        throw std::system_error(EBADMSG, std::generic_category(),
                                "decode " + path.string() + ": " + meta.error().description);
    }
    return std::move(meta).value();
}

}  // namespace veska
