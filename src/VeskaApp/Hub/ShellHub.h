#pragma once

#include <map>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>

#include "VeskaApp/Hub/HubService.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaInput/Platform/FrontmostApplicationProbe.h"

namespace veska {

// The hub service as the `veska` program makes it: the socket server at the user's default hub socket path and
// the Word add-in server, both doing their socket work on `io` and posting to `mainExecutor`; the host manifest
// naming the `veska-native-host` beside the running program; the frontmost application's id from `frontmost`;
// the hub's lines on standard error only (they are not diagnostic-log material); the hub's time from `clock`.
//
// Thread: call on the main executor; the service lives there. `io` and `frontmost` are borrowed and must outlive
// the service; `io` must keep running until the service has stopped. The service shares `clock`.
std::unique_ptr<HubService> makeShellHub(const std::map<std::string, std::string>& environment, asio::io_context& io,
                                         asio::any_io_executor mainExecutor, FrontmostApplicationProbe& frontmost,
                                         std::shared_ptr<VeskaClock> clock);

}  // namespace veska
