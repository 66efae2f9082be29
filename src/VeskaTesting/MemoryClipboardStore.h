#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaInput/Platform/ClipboardStore.h"

namespace veska::testkit {

// A clipboard in memory. Every write, ours or the simulated user's, bumps the change count as a system
// clipboard does. Formats can be marked unreadable: snapshots leave them out and count them. Counts the calls
// so tests can tell a reused snapshot from a new one. Single-threaded, like the stores it stands in for.
class MemoryClipboardStore final : public ClipboardStore {
public:
    // The plain-text format of transient writes, followed by the two empty marker formats.
    static constexpr std::string_view textType = "text/plain;charset=utf-8";
    static constexpr std::string_view transientMarker = "org.nspasteboard.TransientType";
    static constexpr std::string_view concealedMarker = "org.nspasteboard.ConcealedType";

    explicit MemoryClipboardStore(std::int64_t initialChangeCount = 0) : changeCount_(initialChangeCount) {}

    std::int64_t changeCount() const override { return changeCount_; }
    ClipboardSnapshot snapshot() override;
    void writeTransient(std::string_view text) override;
    void restore(const std::vector<ClipboardItem>& items) override;
    // Hands out primary() once; none afterwards, or when `offersPrimary` is false (a desktop without one).
    std::unique_ptr<ClipboardStore> primarySelection() override;

    // Another application copies: the content is replaced and the change count moves on. `unreadableFormats`
    // more formats are offered that no snapshot can read.
    void userCopies(std::vector<ClipboardItem> items, std::size_t unreadableFormats = 0);

    const std::vector<ClipboardItem>& content() const { return content_; }
    int snapshotCount() const { return snapshots_; }
    int restoreCount() const { return restores_; }

    static ClipboardItem::Representation representation(std::string_view type, std::string_view bytes);

    bool offersPrimary = true;
    // The primary selection beside this clipboard, made on first use; it stays reachable here after it was handed
    // out (as long as its new owner keeps it).
    MemoryClipboardStore& primary();

private:
    std::unique_ptr<MemoryClipboardStore> primaryToHandOut_;
    MemoryClipboardStore* primary_ = nullptr;
    std::vector<ClipboardItem> content_;
    std::size_t unreadable_ = 0;
    std::int64_t changeCount_;
    int snapshots_ = 0;
    int restores_ = 0;
};

}  // namespace veska::testkit
