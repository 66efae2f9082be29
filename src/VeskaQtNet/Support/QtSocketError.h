#pragma once

#include <QAbstractSocket>

#include <string>
#include <system_error>

namespace veska {

// The error category of Qt socket failures: codes are QAbstractSocket::SocketError values, messages their
// names ("RemoteHostClosedError"). Thread-safe.
const std::error_category& qtSocketErrorCategory() noexcept;

// The std::system_error a failed socket operation throws; what() leads with Qt's own description.
std::system_error qtSocketError(QAbstractSocket::SocketError error, const std::string& description);

}  // namespace veska
