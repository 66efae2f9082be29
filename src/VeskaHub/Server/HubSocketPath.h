#pragma once

#include <map>
#include <string>

namespace veska {

// Where the application's hub socket lives, shared by the hub and the native-messaging host so both agree:
// $XDG_RUNTIME_DIR/veska/hub.sock when $XDG_RUNTIME_DIR is an absolute path naming an existing folder (that
// folder is private to the user), else $XDG_DATA_HOME/Veska/hub.sock (XDG_DATA_HOME defaulting to
// $HOME/.local/share). Empty when no folder is known or the path is longer than the 103 bytes a Unix socket
// address holds. Reads only the given environment and the file system (the existence check); any thread.
std::string defaultHubSocketPath(const std::map<std::string, std::string>& environment);

}  // namespace veska
