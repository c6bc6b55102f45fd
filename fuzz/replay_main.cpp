// Replays a fuzz target's seed corpus and deterministic mutations of it (bit flips, cuts,
// inserted bytes, overwritten lengths), so that an ordinary build exercises each parser over
// damaged input. A crash or sanitizer report fails the test; the target's answer does not.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Feeds the linked fuzz target from a folder of seed files without a fuzzing engine. main runs the
// empty input, then hands each regular file under the folder to Mutate, which tries it whole, cut
// short and randomly edited. The edits come from a small generator whose state starts from the
// seed's length alone, so the same file gets the same edits on each run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

void Run(const Bytes& b) { LLVMFuzzerTestOneInput(b.data(), b.size()); }

// Xorshift step, advancing the caller's state in place; a state of zero would stay zero.
uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void Mutate(const Bytes& seed, uint32_t rounds) {
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(seed.size());
    Run(seed);
    // The step grows with the seed: under 64 bytes each shorter length is tried, while 640 bytes
    // step by 11 and give 59 cuts.
    for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 64)
        Run(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut)));
    for (uint32_t r = 0; r < rounds && !seed.empty(); ++r) {
        Bytes b = seed;
        int edits = 1 + static_cast<int>(Next(state) % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = Next(state) % b.size();
            switch (Next(state) % 5) {
            case 0: b[at] ^= static_cast<uint8_t>(1u << (Next(state) % 8)); break;
            case 1: b[at] = static_cast<uint8_t>(Next(state)); break;
            case 2: b[at] = (Next(state) & 1) ? 0xFF : 0x00; break;
            case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(Next(state))); break;
            // The last byte is never erased, so the modulo by the size in the next edit cannot
            // divide by zero.
            case 4: if (b.size() > 1) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
            }
            if (b.empty()) break;
        }
        Run(b);
    }
}

} // namespace

int main(int argc, char** argv) {
    Run({});
    if (argc < 2 || !std::filesystem::is_directory(argv[1])) {
        std::printf("no seed corpus; ran the empty input only\n");
        return 0;
    }
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Mutate(seed, 2000);
        ++seeds;
    }
    std::printf("replayed %zu seeds with mutations\n", seeds);
    return 0;
}
