/*
 * Keeps the preferences of one domain as a JSON object in a single file. Nothing is cached:
 * value() and keys() read and parse the file on each call and take no lock. open() checks the
 * name, creates the folder and tidies up before it hands out a store. apply() and applyMerged()
 * both end in writeLocked(), which holds an flock while it reads the current document, changes it
 * and passes the whole text to the writer. The lock sits on a file of its own, because the domain
 * file can be renamed away during a write.
 */
#include "VeskaUiModel/Defaults/JsonFileKeyValueStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "VeskaCore/Support/Iso8601Date.h"
#include "VeskaCore/Support/Json.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Support/XdgFolders.h"

namespace veska {
namespace key_value_file_detail {

// The error number is an argument rather than read from errno here, so a caller can save it before
// close() has a chance to overwrite it.
FileError fileErrorOf(const char* step, const std::filesystem::path& path, int errorNumber) {
    return FileError{errorNumber, std::string(step) + " " + path.string() + ": " + std::strerror(errorNumber)};
}

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters, and a rest of one or two bytes is padded with '='. The bytes
// FF FE form the group FFFE00, whose sextets 63, 63 and 56 give "//4=".
std::string encodeBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // The cast to unsigned char comes first because char may be signed; a byte such as FF
        // would otherwise extend its sign over the other bytes of the group.
        const auto group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])) << 16 |
                           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index + 1])) << 8 |
                           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) {
            out.push_back(kBase64Alphabet[(group >> shift) & 63]);
        }
    }
    const std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])) << 16;
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index + 1])) << 8;
        }
        out.push_back(kBase64Alphabet[(group >> 18) & 63]);
        out.push_back(kBase64Alphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Strict: padded groups of four, nothing else (this store writes the only base64 it reads).
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            const char c = text[index + offset];
            std::uint32_t sextet = 0;
            // Padding counts only in the third or fourth place of the last group. A '=' anywhere
            // else falls through to the alphabet search and is refused, and so is a character
            // after padding, as in "AA=A".
            if (c == '=' && index + 4 == text.size() && offset >= 2) {
                ++padding;
            } else if (padding > 0) {
                return std::nullopt;
            } else if (const std::size_t found = kBase64Alphabet.find(c); found != std::string_view::npos) {
                sextet = static_cast<std::uint32_t>(found);
            } else {
                return std::nullopt;
            }
            group = group << 6 | sextet;
        }
        // Each '=' added a zero sextet and stands for one byte less: "//4=" has padding 1 and
        // yields FF FE, while padding 2 yields a single byte.
        out.push_back(static_cast<char>(group >> 16 & 0xFF));
        if (padding < 2) {
            out.push_back(static_cast<char>(group >> 8 & 0xFF));
        }
        if (padding < 1) {
            out.push_back(static_cast<char>(group & 0xFF));
        }
    }
    return out;
}

// Reads the shapes that encodeStoredValue() writes: a boolean, a number, or an object with exactly
// one member, "text" or "base64". Whole numbers also come back as double. Null, a bare string, an
// array or broken base64 gives nothing, which callers treat like a missing key.
std::optional<KeyValue> decodeStoredValue(const nlohmann::json& value) {
    if (value.is_boolean()) {
        return KeyValue(value.get<bool>());
    }
    if (value.is_number()) {
        return KeyValue(value.get<double>());
    }
    if (!value.is_object() || value.size() != 1) {
        return std::nullopt;
    }
    if (const auto text = value.find("text"); text != value.end() && text->is_string()) {
        return KeyValue(StoredData{text->get<std::string>()});
    }
    if (const auto base64 = value.find("base64"); base64 != value.end() && base64->is_string()) {
        if (std::optional<std::string> bytes = decodeBase64(base64->get_ref<const std::string&>())) {
            return KeyValue(StoredData{std::move(*bytes)});
        }
    }
    return std::nullopt;
}

nlohmann::ordered_json encodeStoredValue(const KeyValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) {
        return *flag;
    }
    if (const double* number = std::get_if<double>(&value)) {
        return *number;
    }
    // std::get throws if the value holds another alternative, so a new kind of KeyValue needs its
    // own branch above, and a matching one in decodeStoredValue().
    const std::string& bytes = std::get<StoredData>(value).bytes;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // JSON strings must be UTF-8, so only valid text is stored readably; the bytes FF FE become
    // {"base64":"//4="}.
    if (unicode::isValidUtf8(bytes)) {
        object["text"] = bytes;
    } else {
        object["base64"] = encodeBase64(bytes);
    }
    return object;
}

// A folder reads as EISDIR, as read(2) would say; anything else that is not a regular file as EINVAL.
FileError notRegularFile(const std::filesystem::path& path, mode_t mode) {
    if (S_ISDIR(mode)) {
        return fileErrorOf("read", path, EISDIR);
    }
    return FileError{EINVAL, "open " + path.string() + ": not a regular file"};
}

