// WAV files named by the test-run environment: any bytes must give either the first data chunk's samples, no
// more than the bytes hold, or the one refusal, without reading outside the bytes.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "VeskaCore/Audio/WavAudioSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = veska::WavAudioSource::dataChunkSamples(std::span<const std::uint8_t>(data, size));
    if (parsed.ok()) {
        fuzzing::check(size >= 20 && parsed.value().size() <= (size - 20) / 2);
    } else {
        fuzzing::check(parsed.error() == "no WAV data chunk");
    }
    return 0;
}
