/*
 * Answers the QML views' requests for colours, fonts and interface texts. Colours are converted
 * from the shared palette by toQColor(), the typefaces come from VeskaFonts, and the chrome fonts
 * are derived from the desktop's own interface font. Nothing is stored in the object, so each call
 * works its answer out afresh.
 */
#include "VeskaUI/Theme/Theme.h"

#include <QFontDatabase>

#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUI/Theme/VeskaFonts.h"
#include "VeskaUiModel/Contrast/UiTextPairs.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

QColor Theme::ground() const { return toQColor(UiTokens::ground); }
QColor Theme::paper() const { return toQColor(UiTokens::paper); }
QColor Theme::sand() const { return toQColor(UiTokens::sand); }
QColor Theme::sand2() const { return toQColor(UiTokens::sand2); }
// This hairline colour comes from InterfaceTokens, unlike its neighbours, which read the model's
// palette.
QColor Theme::rule() const { return toQColor(InterfaceTokens::rule); }
QColor Theme::rule2() const { return toQColor(UiTokens::rule2); }
QColor Theme::ink() const { return toQColor(UiTokens::ink); }
QColor Theme::vermilion() const { return toQColor(UiTokens::vermilion); }
QColor Theme::greyMark() const { return toQColor(UiTokens::greyMark); }
QColor Theme::unsure() const { return toQColor(UiTokens::unsure); }
QColor Theme::textBody() const { return toQColor(UiTokens::textBody); }
QColor Theme::textMuted() const { return toQColor(UiTokens::textMuted); }
QColor Theme::textTentative() const { return toQColor(UiTokens::textTentative); }
QColor Theme::textAccent() const { return toQColor(UiTokens::textAccent); }
// This colour and the next come from the text pairs instead of the plain tokens.
QColor Theme::bubbleSurface() const { return toQColor(UiTextPairs::bubbleSurface); }
QColor Theme::copiedLabel() const { return toQColor(UiTextPairs::copiedLabel); }

// The name goes to VeskaFonts as given; the three methods below take the same route with a fixed
// face.
QFont Theme::font(const QString& postScriptName, double size) const {
    return VeskaFonts::font(postScriptName.toStdString(), size);
}
QFont Theme::serif(double size) const { return VeskaFonts::font(VeskaFonts::serifRegular, size); }
QFont Theme::serifSemibold(double size) const { return VeskaFonts::font(VeskaFonts::serifSemibold, size); }
QFont Theme::mono(double size) const { return VeskaFonts::font(VeskaFonts::monoRegular, size); }

namespace {

// Starts from the desktop's general font, so the family follows the user's system and only size
// and weight are replaced. Points are 1/72 inch and the interface's pixels 1/96, so 13 becomes 13
// x 72 / 96 = 9.75 points and 11.5 becomes 8.625.
QFont systemFont(double size, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Sizes are device-independent pixels, as everywhere in the interface; 11.5 keeps its half pixel.
    font.setPointSizeF(size * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

}  // namespace

QFont Theme::chromeLabel() const { return systemFont(13, QFont::Normal); }
QFont Theme::chromeLabelStrong() const { return systemFont(13, QFont::Medium); }
QFont Theme::chromeHelp() const { return systemFont(11.5, QFont::Normal); }

QString Theme::uiText(const QString& caseName) const {
    // The lookup is by the case's raw name. An unknown name gives an empty string, so a
    // misspelling in QML shows as missing text and raises no error.
    const auto found = UiStrings::fromRawValue(caseName.toStdString());
    return found ? QString::fromStdString(UiStrings::text(*found)) : QString();
}

}  // namespace veska
