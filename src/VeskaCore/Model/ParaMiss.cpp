/*
 * Converts the reasons for missing paragraph text to fixed strings and back.
 */
#include "VeskaCore/Model/ParaMiss.h"

namespace veska {

std::string_view rawValue(ParaMiss miss) {
    switch (miss) {
        case ParaMiss::mismatch:
            return "mismatch";
        case ParaMiss::closed:
            return "closed";
        case ParaMiss::timeout:
            return "timeout";
        case ParaMiss::newTake:
            return "new-take";
    }
    // Reached only when miss holds a value outside the enumerators, as a cast can produce.
    return "mismatch";
}

std::optional<ParaMiss> paraMissFromRawValue(std::string_view raw) {
    // Matching through rawValue keeps both directions in step, but a new enumerator must also be
    // added to this list.
    for (ParaMiss miss : {ParaMiss::mismatch, ParaMiss::closed, ParaMiss::timeout, ParaMiss::newTake}) {
        if (raw == rawValue(miss)) {
            return miss;
        }
    }
    return std::nullopt;
}

}  // namespace veska
