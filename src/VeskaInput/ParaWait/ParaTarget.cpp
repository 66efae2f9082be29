#include "VeskaInput/ParaWait/ParaTarget.h"

namespace veska {

std::string_view rawValue(ParaTarget target) { return target == ParaTarget::paragraphs ? "paragraphs" : "flat"; }

}  // namespace veska
