// Every transport hands its event loop to the reaper when it is dropped; a test process that exits before the
// reaper has joined those threads would end them with their per-thread OpenSSL state still allocated, which
// the leak checker reports. Waiting for the reaper once all tests ran keeps the exit clean.
#include <gtest/gtest.h>

#include "VeskaNet/Io/LoopReaper.h"

namespace {

class DrainLoopsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { veska::LoopReaper::drain(); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new DrainLoopsEnvironment);

}  // namespace
