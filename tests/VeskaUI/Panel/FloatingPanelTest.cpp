#include "VeskaUI/Panel/FloatingPanel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "TestSupport/GuiTestSuite.h"

namespace veska {
namespace floating_panel_test {

// Records every input region the panel hands to the window system, with the window it was for.
class RecordingWindowSystem final : public PanelWindowSystem {
public:
    bool translucentWindows() override { return true; }
    void prepare(std::uint64_t) override {}
    void setInputRegion(std::uint64_t windowId, std::span<const PanelPixelRect> region) override {
        regions.emplace_back(windowId, std::vector<PanelPixelRect>(region.begin(), region.end()));
    }
    std::optional<PanelWindowFacts> inspect(std::uint64_t) override { return std::nullopt; }

    std::vector<std::pair<std::uint64_t, std::vector<PanelPixelRect>>> regions;
};

class FloatingPanelTest : public testkit::GuiTestSuite {
protected:
    RecordingWindowSystem windowSystem_;
};

// The region reaches the window system once per window and region: a relayout that keeps it (the bubble's text
// growing on one line, the microphone's timer ticking) must not cost the display server's round trips, while a
// changed region, or the same one on a window made anew, must still arrive.
TEST_F(FloatingPanelTest, AnInputRegionIsSentOncePerWindowUntilItChanges) {
    FloatingPanel panel(windowSystem_, engine().get());
    const std::array<PanelPixelRect, 2> disc{PanelPixelRect{12, 12, 56, 28}, PanelPixelRect{14, 40, 52, 28}};
    const std::array<PanelPixelRect, 1> bar{PanelPixelRect{12, 12, 56, 56}};

    panel.setInputRegion(disc);
    panel.setInputRegion(disc);
    ASSERT_EQ(windowSystem_.regions.size(), 1U);
    const std::uint64_t first = windowSystem_.regions[0].first;
    EXPECT_EQ(first, static_cast<std::uint64_t>(panel.winId()));
    EXPECT_EQ(windowSystem_.regions[0].second, std::vector<PanelPixelRect>(disc.begin(), disc.end()));

    // A region that only shares its first rectangle is a change, and so is one with fewer rectangles.
    const std::array<PanelPixelRect, 1> discStart{disc[0]};
    panel.setInputRegion(discStart);
    panel.setInputRegion(bar);
    panel.setInputRegion(bar);
    ASSERT_EQ(windowSystem_.regions.size(), 3U);
    EXPECT_EQ(windowSystem_.regions[1].second, std::vector<PanelPixelRect>(discStart.begin(), discStart.end()));
    EXPECT_EQ(windowSystem_.regions[2].second, std::vector<PanelPixelRect>(bar.begin(), bar.end()));

    // The same area through setInteractiveArea (logical points; the offscreen ratio is 1) is the same region.
    panel.setInteractiveArea(QRectF(12, 12, 56, 56));
    EXPECT_EQ(windowSystem_.regions.size(), 3U);

    // A window destroyed and made again has no region of its own, whatever id it gets.
    panel.destroy();
    panel.setInputRegion(bar);
    ASSERT_EQ(windowSystem_.regions.size(), 4U);
    EXPECT_EQ(windowSystem_.regions[3].first, static_cast<std::uint64_t>(panel.winId()));
    EXPECT_EQ(windowSystem_.regions[3].second, std::vector<PanelPixelRect>(bar.begin(), bar.end()));
}

}  // namespace floating_panel_test
}  // namespace veska
