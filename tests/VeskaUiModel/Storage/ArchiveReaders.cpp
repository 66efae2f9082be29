#include "ArchiveReaders.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace veska::test {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veska-uimodel-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

CommandOutput runCommand(const std::string& commandLine) {
    CommandOutput result;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), count);
    }
    const int status = ::pclose(pipe);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

PythonZipReading readWithPythonZipfile(const std::string& archiveBytes, ExtractEntries extract) {
    ScratchFolder scratch;
    const std::filesystem::path archive = scratch.path() / "archive.zip";
    const std::filesystem::path extracted = scratch.path() / "extracted";
    writeFile(archive, archiveBytes);
    const std::string script = std::string(VESKA_SOURCE_DIR) + "/tests/VeskaUiModel/Storage/read_zip.py";
    const CommandOutput run = runCommand("python3 " + shellQuoted(script) + " " + shellQuoted(archive.string()) +
                                         " " + (extract == ExtractEntries::yes ? shellQuoted(extracted.string()) : "-"));
    PythonZipReading reading;
    reading.log = run.output;
    reading.ok = run.exitStatus == 0;
    if (!reading.ok) {
        return reading;
    }
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        const std::filesystem::path file = extracted / fields[0];
        if (std::filesystem::is_regular_file(file)) {
            reading.contents[fields[0]] = readFile(file);
        }
        reading.entries.push_back(std::move(fields));
    }
    return reading;
}

CommandOutput testWithUnzip(const std::string& archiveBytes) {
    ScratchFolder scratch;
    const std::filesystem::path archive = scratch.path() / "archive.zip";
    writeFile(archive, archiveBytes);
    return runCommand("unzip -tq " + shellQuoted(archive.string()));
}

}  // namespace veska::test
