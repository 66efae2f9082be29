/*
 * Pins down the value semantics of the close error and of the transport message, plus the text the
 * error gives through what(). Each inequality case changes one property of a base value, so a
 * comparison that skips that property fails on a case of its own. Absent and empty are treated as
 * different values throughout.
 */
#include "VeskaCore/Transport/TransportCloseError.h"

#include <gtest/gtest.h>

#include <string>

#include "VeskaCore/Transport/TransportMessage.h"

namespace veska {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TransportCloseErrorTest, EqualOnlyWhenAllFourFieldsAreEqual) {
    // The base holds a body that is present but empty, which is what lets the second row tell it
    // from a missing one.
    const TransportCloseError base(1008, "client_outdated", 426, Bytes{});
    struct Case {
        const char* name;
        TransportCloseError other;
        bool equal;
    };
    const Case cases[] = {
        {"same", TransportCloseError(1008, "client_outdated", 426, Bytes{}), true},
        {"body absent instead of empty", TransportCloseError(1008, "client_outdated", 426), false},
        {"body differs", TransportCloseError(1008, "client_outdated", 426, Bytes{0x7b}), false},
        {"status differs", TransportCloseError(1008, "client_outdated", 403, Bytes{}), false},
        {"reason absent", TransportCloseError(1008, std::nullopt, 426, Bytes{}), false},
        {"code differs", TransportCloseError(1006, "client_outdated", 426, Bytes{}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base == c.other, c.equal);
    }
    // An empty reason (a close frame with only a code) is not an absent one (a frame without payload).
    EXPECT_NE(TransportCloseError(1001, ""), TransportCloseError(1001, std::nullopt));
}

TEST(TransportCloseErrorTest, DescriptionNamesCodeAndReason) {
    EXPECT_STREQ(TransportCloseError(1006, "Connection closed").what(), "WebSocket closed (1006): Connection closed");
    EXPECT_STREQ(TransportCloseError(1000, std::nullopt).what(), "WebSocket closed (1000)");
    // Binding the temporary to a const reference keeps it alive to the end of the test. Reading
    // what() through std::exception shows that handlers catching the base type get the same text.
    const std::exception& asBase = TransportCloseError(1011, "internal");
    EXPECT_STREQ(asBase.what(), "WebSocket closed (1011): internal");
}

TEST(TransportMessageTest, EqualByKindAndPayload) {
    EXPECT_EQ(TransportMessage::text("a"), TransportMessage::text("a"));
    EXPECT_NE(TransportMessage::text("a"), TransportMessage::text("b"));
    // Both payloads are empty here, so the kind alone must make them unequal.
    EXPECT_NE(TransportMessage::text(""), TransportMessage::binary({}));
    EXPECT_NE(TransportMessage::text("a"), TransportMessage::binary({'a'}));
    EXPECT_EQ(TransportMessage::binary({1, 2}), TransportMessage::binary({1, 2}));
    // A trailing zero byte counts: the length is part of the payload.
    EXPECT_NE(TransportMessage::binary({1, 2}), TransportMessage::binary({1, 2, 0}));
    EXPECT_TRUE(TransportMessage::binary({}).isBinary());
    EXPECT_EQ(TransportMessage::text("x").kind(), TransportMessage::Kind::text);
}

}  // namespace
}  // namespace veska
