/*
 * Compares unknown events by the canonical equivalence of their kinds, not by bytes.
 */
#include "VeskaCore/Model/UnknownEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

bool operator==(const UnknownEvent& a, const UnknownEvent& b) { return text_equality::equal(a.kind, b.kind); }

}  // namespace veska
