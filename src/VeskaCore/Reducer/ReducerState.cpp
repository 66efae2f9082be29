#include "VeskaCore/Reducer/ReducerState.h"

namespace veska {

ReducerState ReducerState::clearedForNewConnection() const {
    ReducerState cleared;
    cleared.detectedLang = detectedLang;
    return cleared;
}

}  // namespace veska
