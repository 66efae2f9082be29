#pragma once

#include <string>

namespace veska::testkit {

// Removes a property of the root window, as a desktop without a window manager (or with one that does not keep
// it) would lack it. Returns once the server has done it.
void deleteRootWindowProperty(const std::string& name);

}  // namespace veska::testing
