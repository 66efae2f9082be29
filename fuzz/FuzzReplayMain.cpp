// Runs a fuzz target's entry point over every file of its seed corpus, so ordinary test runs replay the seeds
// without libFuzzer. Fails when the corpus folder is missing or empty.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " CORPUS_FOLDER\n";
        return 2;
    }
    std::error_code error;
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], error)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
    }
    if (error || replayed == 0) {
        std::cerr << "no seeds replayed from " << argv[1] << (error ? ": " + error.message() : "") << "\n";
        return 1;
    }
    std::cout << "replayed " << replayed << " seeds from " << argv[1] << "\n";
    return 0;
}
