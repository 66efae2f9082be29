// The network transport against the contract both WebSocket transports keep.
#include "TestSupport/NetTransportHarness.h"
#include "TestSupport/WebSocketTransportContract.h"

namespace veska::testkit::contract {

INSTANTIATE_TYPED_TEST_SUITE_P(Net, WebSocketTransportContract, ::testing::Types<NetTransportHarness>, HarnessNames);

}  // namespace veska::testkit::contract
