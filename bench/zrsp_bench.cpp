// The benchmark suite: each format at four chunk sizes with every frame
// taken, beside memcpy and memchr over the same bytes in the same chunks (and
// ffmpeg's MPEG-4 parser where it was found), the bare header walk that bounds
// formats 3, 4 and 6, small-frame rates, allocations in steady operation and
// one handle per thread. Ends with a summary of the ratios; see
// docs/benchmarks.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ZrStreamParser.h"
#include "allocation_counter.h"
#include "bench_streams.h"
#include "core/limits.h"
#include "core/start_code_scan.h"
#include "header_chase.h"
#include "host_loop.h"
#include "results_table.h"
#if defined(ZRSP_BENCH_HAVE_FFMPEG)
#include "ffmpeg_mpeg4_parser.h"
#endif

using namespace zrsp_bench;

namespace {

const std::pair<const char*, size_t> kChunks[] = {
    {"4KiB", 4096}, {"64KiB", 65536}, {"512KiB", 512u << 10}, {"1MiB", 1u << 20}};

// The thread benchmarks run over the first bytes of a stream only, which stay
// in the shared cache: they measure the handles' independence rather than
// how many threads the memory bus feeds.
constexpr size_t kThreadPass = 4u << 20;
// What the cached scan rows search: less than the smallest L2 cache measured.
constexpr size_t kCachedScan = 256u << 10;

void Parse(benchmark::State& state, const char* name, size_t chunk) {
    const BenchStream* s = &Stream(name);
    void* handle = ZRSP_Init(0, 0);
    if (!handle) {
        state.SkipWithError("no handle");
        return;
    }
    const PassResult warm = FeedPass(handle, s->bytes, chunk);
    // Chunks too large for the work buffer are dropped whole, by design: such
    // a run would time the dropping, not the parsing.
    const PassResult reference = FeedPass(handle, s->bytes, 4096);
    if (warm.frames == 0 || warm.frames < reference.frames - reference.frames / 100) {
        state.SkipWithError(warm.frames || chunk > zrsp::kSharedBufferSize
                                ? "frames lost: chunks larger than the free work buffer are dropped"
                                : "no frames: the stream was not understood");
        ZRSP_Free(handle);
        return;
    }
    uint64_t frames = 0;
    for (auto _ : state) {
        const PassResult r = FeedPass(handle, s->bytes, chunk);
        frames += r.frames;
        benchmark::DoNotOptimize(r.payloadBytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->bytes.size()));
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["frames_per_pass"] = static_cast<double>(warm.frames);
    ZRSP_Free(handle);
}

// What a host that only copied its chunks would pay.
void Memcpy(benchmark::State& state, const char* name, size_t chunk) {
    const BenchStream* s = &Stream(name);
    std::vector<uint8_t> to(chunk);
    for (auto _ : state) {
        for (size_t offset = 0; offset < s->bytes.size(); offset += chunk) {
            const size_t n = std::min(chunk, s->bytes.size() - offset);
            std::memcpy(to.data(), s->bytes.data() + offset, n);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->bytes.size()));
}

// Every 0x01 byte found, the byte a start-code scan keys on.
void Memchr(benchmark::State& state, const char* name, size_t chunk) {
    const BenchStream* s = &Stream(name);
    for (auto _ : state) {
        uint64_t hits = 0;
        for (size_t offset = 0; offset < s->bytes.size(); offset += chunk) {
            const uint8_t* p = s->bytes.data() + offset;
            const uint8_t* end = p + std::min(chunk, s->bytes.size() - offset);
            while (p < end) {
                const void* hit = std::memchr(p, 0x01, static_cast<size_t>(end - p));
                if (!hit) break;
                ++hits;
                p = static_cast<const uint8_t*>(hit) + 1;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->bytes.size()));
}

// What memory leaves to formats 3, 4 and 6: headers read and lengths
// followed, nothing else (see header_chase.h), one walk after another or in
// parts of each 64 KiB chunk at once. The stream is flushed from the caches
// before each pass, since the header lines alone would stay cached.
void Chase(benchmark::State& state, const char* name, size_t readAhead, size_t parts) {
    const BenchStream* s = &Stream(name);
    auto walk = [&] {
        return parts ? ChaseHeaderParts(s->bytes.data(), s->bytes.size(), 65536, parts)
                     : ChaseHeaders(s->bytes.data(), s->bytes.size(), readAhead, zrsp::kLargeFrame);
    };
    const uint64_t frames = walk();
    // A walk that stopped early would look fast: it must step over the frames
    // the library hands out (the parts of a chunk may miss or add a few).
    void* handle = ZRSP_Init(0, 0);
    const uint64_t expected = handle ? FeedPass(handle, s->bytes, 65536).frames : 0;
    ZRSP_Free(handle);
    const uint64_t slack = parts ? expected / 50 : 0;
    if (expected == 0 || frames + slack < expected || frames > expected + slack) {
        state.SkipWithError("the walk does not step over the frames the library hands out");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        EvictFromCaches(s->bytes.data(), s->bytes.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(walk());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->bytes.size()));
    state.counters["frames_per_pass"] = static_cast<double>(frames);
}

// The candidate search alone: every picture and audio code of the
// elementary stream, chunk by chunk, by each method; over the whole stream
// (from main memory) or over its first `length` bytes (from the cache, where
// the method's own speed shows).
void Scan(benchmark::State& state, zrsp::ScanMethod method, size_t length) {
    zrsp::StartCodeSet set;
    set.Add(0x1B6);
    set.Add(0x1F0);
    const Bytes& es = ElementaryStream();
    const size_t size = std::min(length, es.size());
    for (auto _ : state) {
        uint64_t found = 0;
        for (size_t offset = 0; offset < size; offset += 65536) {
            const uint8_t* p = es.data() + offset;
            const uint8_t* end = p + std::min<size_t>(65536, size - offset);
            while ((p = zrsp::FindCode(p, end, set, method)) != end) {
                ++found;
                ++p;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

#if defined(ZRSP_BENCH_HAVE_FFMPEG)
void Ffmpeg(benchmark::State& state, size_t chunk) {
    uint64_t frames = 0;
    for (auto _ : state) frames += FfmpegPass(ElementaryStream(), chunk);
    if (frames == 0) state.SkipWithError("ffmpeg's parser could not be set up");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ElementaryStream().size()));
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
#endif

// Allocations of whole passes after two warm-up passes, per frame handed out.
void Allocations(benchmark::State& state, const char* name) {
    const BenchStream* s = &Stream(name);
    void* handle = ZRSP_Init(0, 0);
    FeedPass(handle, s->bytes, 65536);
    FeedPass(handle, s->bytes, 65536);
    uint64_t frames = 0;
    const uint64_t before = AllocationCount();
    for (auto _ : state) frames += FeedPass(handle, s->bytes, 65536).frames;
    const uint64_t allocations = AllocationCount() - before;
    ZRSP_Free(handle);
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(allocations) / static_cast<double>(frames) : -1;
    if (allocations) state.SkipWithError("allocations in steady operation");
}

// One handle per thread over the same (read-only) stream.
void Threads(benchmark::State& state, const char* name) {
    const BenchStream* s = &Stream(name);
    const size_t length = std::min(kThreadPass, s->bytes.size());
    void* handle = ZRSP_Init(0, 0);
    FeedPass(handle, s->bytes.data(), length, 65536);
    for (auto _ : state)
        benchmark::DoNotOptimize(FeedPass(handle, s->bytes.data(), length, 65536).frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
    ZRSP_Free(handle);
}

std::vector<int> ThreadCounts() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<int> counts;
    for (int n = 1; n < cores; n *= 2) counts.push_back(n);
    counts.push_back(cores > 0 ? cores : 1);
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    for (const char* format : {"f1", "f3", "f4", "f5", "f6", "f3-d1", "f4-d1"}) {
        for (const auto& chunk : kChunks) {
            const std::string key = std::string(format) + "/" + chunk.first;
            benchmark::RegisterBenchmark(("parse/" + key).c_str(), Parse, format, chunk.second);
            benchmark::RegisterBenchmark(("memcpy/" + key).c_str(), Memcpy, format, chunk.second);
            benchmark::RegisterBenchmark(("memchr/" + key).c_str(), Memchr, format, chunk.second);
        }
    }
    for (const char* format : {"f3", "f4", "f6", "f3-d1", "f4-d1"}) {
        const std::string f = format;
        benchmark::RegisterBenchmark(("chase/" + f).c_str(), Chase, format, 0, 0);
        benchmark::RegisterBenchmark(("chase-ahead/" + f).c_str(), Chase, format,
                                     static_cast<size_t>(zrsp::kReadAhead), 0);
        for (size_t parts : {4, 8})
            benchmark::RegisterBenchmark(("chase-parts" + std::to_string(parts) + "/" + f).c_str(),
                                         Chase, format, 0, parts);
    }
#if defined(ZRSP_BENCH_HAVE_FFMPEG)
    for (const auto& chunk : kChunks)
        benchmark::RegisterBenchmark((std::string("ffmpeg/") + chunk.first).c_str(), Ffmpeg,
                                     chunk.second);
#endif
    const std::pair<const char*, zrsp::ScanMethod> methods[] = {
        {"bytewise", zrsp::ScanMethod::kBytewise}, {"memchr", zrsp::ScanMethod::kMemchr},
        {"word4", zrsp::ScanMethod::kWord4},       {"word8", zrsp::ScanMethod::kWord8},
        {"sse2", zrsp::ScanMethod::kSse2},         {"avx2", zrsp::ScanMethod::kAvx2}};
    for (const auto& m : methods) {
        if (!zrsp::ScanMethodAvailable(m.second)) continue;
        benchmark::RegisterBenchmark((std::string("scan/") + m.first).c_str(), Scan, m.second,
                                     SIZE_MAX);
        benchmark::RegisterBenchmark((std::string("scan-cached/") + m.first).c_str(), Scan,
                                     m.second, kCachedScan);
    }
    benchmark::RegisterBenchmark("frames/f4-small/64KiB", Parse, "f4-small", 65536);
    for (const char* format : {"f1", "f3", "f4", "f5", "f6", "f3-d1", "f4-d1"})
        benchmark::RegisterBenchmark((std::string("allocations/") + format).c_str(), Allocations,
                                     format)
            ->Iterations(3);
    const std::vector<int> threadCounts = ThreadCounts();
    for (const char* format : {"f1", "f4", "f5"})
        for (int n : threadCounts)
            benchmark::RegisterBenchmark(
                (std::string("threads/") + format + "/" + std::to_string(n)).c_str(), Threads,
                format)
                ->Threads(n)
                ->UseRealTime();

    ResultsTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    // Streams are built when first used: only those of the benchmarks run.
    std::map<std::string, size_t> sizes;
    for (const std::string& name : StreamNames())
        if (StreamBuilt(name)) sizes[name] = Stream(name).bytes.size();
    table.PrintSummary(sizes, ElementaryStream().size(), threadCounts);
    benchmark::Shutdown();
    return 0;
}
