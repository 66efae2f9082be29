/*
 * Carries Qt socket errors as std::system_error, pairing the enum's number with a category that
 * finds its name in Qt's meta-object data.
 */
#include "VeskaQtNet/Support/QtSocketError.h"

#include <QMetaEnum>

namespace veska {

namespace {

class QtSocketErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "qt-socket"; }
    std::string message(int value) const override {
        const char* key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(value);
        // The key is null for a number the enum does not declare: 999 reads "socket error 999".
        return key != nullptr ? key : "socket error " + std::to_string(value);
    }
};

}  // namespace

const std::error_category& qtSocketErrorCategory() noexcept {
    // Categories compare by address, so all codes must share this one instance.
    static const QtSocketErrorCategory category;
    return category;
}

std::system_error qtSocketError(QAbstractSocket::SocketError error, const std::string& description) {
    return std::system_error(static_cast<int>(error), qtSocketErrorCategory(), description);
}

}  // namespace veska
