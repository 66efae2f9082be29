/*
 * Gives a take's origin its text form; any value but icon reads as "shortcut".
 */
#include "VeskaInput/FinalRouting/TakeOrigin.h"

namespace veska {

std::string_view rawValue(TakeOrigin origin) { return origin == TakeOrigin::icon ? "icon" : "shortcut"; }

}  // namespace veska