// The file's bytes; absent when there is no file. Any other failure to read is an error, and so is something
// other than a regular file under the name: a FIFO is refused at once instead of waiting for a writer.
Result<std::optional<std::string>, FileError> readDomainFile(const std::filesystem::path& path) {
    // O_NONBLOCK matters only for special files: opening a FIFO returns at once and the type check
    // below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only a missing file counts as an empty store. Other errors are passed on, so that
        // writeLocked() does not replace a file it could not read.
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return fail(fileErrorOf("open", path, errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // errno is saved first, since close() may change it.
        const int error = errno;
        ::close(fd);
        return fail(fileErrorOf("stat", path, error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(notRegularFile(path, info.st_mode));
    }
    std::string bytes;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before it delivered bytes; nothing is lost by asking
            // again.
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return fail(fileErrorOf("read", path, error));
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

// The document when the bytes hold a JSON object.
std::optional<nlohmann::json> domainObject(std::string_view bytes) {
    JsonResult<nlohmann::json> document = parseJson(bytes);
    // Valid JSON with another top level, such as an array or a number, is treated like broken
    // JSON, because the store needs named members.
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    return std::move(document).value();
}

// Creates each missing folder of the path with mode 0700 (the umask does not apply); existing folders are
// left as they are.
Result<Ok, FileError> createPrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : folder) {
        // Builds the path up one part at a time: for /a/b it tries /, then /a, then /a/b, so
        // parents exist before their children.
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            // mkdir() applies the umask: with 0177 a new folder would get 0600, and without the
            // search bit the next folder could not be made inside it.
            if (::chmod(prefix.c_str(), 0700) != 0) {
                return fail(fileErrorOf("chmod", prefix, errno));
            }
        } else if (errno != EEXIST) {
            return fail(fileErrorOf("create folder", prefix, errno));
        }
    }
    return Ok{};
}

// Takes group and other access away from a regular file; the owner's own bits stay. Best effort: a file of
// another owner keeps its mode.
void closeToOwner(const std::filesystem::path& path) {
    struct stat info {};
    // lstat() does not follow a symbolic link, so a link fails the regular file test and its
    // target keeps its mode. A file with 0644 ends up with 0600.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
        (void)::chmod(path.c_str(), info.st_mode & 07700);
    }
}

// Holds the domain's exclusive lock while alive.
class DomainWriteLock {
public:
    static Result<DomainWriteLock, FileError> acquire(const std::filesystem::path& path) {
        // No symbolic link is followed and nothing but a regular file is taken: the lock file is only ever made
        // here, and flock on a planted FIFO or device would order nothing.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            return fail(fileErrorOf("open lock", path, errno));
        }
        // The guard owns the descriptor from here on, so each return below closes it. The error
        // values are built before its destructor runs, so errno is still the one of the failed
        // call.
        DomainWriteLock lock(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            return fail(fileErrorOf("stat lock", path, errno));
        }
        if (!S_ISREG(info.st_mode)) {
            return fail(notRegularFile(path, info.st_mode));
        }
        // Waits without a time limit until the current holder lets go. flock belongs to the opened
        // file, not the process, so a second acquire() in the same process waits as well.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                return fail(fileErrorOf("lock", path, errno));
            }
        }
        return lock;
    }

    // The source is left with -1, so only the new owner closes the descriptor. Otherwise the lock
    // would be released as soon as acquire() returned it.
    DomainWriteLock(DomainWriteLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DomainWriteLock& operator=(DomainWriteLock&&) = delete;
    ~DomainWriteLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }

private:
    explicit DomainWriteLock(int fd) : fd_(fd) {}
    int fd_;
};

// The name becomes part of file names, so a slash is refused and the name cannot lead out of the
// folder. The limit of 200 leaves room for the additions: ".json", ".unreadable-" and a
// 16-character stamp make 233, under the usual limit of 255 bytes.
bool isUsableDomainName(std::string_view domain) {
    if (domain.empty() || domain.front() == '.' || domain.size() > 200) {
        return false;
    }
    for (char c : domain) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// "20261216T092122Z": a time stamp that sorts and needs no quoting in a file name.
std::string compactUtcStamp(std::chrono::system_clock::time_point time) {
    std::string stamp;
    for (char c : Iso8601Date::format(time)) {
        if (c != '-' && c != ':') {
            stamp.push_back(c);
        }
    }
    return stamp;
}

}  // namespace key_value_file_detail

