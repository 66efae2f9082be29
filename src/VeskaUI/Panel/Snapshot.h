#pragma once

#include <filesystem>

class QQuickWindow;

namespace veska {

// Renders the window's content, transparent parts included, into a PNG file at the window's device pixel size,
// replacing the file. A window of empty size writes nothing; a failed render or write is ignored. Renders the
// window twice (over black and over white) to recover the transparency; a test tool, not for the live bubble. Returns
// whether a file was written. GUI thread.
bool writeSnapshot(QQuickWindow& window, const std::filesystem::path& file);

}  // namespace veska
