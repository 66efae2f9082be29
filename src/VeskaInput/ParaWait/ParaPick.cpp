#include "VeskaInput/ParaWait/ParaPick.h"

#include "VeskaCore/Support/Unicode.h"

namespace veska {

std::string ParaPick::logLine() const {
    std::string line = "para target=";
    line += rawValue(target);
    line += applied ? " applied=true" : " applied=false";
    line += " waited=" + std::to_string(waitedMs) + "ms (u16=" + std::to_string(unicode::utf16Length(text)) + ")";
    return line;
}

}  // namespace veska