// The domain "prefs" gives prefs.json and .prefs.lock. Both paths are built from the member
// folder_, since the parameter has been moved from by then; folder_ must therefore stay declared
// before them. An empty writer selects AtomicFile::write.
JsonFileKeyValueStore::JsonFileKeyValueStore(std::filesystem::path folder, std::string_view domain, LogLine log,
                                             FileWriter writer)
    : folder_(std::move(folder)),
      file_(folder_ / (std::string(domain) + ".json")),
      lockFile_(folder_ / ("." + std::string(domain) + ".lock")),
      log_(std::move(log)),
      writer_(writer ? std::move(writer) : FileWriter(&AtomicFile::write)) {}

Result<std::unique_ptr<JsonFileKeyValueStore>, FileError> JsonFileKeyValueStore::open(std::filesystem::path folder,
                                                                                      std::string_view domain,
                                                                                      LogLine log, FileWriter writer) {
    if (!key_value_file_detail::isUsableDomainName(domain)) {
        return fail(FileError{EINVAL, "not a usable domain name: \"" + unicode::decodeLossy(domain) + "\""});
    }
    if (folder.empty()) {
        return fail(FileError{EINVAL, "no folder for the domain"});
    }
    if (Result<Ok, FileError> created = key_value_file_detail::createPrivateFolders(folder); !created) {
        return fail(created.error());
    }
    std::unique_ptr<JsonFileKeyValueStore> store(
        new JsonFileKeyValueStore(std::move(folder), domain, std::move(log), std::move(writer)));
    // Tidying reports no failure, so a store can be opened even when its lock cannot be taken.
    store->tidyAtOpen();
    return store;
}

void JsonFileKeyValueStore::tidyAtOpen() {
    // Under the domain's lock no write of any process is under way, so only the age rule guards the other
    // domains' writers.
    Result<key_value_file_detail::DomainWriteLock, FileError> lock =
        key_value_file_detail::DomainWriteLock::acquire(lockFile_);
    // Without the lock the tidying is skipped; a lasting problem with the lock file is reported by
    // the next write, which acquires it again.
    if (!lock) {
        return;
    }
    const std::size_t removed = AtomicFile::removeLeftovers(folder_, AtomicFile::processStart());
    if (removed > 0 && log_) {
        log_("removed " + std::to_string(removed) + " leftover temporary files from " + folder_.string());
    }
    // A domain file left readable by others is closed now, not only at the next write. The folder keeps the
    // mode its owner gave it.
    key_value_file_detail::closeToOwner(file_);
}

std::optional<std::filesystem::path> JsonFileKeyValueStore::defaultFolder() {
    return XdgFolders::veska(XdgFolder::config);
}

// Takes no lock, so no store may be writing to this domain meanwhile: once the lock file is
// unlinked, the next writer creates and locks a new one while an earlier holder still has the old.
// A file that is already gone counts as removed, so a repeated call succeeds.
Result<Ok, FileError> JsonFileKeyValueStore::removeTestDomain(const std::filesystem::path& folder) {
    const std::string domain(testDomain);
    for (const std::filesystem::path& path : {folder / (domain + ".json"), folder / ("." + domain + ".lock")}) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return fail(key_value_file_detail::fileErrorOf("remove", path, errno));
        }
    }
    return Ok{};
}

// Sees what other processes wrote, since the file is read afresh. An unreadable file, broken JSON,
// a missing key and a value of unknown shape all give nothing, and the caller cannot tell them
// apart.
std::optional<KeyValue> JsonFileKeyValueStore::value(std::string_view key) const {
    Result<std::optional<std::string>, FileError> bytes = key_value_file_detail::readDomainFile(file_);
    if (!bytes || !bytes->has_value()) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> object = key_value_file_detail::domainObject(**bytes);
    if (!object) {
        return std::nullopt;
    }
    const auto found = object->find(std::string(key));
    if (found == object->end()) {
        return std::nullopt;
    }
    return key_value_file_detail::decodeStoredValue(*found);
}

std::vector<std::string> JsonFileKeyValueStore::keys() const {
    std::vector<std::string> out;
    Result<std::optional<std::string>, FileError> bytes = key_value_file_detail::readDomainFile(file_);
    if (!bytes || !bytes->has_value()) {
        return out;
    }
    if (const std::optional<nlohmann::json> object = key_value_file_detail::domainObject(**bytes)) {
        for (const auto& [key, value] : object->items()) {
            // Lists only keys for which value() would return something. An entry such as null is
            // left out here but stays in the file when other keys are written.
            if (key_value_file_detail::decodeStoredValue(value)) {
                out.push_back(key);
            }
        }
    }
    return out;
}

namespace key_value_file_detail {

// Keys have no base64 form as values do, so one that is not UTF-8 cannot be stored. A single bad
// key refuses the whole batch.
std::optional<FileError> refusedKey(std::span<const KeyValueChange> changes) {
    for (const KeyValueChange& change : changes) {
        if (!unicode::isValidUtf8(change.key)) {
            return FileError{EINVAL, "a key that is not UTF-8 text"};
        }
    }
    return std::nullopt;
}

}  // namespace key_value_file_detail

