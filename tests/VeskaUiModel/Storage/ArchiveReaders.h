#pragma once

#include <map>
#include <string>
#include <vector>

#include "TestSupport/Shell.h"

namespace veska::test {

// What Python's zipfile made of an archive: one entry per line of read_zip.py, and every entry's extracted bytes
// by name. `ok` is false (and `log` says why) when zipfile refused the archive.
struct PythonZipReading {
    bool ok = false;
    std::string log;
    std::vector<std::vector<std::string>> entries;  // name, size, crc, date-time, method, flags
    std::map<std::string, std::string> contents;
};

enum class ExtractEntries { yes, no };
PythonZipReading readWithPythonZipfile(const std::string& archiveBytes, ExtractEntries extract = ExtractEntries::yes);

// `unzip -tq` of the archive: its exit status and report.
CommandOutput testWithUnzip(const std::string& archiveBytes);

}  // namespace veska::test
