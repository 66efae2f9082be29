#include "VeskaUI/Theme/VeskaFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <system_error>

namespace veska {

namespace {

struct FontFace {
    QString family;
    QString style;
};

struct FcPatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FcObjectSetDeleter {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FcFontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// Asks fontconfig, which also knows the faces Qt registered for this process, for the face with that exact
// PostScript name.
std::optional<FontFace> faceByPostScriptName(std::string_view name) {
    const std::string wanted(name);
    std::unique_ptr<FcPattern, FcPatternDeleter> pattern(FcPatternCreate());
    if (!pattern) {
        return std::nullopt;
    }
    FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(wanted.c_str()));
    std::unique_ptr<FcObjectSet, FcObjectSetDeleter> objects(
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, nullptr));
    std::unique_ptr<FcFontSet, FcFontSetDeleter> found(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!found) {
        return std::nullopt;
    }
    for (int i = 0; i < found->nfont; ++i) {
        FcChar8* postScript = nullptr;
        FcChar8* family = nullptr;
        FcChar8* style = nullptr;
        if (FcPatternGetString(found->fonts[i], FC_POSTSCRIPT_NAME, 0, &postScript) != FcResultMatch ||
            wanted != reinterpret_cast<const char*>(postScript) ||
            FcPatternGetString(found->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) {
            continue;
        }
        FontFace face{QString::fromUtf8(reinterpret_cast<const char*>(family)), {}};
        if (FcPatternGetString(found->fonts[i], FC_STYLE, 0, &style) == FcResultMatch) {
            face.style = QString::fromUtf8(reinterpret_cast<const char*>(style));
        }
        return face;
    }
    return std::nullopt;
}

// Resolutions so far, by PostScript name: every layout of the body text asks again, and fontconfig's listing is
// not cheap. Emptied whenever fonts are registered. GUI thread only, like the rest of the font functions.
std::map<std::string, std::optional<FontFace>, std::less<>>& resolvedFaces() {
    static std::map<std::string, std::optional<FontFace>, std::less<>> faces;
    return faces;
}

std::optional<FontFace> cachedFace(std::string_view name) {
    auto& faces = resolvedFaces();
    if (const auto found = faces.find(name); found != faces.end()) {
        return found->second;
    }
    return faces.emplace(std::string(name), faceByPostScriptName(name)).first->second;
}

void applySize(QFont& font, double size) {
    // Layout sizes are device-independent pixels; Qt's point sizes would scale them by the screen's DPI.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The weight a face name asks for, so a fallback face keeps it (a semibold title must not turn regular just
// because the named font is missing).
QFont::Weight requestedWeight(std::string_view postScriptName) {
    if (hasSuffix(postScriptName, "Semibold") || hasSuffix(postScriptName, "SemiBold")) return QFont::DemiBold;
    if (hasSuffix(postScriptName, "Bold")) return QFont::Bold;
    if (hasSuffix(postScriptName, "Medium")) return QFont::Medium;
    return QFont::Normal;
}

}  // namespace

bool VeskaFonts::isAvailable(std::string_view postScriptName) { return cachedFace(postScriptName).has_value(); }

QFont VeskaFonts::font(std::string_view postScriptName, double size) {
    if (const auto face = cachedFace(postScriptName)) {
        QFont font(face->family);
        if (!face->style.isEmpty()) {
            font.setStyleName(face->style);
        }
        applySize(font, size);
        return font;
    }
    if (postScriptName.starts_with("SourceCode")) {
        QFont font(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        font.setWeight(requestedWeight(postScriptName));
        applySize(font, size);
        return font;
    }
    // Every other name, the italic included, falls back to the upright serif design.
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    // The serif design's own faces are regular, semibold and italic: only the heavier weight needs carrying.
    if (const QFont::Weight weight = requestedWeight(postScriptName); weight >= QFont::DemiBold) {
        font.setWeight(weight);
    }
    applySize(font, size);
    return font;
}

double VeskaFonts::lineSpacing(std::string_view postScriptName, double size, double lineHeight) {
    const QFontMetricsF metrics(font(postScriptName, size));
    // ascent + descent + leading is the font's own line pitch.
    return std::max(0.0, lineHeight - (metrics.ascent() + metrics.descent() + metrics.leading()));
}

std::vector<std::filesystem::path> VeskaFonts::registerBundled(const std::optional<std::filesystem::path>& folder) {
    std::vector<std::filesystem::path> registered;
    if (!folder) {
        return registered;
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(*folder, error);
    if (error) {
        return registered;
    }
    for (const auto& entry : entries) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if ((extension != ".otf" && extension != ".ttf") || !entry.is_regular_file(error)) {
            continue;
        }
        if (QFontDatabase::addApplicationFont(QString::fromStdString(entry.path().string())) >= 0) {
            registered.push_back(entry.path());
        }
    }
    if (!registered.empty()) {
        resolvedFaces().clear();
    }
    return registered;
}

std::optional<std::filesystem::path> VeskaFonts::findBundledFolder(const std::filesystem::path& executableFolder) {
    std::filesystem::path folder = executableFolder;
    for (int level = 0; level <= 6; ++level) {
        std::error_code error;
        const std::filesystem::path candidate = folder / "Resources" / "Fonts";
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
        if (!folder.has_parent_path() || folder.parent_path() == folder) {
            break;
        }
        folder = folder.parent_path();
    }
    return std::nullopt;
}

}  // namespace veska
