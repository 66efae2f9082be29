// Whole takes over the Qt transport, in the contract both transports keep: the controller runs on a worker
// thread, the sockets on the GUI thread.
#include "QtSupport/QtTransportHarness.h"
#include "TestSupport/TakeEndToEndContract.h"

namespace veska::testkit::contract {

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, TakeEndToEndContract, ::testing::Types<QtTransportHarness>, HarnessNames);

}  // namespace veska::testkit::contract
