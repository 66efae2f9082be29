// The Qt transport against the contract both WebSocket transports keep.
#include "QtSupport/QtTransportHarness.h"
#include "TestSupport/WebSocketTransportContract.h"

namespace veska::testkit::contract {

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, WebSocketTransportContract, ::testing::Types<QtTransportHarness>, HarnessNames);

}  // namespace veska::testkit::contract
