#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaInput/Hotkey/HotkeyModifiers.h"
#include "VeskaInput/Shortcut/KeyCombo.h"
#include "VeskaInput/Shortcut/KeyComboProblem.h"
#include "VeskaInput/Shortcut/ShortcutKind.h"
#include "VeskaUiModel/Settings/DesktopOffers.h"
#include "VeskaUiModel/Settings/Permission.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {
namespace {

// The words of another desktop that a Linux user must never read: its modifier glyphs, its name, its settings
// application, its maker, its touch strip and its permission names. "Mac" counts only as a word of its own.
std::vector<std::string> foreignDesktopWords(std::string_view text) {
    std::vector<std::string> found;
    for (std::string_view word : {"\u2303", "\u2325", "\u2318", "macOS", "System Settings", "Apple", "Touch Bar",
                                  "Input Monitoring", "Access granted"}) {
        if (text.find(word) != std::string_view::npos) {
            found.emplace_back(word);
        }
    }
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    for (std::size_t at = text.find("Mac"); at != std::string_view::npos; at = text.find("Mac", at + 1)) {
        const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
        const bool endsWord = at + 3 >= text.size() || !isWordChar(text[at + 3]);
        if (startsWord && endsWord) {
            found.emplace_back("Mac");
            break;
        }
    }
    return found;
}

// The string literals of a QML file, single- and double-quoted, escapes kept as written.
std::vector<std::string> qmlLiterals(const std::string& source) {
    std::vector<std::string> literals;
    for (std::size_t at = 0; at < source.size(); ++at) {
        const char c = source[at];
        if (c == '/' && at + 1 < source.size() && source[at + 1] == '/') {
            at = source.find('\n', at);
            if (at == std::string::npos) {
                break;
            }
            continue;
        }
        if (c != '"' && c != '\'') {
            continue;
        }
        std::string literal;
        std::size_t end = at + 1;
        while (end < source.size() && source[end] != c && source[end] != '\n') {
            if (source[end] == '\\' && end + 1 < source.size()) {
                literal += source[end++];
            }
            literal += source[end++];
        }
        literals.push_back(literal);
        at = end;
    }
    return literals;
}

TEST(InterfaceWordsTest, TheCheckFindsEachForeignWordAndLeavesOthersAlone) {
    struct Case {
        std::string_view text;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases{
        {"\u2303\u2325Space", {"\u2303", "\u2325"}},
        {"Use \u2318 with a key", {"\u2318"}},
        {"macOS asks again", {"macOS"}},
        {"Open System Settings", {"System Settings"}},
        {"Without an Apple Fn key", {"Apple"}},
        {"the Touch Bar button", {"Touch Bar"}},
        {"unavailable on this Mac", {"Mac"}},
        {"Mac", {"Mac"}},
        {"Veska for Mac.", {"Mac"}},
        {"Macro, iMac, veska-macos, Machine", {}},
        {"Ctrl+Alt+Space", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foreignDesktopWords(c.text), c.found) << c.text;
    }
    EXPECT_EQ(qmlLiterals("Text { text: \"a\" } // \"macOS\"\nx: 'b\\'c' + \"d\""),
              (std::vector<std::string>{"a", "b\\'c", "d"}));
}

// Every text the program's model shows: the interface strings, the shortcut kinds' labels and hints, the
// recorder's refusals, the permission rows, every key combination's display and the footers and notes.
TEST(InterfaceWordsTest, NoInterfaceTextNamesAnotherDesktop) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const UiString string : UiStrings::allCases()) {
        texts.emplace_back(UiStrings::rawValue(string), UiStrings::templateText(string));
    }
    for (const ShortcutKind kind : ShortcutKinds::allCases) {
        texts.emplace_back("label " + std::string(rawValue(kind)), label(kind));
        texts.emplace_back("hint " + std::string(rawValue(kind)), hint(kind));
    }
    for (const KeyComboProblem problem : {KeyComboProblem::needsModifier, KeyComboProblem::reservedBySystem}) {
        texts.emplace_back("refusal", message(problem));
    }
    for (const Permission permission : Permissions::allCases) {
        texts.emplace_back("permission", Permissions::title(permission));
        texts.emplace_back("permission why", Permissions::why(permission));
    }
    for (std::uint64_t bits = 0; bits <= 31; ++bits) {
        const KeyCombo combo(49, bits, "Space");
        texts.emplace_back("combination " + std::to_string(bits), combo.display());
        if (const auto problem = combo.problem()) {
            texts.emplace_back("refusal of " + combo.display(), message(*problem));
        }
    }
    texts.emplace_back("note", DesktopOffers::holdFnReplacedNote);
    texts.emplace_back("footer", UiStrings::footerFor("127.0.0.1", WireSecurity::unencrypted));
    for (const auto& [where, text] : texts) {
        EXPECT_EQ(foreignDesktopWords(text), std::vector<std::string>{}) << where << ": " << text;
    }
    EXPECT_EQ(KeyCombo::defaultCombo().display(), "Ctrl+Alt+Space");
}

TEST(InterfaceWordsTest, NoQmlLiteralNamesAnotherDesktop) {
    const std::filesystem::path folder = std::filesystem::path(VESKA_SOURCE_DIR) / "src" / "VeskaUI" / "qml";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".qml") {
            continue;
        }
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        for (const std::string& literal : qmlLiterals(source.str())) {
            EXPECT_EQ(foreignDesktopWords(literal), std::vector<std::string>{})
                << entry.path().filename().string() << ": \"" << literal << "\"";
        }
    }
    EXPECT_GE(files, 10u);
}

}  // namespace
}  // namespace veska
