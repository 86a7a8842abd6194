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
//
// The worst case: one frame of 59944 points (as many as any sender carries)
// through all six senders, once packed into a reused buffer as sendFrame
// does (key sources included), beside a memcpy of the datagram bytes they
// produce; and once with the sends themselves, which needs a private
// network namespace (run the benchmark through tools/netns-run).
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
#include <cstdlib>
#include <cstring>
#include <memory>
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
    VisualizationSender* const senders[] = {&capture, &depence,       &vistrel,
                                            &preview, &lightConverse, &wysiwyg};
    std::vector<VisualizationPoint> points;
    std::vector<uint8_t> buffer;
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
            const uint64_t wanted = buffers[s].getMarkerLastSeen() + window;
            int64_t start = -1, end = -1;
            if (!buffers[s].findSceneMarkers(wanted, start, end)) continue; // the first cook
            LaserFrame outgoing(ChannelFormat::XY_RGB, kRate);
            buffers[s].extractFrame(wanted, start, end, outgoing);
            CombinedVisualizationSender::convertFrame(outgoing, kColorDelayMs, points);
            const uint8_t rate = uint8_t(kRate / 1000), stream = uint8_t(s);
            for (VisualizationSender* sender : senders) {
                DatagramKeys keys = DatagramKeys::fromSystem();
                sender->packEach(points, rate, stream, keys, buffer,
                                 [&](const std::vector<uint8_t>& d, uint32_t) {
                                     bytes += d.size();
                                     benchmark::DoNotOptimize(d.data());
                                 });
            }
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

constexpr size_t kWorstCasePoints = 59944; // 254 datagrams of 236 wysiwyg points

std::vector<VisualizationPoint> worstCasePoints() {
    std::vector<VisualizationPoint> points(kWorstCasePoints);
    for (size_t i = 0; i < points.size(); ++i) {
        float t = float(i) / float(points.size()) * 6.2831853f;
        points[i] = VisualizationPoint::fromFloat(std::sin(t * 7), std::cos(t * 5), 0.9f,
                                                  float(i % 256) / 255.0f, 0.2f);
    }
    return points;
}

struct SixSenders {
    CaptureSender capture{"TouchDesigner"};
    DepenceSender depence{"TouchDesigner", false}, vistrel{"TouchDesigner", true};
    WQPreviewSender preview{"TouchDesigner"};
    LightConverseSender lightConverse{"TouchDesigner"};
    WYSIWYGSender wysiwyg{"TouchDesigner"};
    VisualizationSender* all[6] = {&capture, &depence,       &vistrel,
                                   &preview, &lightConverse, &wysiwyg};
};

// Bytes of the datagrams one worst-case frame makes in all six senders.
size_t worstCaseDatagramBytes() {
    SixSenders six;
    const auto points = worstCasePoints();
    std::vector<uint8_t> buffer;
    size_t bytes = 0;
    for (VisualizationSender* sender : six.all) {
        DatagramKeys keys(1);
        sender->packEach(points, 48, 0, keys, buffer,
                         [&](const std::vector<uint8_t>& d, uint32_t) { bytes += d.size(); });
    }
    return bytes;
}

void BM_WorstCaseFrameWithoutSocket(benchmark::State& state) {
    SixSenders six;
    const auto points = worstCasePoints();
    std::vector<uint8_t> buffer;
    size_t datagrams = 0;
    for (auto _ : state) {
        for (VisualizationSender* sender : six.all) {
            DatagramKeys keys = DatagramKeys::fromSystem();
            sender->packEach(points, 48, 0, keys, buffer,
                             [&](const std::vector<uint8_t>& d, uint32_t) {
                                 benchmark::DoNotOptimize(d.data());
                                 ++datagrams;
                             });
        }
    }
    state.counters["datagrams_per_frame"] = double(datagrams) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(worstCaseDatagramBytes()));
}
BENCHMARK(BM_WorstCaseFrameWithoutSocket)->Unit(benchmark::kMicrosecond);

void BM_MemcpyWorstCaseDatagramBytes(benchmark::State& state) {
    const size_t bytes = worstCaseDatagramBytes();
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyWorstCaseDatagramBytes)->Unit(benchmark::kMicrosecond);

// The sends go to loopback and to multicast groups that only a private
// namespace keeps on this machine: without one the row is skipped.
void BM_WorstCaseFrameWithSends(benchmark::State& state) {
    if (std::getenv("LT_IN_PRIVATE_NETNS") == nullptr) {
        state.SkipWithError("needs a private network namespace: run through tools/netns-run");
        return;
    }
    SixSenders six;
    const auto points = worstCasePoints();
    for (auto _ : state)
        for (VisualizationSender* sender : six.all)
            sender->sendFrame(points, 48, 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(worstCaseDatagramBytes()));
}
BENCHMARK(BM_WorstCaseFrameWithSends)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
