// A C++ host of the recording layer that reads every packet of a recording
// once, front to back, as the Python package's packet loop does, so that the
// two can be timed against each other (scripts/bench-layer.sh):
//
//   zrsp_layer_host FILE
//
// Prints one JSON object: packets, their bytes, and the seconds the loop
// took from opening the file to its last packet (the process's start and
// exit left out, as the Python side leaves out the interpreter's).
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "zrsp/recording.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zrsp_layer_host FILE\n");
        return 2;
    }
    namespace rec = zrsp::recording;
    try {
        const auto start = std::chrono::steady_clock::now();
        auto recording = rec::Recording::Open(argv[1]);
        uint64_t packets = 0, bytes = 0;
        rec::Packet p;
        while (recording->NextPacket(&p)) {
            ++packets;
            bytes += p.size;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("{\"packets\": %" PRIu64 ", \"bytes\": %" PRIu64 ", \"seconds\": %.6f}\n",
                    packets, bytes, seconds);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zrsp_layer_host: %s\n", e.what());
        return 1;
    }
}
