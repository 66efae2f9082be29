// The gesture machine runs inside the keyboard listener's callback for every key event, so its cost per event
// bounds the delay it adds to the user's typing. Measured on a realistic mix: typing with no chord, and the
// hold, hands-free and cancel gestures.
#include <benchmark/benchmark.h>

#include <vector>

#include "VeskaInput/Hotkey/HotkeyMachine.h"
#include "VeskaInput/Hotkey/KeyCodeTable.h"

namespace {

using namespace veska;

std::vector<HotkeyEvent> gestureMix() {
    const HotkeyModifiers chord = HotkeyModifiers::control | HotkeyModifiers::option;
    std::vector<HotkeyEvent> events;
    for (std::uint16_t key = 0; key < 30; ++key) {  // typing
        events.push_back(HotkeyEvent::keyDown(HotkeyCode{key}));
        events.push_back(HotkeyEvent::keyUp(HotkeyCode{key}));
    }
    events.push_back(HotkeyEvent::flagsChanged(chord));  // push-to-talk
    events.push_back(HotkeyEvent::flagsChanged({}));
    events.push_back(HotkeyEvent::flagsChanged(chord));  // hands-free, then stop
    events.push_back(HotkeyEvent::keyDown(HotkeyCode::space));
    events.push_back(HotkeyEvent::keyUp(HotkeyCode::space));
    events.push_back(HotkeyEvent::flagsChanged({}));
    events.push_back(HotkeyEvent::flagsChanged(chord));
    events.push_back(HotkeyEvent::flagsChanged({}));
    events.push_back(HotkeyEvent::flagsChanged(chord));  // cancel by typing
    events.push_back(HotkeyEvent::keyDown(HotkeyCode{123}));
    events.push_back(HotkeyEvent::keyUp(HotkeyCode{123}));
    events.push_back(HotkeyEvent::flagsChanged({}));
    return events;
}

void BM_HotkeyMachineHandle(benchmark::State& state) {
    const std::vector<HotkeyEvent> events = gestureMix();
    HotkeyMachine machine(HotkeyMode::ctrlOpt, false, false);
    for (auto _ : state) {
        for (const HotkeyEvent& event : events) {
            benchmark::DoNotOptimize(machine.handle(event));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}
BENCHMARK(BM_HotkeyMachineHandle);

// The listener translates every X keycode before the machine sees it.
void BM_KeyCodeTableFromXKeycode(benchmark::State& state) {
    for (auto _ : state) {
        for (std::uint32_t x = 8; x < 256; ++x) {
            benchmark::DoNotOptimize(KeyCodeTable::fromXKeycode(x));
        }
    }
    state.SetItemsProcessed(state.iterations() * 248);
}
BENCHMARK(BM_KeyCodeTableFromXKeycode);

}  // namespace
