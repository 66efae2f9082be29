// The Qt transport against WebSocket servers written by others, in the contract both transports keep.
#include "QtSupport/QtTransportHarness.h"
#include "TestSupport/WebSocketInteropContract.h"

namespace veska::testkit::contract {

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, WebSocketInteropContract, ::testing::Types<QtTransportHarness>, HarnessNames);

}  // namespace veska::testkit::contract
