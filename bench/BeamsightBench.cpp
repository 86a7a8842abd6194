// Per-cook work of Beamsight without the socket, at 4 streams of 800 samples
// (48000 samples per second, a scene marker every 800 samples, so every cook
// cuts one 800-sample frame per stream):
//   measured: building each stream's frame from its channel data, ring-buffer
//   append, marker search and frame cut, colour delay (0.11 ms) and
//   conversion, then packing, CRC and scrambling for all six senders (the
//   five protocols, Depence in both modes), a fresh key source per sender and
//   frame included;
//   not measured: the host's channel handling and the sendto calls.
// The baseline copies the same sample bytes with memcpy, in the same run.
#include "CaptureSender.h"
#include "CombinedVisualizationSender.h"
#include "DepenceSender.h"
#include "LaserFrame.h"
#include "LaserFrameRingBuffer.h"
#include "LightConverseSender.h"
#include "WQPreviewSender.h"
#include "WYSIWYGSender.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kStreams = 4;
constexpr size_t kSamples = 800;
constexpr size_t kChannels = 5;
constexpr uint64_t kRate = 48000;
constexpr double kColorDelayMs = 0.11;

// One cook's input: per stream, five channels of 800 samples, a scene marker first.
std::vector<std::vector<float>> makeInput() {
    std::vector<std::vector<float>> channels(kStreams * kChannels, std::vector<float>(kSamples));
    for (size_t s = 0; s < kStreams; ++s)
        for (size_t i = 0; i < kSamples; ++i) {
            float t = float(i) / kSamples * 6.2831853f;
            bool marker = i == 0;
            channels[s * kChannels + 0][i] = std::sin(t + float(s));
            channels[s * kChannels + 1][i] = std::cos(t * 2);
            channels[s * kChannels + 2][i] = marker ? -1.0f : 0.8f;
            channels[s * kChannels + 3][i] = marker ? -1.0f : 0.5f * (1 + std::sin(t * 3));
            channels[s * kChannels + 4][i] = marker ? -1.0f : (i % 50 < 5 ? 0.0f : 0.3f);
        }
    return channels;
}

void BM_CookWithoutSocket(benchmark::State& state) {
    const auto input = makeInput();
    std::vector<LaserFrameRingBuffer> buffers(kStreams);
    for (auto& b : buffers)
        b.setCapacity(kRate, ChannelFormat::XY_RGB);
    CaptureSender capture("TouchDesigner");
    DepenceSender depence("TouchDesigner", false), vistrel("TouchDesigner", true);
    WQPreviewSender preview("TouchDesigner");
    LightConverseSender lightConverse("TouchDesigner");
    WYSIWYGSender wysiwyg("TouchDesigner");
    std::vector<VisualizationPoint> points;
    const uint64_t window = kRate / 10;
    size_t bytes = 0, frames = 0;

    for (auto _ : state) {
        for (size_t s = 0; s < kStreams; ++s) {
            LaserFrame incoming(ChannelFormat::XY_RGB, kRate);
            for (size_t c = 0; c < kChannels; ++c) {
                const auto& src = input[s * kChannels + c];
                incoming.samples[c].assign(src.begin(), src.end());
            }
            buffers[s].append(incoming);
            LaserFrame recent = buffers[s].get(buffers[s].getMarkerLastSeen() + window);
            int64_t start = -1, end = -1;
            if (!recent.findSceneMarkers(start, end)) continue; // the first cook
            LaserFrame outgoing(ChannelFormat::XY_RGB, kRate);
            recent.extractFrame(start, end, outgoing);
            CombinedVisualizationSender::convertFrame(outgoing, kColorDelayMs, points);
            const uint8_t rate = uint8_t(kRate / 1000), stream = uint8_t(s);
            DatagramKeys k1 = DatagramKeys::fromSystem(), k2 = DatagramKeys::fromSystem(),
                         k3 = DatagramKeys::fromSystem(), k4 = DatagramKeys::fromSystem(),
                         k5 = DatagramKeys::fromSystem(), k6 = DatagramKeys::fromSystem();
            auto d1 = capture.pack(points, rate, stream, k1);
            auto d2 = depence.pack(points, rate, stream, k2);
            auto d3 = vistrel.pack(points, rate, stream, k3);
            auto d4 = preview.pack(points, rate, stream, k4);
            auto d5 = lightConverse.pack(points, rate, stream, k5);
            auto d6 = wysiwyg.pack(points, rate, stream, k6);
            for (const auto* ds : {&d1, &d2, &d3, &d4, &d5, &d6})
                for (const Datagram& d : *ds)
                    bytes += d.bytes.size();
            benchmark::DoNotOptimize(d1.data());
            benchmark::DoNotOptimize(d6.data());
            ++frames;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kStreams * kSamples));
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["datagram_bytes"] =
        benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CookWithoutSocket);

void BM_MemcpySampleBytes(benchmark::State& state) {
    const auto input = makeInput();
    std::vector<std::vector<float>> out(input.size(), std::vector<float>(kSamples));
    for (auto _ : state) {
        for (size_t c = 0; c < input.size(); ++c)
            std::memcpy(out[c].data(), input[c].data(), kSamples * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kStreams * kSamples));
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(kStreams * kChannels * kSamples * sizeof(float)));
}
BENCHMARK(BM_MemcpySampleBytes);

} // namespace

BENCHMARK_MAIN();
