/*
 * Checks which calls a TouchBarButton makes on its TouchStripHost, and in what order.
 * FakeTouchStrip writes the changing calls into one list of strings, so a single comparison covers
 * their content, order and number. The tests clear that list after construction, because the
 * button's constructor already writes a label.
 */
#include "VeskaUI/TouchStrip/TouchBarButton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {
namespace touch_bar_button_test {

// Records every call in order, as "add id", "presence id 1", "colors vermilion/ground", "label text".
class FakeTouchStrip final : public TouchStripHost {
public:
    bool isAvailable = true;
    std::vector<std::string> calls;
    // Empty until the first write, then the last text written, so the button can read back its own
    // label.
    std::optional<std::string> label;

    bool available() override { return isAvailable; }
    void addItem(const std::string& id) override { calls.push_back("add " + id); }
    void removeItem(const std::string& id) override { calls.push_back("remove " + id); }
    void setPresence(const std::string& id, bool present) override {
        calls.push_back("presence " + id + (present ? " 1" : " 0"));
    }
    void setColors(const MicButtonColors& colors) override {
        // The bezel comes first and the content tint second, as in "sand/ink" for a sand bezel
        // with ink on it.
        calls.push_back("colors " + name(colors.bezel) + "/" + name(colors.contentTint));
    }
    std::optional<std::string> accessibilityLabel() override { return label; }
    void setAccessibilityLabel(const std::string& text) override {
        label = text;
        calls.push_back("label " + text);
    }

private:
    // A missing colour reads as "default", and one outside the known tokens as "other", so a
    // mismatch is readable in the failure text.
    static std::string name(const std::optional<UiColor>& color) {
        if (!color) {
            return "default";
        }
        if (*color == UiTokens::vermilion) {
            return "vermilion";
        }
        if (*color == UiTokens::ground) {
            return "ground";
        }
        if (*color == UiTokens::sand) {
            return "sand";
        }
        return *color == UiTokens::ink ? "ink" : "other";
    }
};

using Calls = std::vector<std::string>;

TEST(TouchBarButtonTest, InstallRemoveAndReassertMakeTheirCallsInOrderOnlyWhereTheyApply) {
    FakeTouchStrip strip;
    TouchBarButton button(strip, "id");
    // Creating the button writes the label but adds no item; that waits for install().
    EXPECT_EQ(strip.calls, Calls{"label Start dictation"});
    strip.calls.clear();

    // Before any install: neither remove nor reassert reaches the system.
    button.remove();
    button.reassert();
    EXPECT_EQ(strip.calls, Calls{});
    EXPECT_FALSE(button.isInstalled());

    EXPECT_TRUE(button.install());
    // A second install reports success but makes no further calls, as the list below shows.
    EXPECT_TRUE(button.install());
    EXPECT_EQ(strip.calls, (Calls{"add id", "presence id 1"}));
    EXPECT_TRUE(button.isInstalled());

    strip.calls.clear();
    // Reassert repeats both calls although the button is already installed.
    button.reassert();
    EXPECT_EQ(strip.calls, (Calls{"add id", "presence id 1"}));

    strip.calls.clear();
    button.remove();
    button.remove();
    // Presence is switched off before the item is removed, the reverse of installing, and the
    // second remove adds nothing.
    EXPECT_EQ(strip.calls, (Calls{"presence id 0", "remove id"}));
    EXPECT_FALSE(button.isInstalled());
    EXPECT_EQ(std::string(TouchBarButton::identifier), "ad.korvel.veska.mac.dictate");
}

TEST(TouchBarButtonTest, UpdatesSetTheColoursEveryTimeAndTheLabelOnlyWhenItChanges) {
    FakeTouchStrip strip;
    TouchBarButton button(strip);
    strip.calls.clear();
    button.update(MicLook::recording, "Stop dictation");
    button.update(MicLook::recording, "Stop dictation");
    button.update(MicLook::finishing, "Start dictation");
    button.update(MicLook::idle, "Start dictation");
    // Four updates give four colour calls but two label calls. The first label differs from the
    // constructor's "Start dictation", the second update repeats it, the third changes it back and
    // the fourth repeats that.
    EXPECT_EQ(strip.calls, (Calls{"colors vermilion/ground", "label Stop dictation", "colors vermilion/ground",
                                  "colors sand/ink", "label Start dictation", "colors default/default"}));
}

TEST(TouchBarButtonTest, TapsRunTheCallbackWhenThereIsOne) {
    FakeTouchStrip strip;
    TouchBarButton button(strip);
    // A tap before a callback is set must pass without effect; the count of 1 below comes from the
    // second tap.
    button.tapped();
    int taps = 0;
    button.onTap = [&] { ++taps; };
    button.tapped();
    EXPECT_EQ(taps, 1);
}

TEST(TouchBarButtonTest, WithoutTheSystemsTouchStripNothingIsOfferedAndNothingHappens) {
    for (const bool fake : {true, false}) {
        FakeTouchStrip strip;
        strip.isAvailable = false;
        UnavailableTouchStrip noStrip("no touch strip");
        // The cast gives both branches the base type; the two classes would otherwise have no
        // common type for the conditional.
        TouchStripHost& host = fake ? static_cast<TouchStripHost&>(strip) : noStrip;
        TouchBarButton button(host);
        strip.calls.clear();
        EXPECT_FALSE(button.isAvailable());
        EXPECT_FALSE(button.install());
        button.reassert();
        button.remove();
        EXPECT_FALSE(button.isInstalled());
        EXPECT_EQ(strip.calls, Calls{});
        // The label still reads back as written, so updates stay cheap.
        button.update(MicLook::recording, "Stop dictation");
        EXPECT_EQ(host.accessibilityLabel(), "Stop dictation");
    }
}

}  // namespace touch_bar_button_test
}  // namespace veska
