/*
 * Runs the shared clipboard store contract against the in-memory store. The subject hands the
 * store to the contract and also plays the other applications: it copies into the same store and
 * reads formats and data back from its content. The reading methods go through one helper, so they
 * agree on which item is offered.
 */
#include "VeskaTesting/Contracts/ClipboardStoreContract.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskaTesting/MemoryClipboardStore.h"

namespace veska::testkit {
namespace {

// The memory store stands for the desktop clipboard itself: its content is what every other application sees.
class MemoryClipboardContractSubject final : public ClipboardStoreContractSubject {
public:
    ClipboardStore& store() override { return store_; }

    // The three formats go in as representations of a single item, not as three items, because
    // only the first item is offered when reading back.
    void anotherApplicationCopies(const std::string& text, const std::string& html, const Bytes& png) override {
        store_.userCopies({ClipboardItem{{MemoryClipboardStore::representation("text/plain", text),
                                          MemoryClipboardStore::representation("text/html", html),
                                          {"image/png", png}}}});
    }

    void settle() override {}

    std::vector<std::string> formatsElsewhere() override {
        std::vector<std::string> formats;
        for (const auto& representation : offered()) {
            formats.push_back(representation.type);
        }
        return formats;
    }

    // The format must match exactly, and the first match wins. A format that is present with no
    // data gives empty bytes, while an absent one gives no value.
    std::optional<Bytes> readElsewhere(const std::string& format) override {
        for (const auto& representation : offered()) {
            if (representation.type == format) {
                return representation.data;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> textElsewhere() override {
        for (const auto& representation : offered()) {
            // Searching backwards from position 0 is a prefix test. "text/plain;charset=utf-8" is
            // accepted, while "text/plainer" is not, because the semicolon is part of the prefix.
            if (representation.type == "text/plain" || representation.type.rfind("text/plain;", 0) == 0) {
                return std::string(representation.data.begin(), representation.data.end());
            }
        }
        return std::nullopt;
    }

private:
    // A clipboard offers one item to other applications.
    std::vector<ClipboardItem::Representation> offered() const {
        // The check for empty content comes first because front() on an empty container is
        // undefined. The list is returned by value, so callers loop over their own copy.
        return store_.content().empty() ? std::vector<ClipboardItem::Representation>{}
                                        : store_.content().front().representations;
    }

    MemoryClipboardStore store_{7};
};

INSTANTIATE_TEST_SUITE_P(Fake, ClipboardStoreContract,
                         ::testing::Values(ClipboardStoreContractForm{
                             "Memory", [] { return std::make_unique<MemoryClipboardContractSubject>(); }}),
                         clipboardStoreContractName);

}  // namespace
}  // namespace veska::testkit
