#pragma once

#include <string>

#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

// What a switch to a stricter storage option deletes once the user confirms: the saved recordings, the
// dictation log, or both. A plain value.
struct StorageDeletion {
    bool audio = false;
    bool log = false;

    // Any option but keepTextAndAudio drops the recordings; keepNothing drops the log too.
    static StorageDeletion on(StorageOption switchingTo);

    // The confirmation's body: storageDeleteAllBody when the log goes, storageDeleteAudioBody otherwise.
    UiString messageString() const;
    const std::string& message() const;

    friend bool operator==(const StorageDeletion&, const StorageDeletion&) = default;
};

}  // namespace veska
