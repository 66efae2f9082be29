// The network transport against WebSocket servers written by others, in the contract both transports keep.
#include "TestSupport/NetTransportHarness.h"
#include "TestSupport/WebSocketInteropContract.h"

namespace veska::testkit::contract {

INSTANTIATE_TYPED_TEST_SUITE_P(Net, WebSocketInteropContract, ::testing::Types<NetTransportHarness>, HarnessNames);

}  // namespace veska::testkit::contract
