/*
 * Gives a route its log spelling; anything but bubble reads "insert".
 */
#include "VeskaInput/FinalRouting/FinalRoute.h"

namespace veska {

std::string_view rawValue(FinalRoute route) { return route == FinalRoute::bubble ? "bubble" : "insert"; }

}  // namespace veska
