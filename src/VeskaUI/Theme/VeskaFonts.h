#pragma once

#include <QFont>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace veska {

// The interface's typefaces, named by PostScript name, and how a name becomes a font: the face itself when it is
// installed or registered, otherwise fontconfig's "monospace" for the Source Code names (medium weight for the
// Medium face) and its "serif" for every other name. Sizes are in device-independent pixels (the points of the
// layouts). Resolving never fails. GUI thread; needs the Qt application object.
struct VeskaFonts {
    static constexpr std::string_view serifRegular = "SourceSerif4-Regular";
    static constexpr std::string_view serifSemibold = "SourceSerif4-Semibold";
    static constexpr std::string_view serifItalic = "SourceSerif4-It";
    static constexpr std::string_view monoRegular = "SourceCodePro-Regular";
    static constexpr std::string_view monoMedium = "SourceCodePro-Medium";

    static QFont font(std::string_view postScriptName, double size);
    static QFont serif(double size) { return font(serifRegular, size); }
    static QFont serifItalicFont(double size) { return font(serifItalic, size); }
    static QFont mono(double size) { return font(monoRegular, size); }
    static QFont monoMediumFont(double size) { return font(monoMedium, size); }

    // Whether the named face itself (not a fallback) is available.
    static bool isAvailable(std::string_view postScriptName);

    // The extra spacing below each line that makes lines of the resolved font exactly lineHeight tall; 0 when
    // the font's natural height is already larger.
    static double lineSpacing(std::string_view postScriptName, double size, double lineHeight);

    // Registers every .otf and .ttf file (extension in any case) directly in the folder for this process.
    // Subfolders and other files are skipped; an absent or unreadable folder and failed registrations are
    // ignored. Returns the files registered.
    static std::vector<std::filesystem::path> registerBundled(const std::optional<std::filesystem::path>& folder);

    // The development runs' font folder: "Resources/Fonts" in the executable's folder or up to six folders
    // above it; none when there is no such folder.
    static std::optional<std::filesystem::path> findBundledFolder(const std::filesystem::path& executableFolder);
};

}  // namespace veska
