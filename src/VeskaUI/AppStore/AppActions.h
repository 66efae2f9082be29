#pragma once

#include <functional>

#include "VeskaUiModel/Settings/Permission.h"

namespace veska {

// The callbacks through which the views ask the shell to act. A fresh record does nothing in every callback,
// so views work before the shell wires them; views read the record from the store at the moment a control is
// used, never keeping a copy. Plain value; GUI thread.
struct AppActions {
    std::function<void()> openSettings = [] {};
    std::function<void()> openLog = [] {};
    std::function<void()> quit = [] {};
    std::function<void(Permission)> openPermission = [](Permission) {};
    std::function<void()> refreshPermissions = [] {};
    std::function<void()> deleteAllRecordings = [] {};
    std::function<void()> exportData = [] {};
    std::function<void(bool)> setStartAtLogin = [](bool) {};
    std::function<void()> loadLanguages = [] {};
    std::function<void(bool)> pauseShortcut = [](bool) {};
    std::function<void()> resetPermissions = [] {};
    std::function<void()> copyLog = [] {};
};

}  // namespace veska
