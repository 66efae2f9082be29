#include "VeskaUI/Settings/ServerUrlCheck.h"

#include <QString>
#include <QUrl>

#include <array>

namespace veska {

std::optional<std::string> acceptedServerURL(std::string_view typed) {
    const QString trimmed = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    // The URL parser folds the scheme to lower case; the typed scheme must already be one of the four.
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    const QString typedScheme = colon < 0 ? QString() : trimmed.left(colon);
    static constexpr std::array<std::string_view, 4> schemes{"https", "http", "wss", "ws"};
    bool known = false;
    for (const std::string_view scheme : schemes) {
        known = known || typedScheme == QLatin1String(scheme.data(), static_cast<qsizetype>(scheme.size()));
    }
    if (!known || url.host().isEmpty() || url.authority().contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    return trimmed.toStdString();
}

}  // namespace veska
