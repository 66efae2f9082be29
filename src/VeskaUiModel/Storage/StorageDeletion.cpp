/*
 * Derives what a stricter option deletes and picks the matching text; on() looks only at the
 * target, so callers must first establish that the switch is stricter.
 */
#include "VeskaUiModel/Storage/StorageDeletion.h"

namespace veska {

StorageDeletion StorageDeletion::on(StorageOption switchingTo) {
    return StorageDeletion{switchingTo != StorageOption::keepTextAndAudio, switchingTo == StorageOption::keepNothing};
}

UiString StorageDeletion::messageString() const {
    return log ? UiString::storageDeleteAllBody : UiString::storageDeleteAudioBody;
}

const std::string& StorageDeletion::message() const { return UiStrings::text(messageString()); }

}  // namespace veska
