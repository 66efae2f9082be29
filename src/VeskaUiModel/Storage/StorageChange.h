#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaCore/Support/VariantCases.h"
#include "VeskaUiModel/Storage/StorageDeletion.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

// The outcome of picking a storage option in the settings: a choice that keeps at least as much applies at
// once and deletes nothing; a stricter one waits for the user to confirm what it deletes. A plain value; the
// application store holds one while its confirmation shows.
class StorageChange : public VariantCases<StorageChange> {
public:
    struct Apply {
        StorageOption option;
        friend bool operator==(const Apply&, const Apply&) = default;
    };
    struct Confirm {
        StorageOption to;
        StorageDeletion deleting;
        friend bool operator==(const Confirm&, const Confirm&) = default;
    };
    using Case = std::variant<Apply, Confirm>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> StorageChange(T&& value) : value_(std::forward<T>(value)) {}

    static StorageChange apply(StorageOption option) { return Apply{option}; }
    static StorageChange confirm(StorageOption to, StorageDeletion deleting) { return Confirm{to, deleting}; }

    // Options are ordered keepNothing < keepTextOnly < keepTextAndAudio by how much they keep.
    static StorageChange request(StorageOption from, StorageOption to);

    // The option's name in the settings picker ("Keep nothing", "Keep text only", "Keep text and audio").
    static UiString labelString(StorageOption option);
    static const std::string& label(StorageOption option);

    const Case& value() const { return value_; }

    friend bool operator==(const StorageChange&, const StorageChange&) = default;

private:
    Case value_;
};

}  // namespace veska
