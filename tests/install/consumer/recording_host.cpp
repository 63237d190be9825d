// A C++ tool on the installed recording layer: reads a recording given on
// the command line after scanning it, and checks that its packets agree with
// what the scan told of its streams and segments.
#include <zrsp/recording.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    namespace rec = zrsp::recording;
    try {
        auto recording = rec::Recording::Open(argv[1]);
        recording->Scan();
        std::vector<uint64_t> perSegment(recording->segments().size());
        uint64_t keys = 0, packets = 0;
        rec::Packet p;
        while (recording->NextPacket(&p)) {
            if (p.stream < 0 || static_cast<size_t>(p.stream) >= recording->streams().size())
                return 1;
            if (p.segment < 0 || static_cast<size_t>(p.segment) >= perSegment.size()) return 1;
            ++perSegment[static_cast<size_t>(p.segment)];
            keys += p.key();
            ++packets;
        }
        for (const rec::Segment& s : recording->segments())
            if (perSegment[static_cast<size_t>(s.index)] != s.videoFrames + s.audioFrames) {
                std::fprintf(
                    stderr, "segment %d: %llu packets, told %llu\n", s.index,
                    static_cast<unsigned long long>(perSegment[static_cast<size_t>(s.index)]),
                    static_cast<unsigned long long>(s.videoFrames + s.audioFrames));
                return 1;
            }
        std::printf("%s: %s, %zu streams, %llu packets, %llu key\n", argv[1],
                    rec::FormatKey(recording->format()), recording->streams().size(),
                    static_cast<unsigned long long>(packets),
                    static_cast<unsigned long long>(keys));
        return packets > 0 && keys > 0 ? 0 : 1;
    } catch (const rec::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
