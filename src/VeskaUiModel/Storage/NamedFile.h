#pragma once

#include <string>

namespace veska {

// One file of the export archive: its path inside the archive ("/" between folders) and its bytes.
struct NamedFile {
    std::string name;
    std::string data;

    friend bool operator==(const NamedFile&, const NamedFile&) = default;
};

}  // namespace veska
