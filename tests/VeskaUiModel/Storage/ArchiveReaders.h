#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace veska::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct CommandOutput {
    int exitStatus = -1;
    std::string output;  // standard output and error together
};

// Runs a shell command line and waits for it.
CommandOutput runCommand(const std::string& commandLine);

// Single-quoted for the shell.
std::string shellQuoted(const std::string& text);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// What Python's zipfile made of an archive: one entry per line of read_zip.py, and every entry's extracted bytes
// by name. `ok` is false (and `log` says why) when zipfile refused the archive.
struct PythonZipReading {
    bool ok = false;
    std::string log;
    std::vector<std::vector<std::string>> entries;  // name, size, crc, date-time, method, flags
    std::map<std::string, std::string> contents;
};

enum class ExtractEntries { yes, no };
PythonZipReading readWithPythonZipfile(const std::string& archiveBytes,
                                       ExtractEntries extract = ExtractEntries::yes);

// `unzip -tq` of the archive: its exit status and report.
CommandOutput testWithUnzip(const std::string& archiveBytes);

}  // namespace veska::test
