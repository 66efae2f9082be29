#pragma once

#include <filesystem>
#include <string>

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

}  // namespace veska::test