Result<Ok, FileError> JsonFileKeyValueStore::apply(std::span<const KeyValueChange> changes) {
    // Both checks run before the lock is taken, so a refused batch touches nothing on disk.
    // writeLocked() repeats them because the changes of a merge are known only there.
    if (std::optional<FileError> refused = refusedChange(changes)) {
        return fail(std::move(*refused));
    }
    if (std::optional<FileError> refused = key_value_file_detail::refusedKey(changes)) {
        return fail(std::move(*refused));
    }
    // The lambda holds only a view of the caller's changes, which is enough because writeLocked()
    // calls it before apply() returns.
    return writeLocked(
        [changes](const StoredLookup&) { return std::vector<KeyValueChange>(changes.begin(), changes.end()); });
}

// The merge runs under the lock and looks up values in the document just read, so a change that
// depends on the old value cannot lose what another store wrote. It must not write to the same
// domain itself: that would wait forever for the lock held here.
Result<Ok, FileError> JsonFileKeyValueStore::applyMerged(const Merge& merge) { return writeLocked(merge); }

Result<Ok, FileError> JsonFileKeyValueStore::writeLocked(const Merge& changesFor) {
    // The folder may have been removed while the application ran.
    if (Result<Ok, FileError> created = key_value_file_detail::createPrivateFolders(folder_); !created) {
        return fail(created.error());
    }
    Result<key_value_file_detail::DomainWriteLock, FileError> lock =
        key_value_file_detail::DomainWriteLock::acquire(lockFile_);
    if (!lock) {
        return fail(lock.error());
    }

    // The read has to come after the lock. Read earlier, the document could miss another writer's
    // change, and writing it back whole would undo that change.
    Result<std::optional<std::string>, FileError> current = key_value_file_detail::readDomainFile(file_);
    if (!current) {
        // Unreadable for a reason other than its content (permissions, I/O): never write over it.
        return fail(current.error());
    }
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    bool unreadable = false;
    if (current->has_value()) {
        if (std::optional<nlohmann::json> object = key_value_file_detail::domainObject(**current)) {
            // The whole object is carried over, including entries this code cannot decode. The
            // parsed object has its keys sorted; a key added below goes to the end.
            document = nlohmann::ordered_json(*object);
        } else {
            // Only noted here. The merge then sees an empty document, and the file stays in place
            // until the changes have passed the checks.
            unreadable = true;
        }
    }
    // The lookup refers to the local document, so a merge may use it only during the call and must
    // not keep it.
    const std::vector<KeyValueChange> changes =
        changesFor([&document](std::string_view key) -> std::optional<KeyValue> {
            const auto found = document.find(std::string(key));
            if (found == document.end()) {
                return std::nullopt;
            }
            return key_value_file_detail::decodeStoredValue(nlohmann::json(*found));
        });
    if (std::optional<FileError> refused = refusedChange(changes)) {
        return fail(std::move(*refused));
    }
    if (std::optional<FileError> refused = key_value_file_detail::refusedKey(changes)) {
        return fail(std::move(*refused));
    }
    if (unreadable) {
        std::filesystem::path aside = file_.string() + ".unreadable-" +
                                      key_value_file_detail::compactUtcStamp(std::chrono::system_clock::now());
        // rename() would silently replace an existing file, so a free name is looked for first. If
        // the stamped name is taken, "-2" is tried, then "-3" and so on; the lock keeps other
        // writers of this domain from taking the name in between.
        for (int suffix = 2; ::access(aside.c_str(), F_OK) == 0; ++suffix) {
            aside = file_.string() + ".unreadable-" +
                    key_value_file_detail::compactUtcStamp(std::chrono::system_clock::now()) + "-" +
                    std::to_string(suffix);
        }
        // If the move fails, the write stops and the old content stays where it is. After a
        // successful move there is no domain file until the writer has finished, and readers find
        // no values.
        if (::rename(file_.c_str(), aside.c_str()) != 0) {
            return fail(key_value_file_detail::fileErrorOf("move aside", file_, errno));
        }
        if (log_) {
            log_("preferences file was not readable and was moved to " + aside.string());
        }
    }
    for (const KeyValueChange& change : changes) {
        if (change.value) {
            document[change.key] = key_value_file_detail::encodeStoredValue(*change.value);
        } else {
            // Erasing a key that is not there does nothing. The document is an object on every
            // path to here, which erasing by key requires.
            document.erase(change.key);
        }
    }
    JsonResult<std::string> text = dumpJson(document);
    if (!text) {
        return fail(FileError{EINVAL, "preferences could not be written as JSON: " + text.error().description});
    }
    // The writer gets the complete document, not just the changes, even when the list of changes
    // is empty. The lock is a local of this function, so it is held until the writer has returned.
    return writer_(file_, *text, 0600);
}

}  // namespace veska
