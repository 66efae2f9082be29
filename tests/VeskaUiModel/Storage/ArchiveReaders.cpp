/*
 * Hands archive bytes to outside zip readers, so that the tests do not rely on the library's own
 * view of its output. Each function writes the bytes to a file in a scratch folder and runs a
 * command on it; the Python reader also parses the tab-separated report.
 */
#include "Storage/ArchiveReaders.h"

#include <sstream>

namespace veska::test {

PythonZipReading readWithPythonZipfile(const std::string& archiveBytes, ExtractEntries extract) {
    ScratchFolder scratch;
    const std::filesystem::path archive = scratch.path() / "archive.zip";
    const std::filesystem::path extracted = scratch.path() / "extracted";
    writeFile(archive, archiveBytes);
    const std::string script = std::string(VESKA_SOURCE_DIR) + "/tests/VeskaUiModel/Storage/read_zip.py";
    const CommandOutput run = runCommand("python3 " + shellQuoted(script) + " " + shellQuoted(archive.string()) + " " +
                                         (extract == ExtractEntries::yes ? shellQuoted(extracted.string()) : "-"));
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
        // Cuts the line at each tab; the piece after the last tab is added below the loop, so even
        // a line without tabs yields fields[0].
        for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        const std::filesystem::path file = extracted / fields[0];
        // Without extraction, or for a directory entry, there is no regular file here and the name
        // gets no contents.
        if (std::filesystem::is_regular_file(file)) {
            reading.contents[fields[0]] = readFile(file);
        }
        // Moving comes last because fields[0] is still needed above.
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
