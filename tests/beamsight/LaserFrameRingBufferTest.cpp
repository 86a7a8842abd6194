/*
 * Checks a ring buffer of laser samples. It keeps the newest samples oldest first up to its
 * capacity and counts samples since the last accepted scene marker. It empties on a change of rate
 * or format, caps its real store whatever capacity is asked, and drops everything after a failed
 * allocation. Its in-place marker search and cut must agree with the same calls on a copied
 * window. Frames come from block(), whose x channel counts up from a chosen start, so each check
 * can name the surviving samples by value and compare them with range().
 */
#include "LaserFrameRingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

// XY_RGB frame whose x channel counts from `first`; listed indices are scene markers.
LaserFrame block(size_t count, float first = 0, std::vector<size_t> markers = {},
                 uint64_t rate = 48000) {
    // Only x and the three colour channels are written: colour is 0.5 for ordinary samples, and
    // channel 1 is left as resize sets it.
    LaserFrame f(ChannelFormat::XY_RGB, rate);
    f.resize(count);
    for (size_t i = 0; i < count; ++i) {
        f.samples[0][i] = first + static_cast<float>(i);
        f.samples[2][i] = f.samples[3][i] = f.samples[4][i] = 0.5f;
    }
    // Markers overwrite the colours after the loop, so a marker index must be below count.
    for (size_t m : markers)
        f.samples[2][m] = f.samples[3][m] = f.samples[4][m] = -1.0f;
    return f;
}

// The expected x run for a window: first, first+1, ..., count values in all.
std::vector<float> range(float first, size_t count) {
    std::vector<float> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(LaserFrameRingBuffer, StartsEmptyWithNoMarkerKnown) {
    LaserFrameRingBuffer buffer;
    // Before any setCapacity the capacity is 1000, and the marker count starts at the capacity,
    // meaning no marker seen yet; setCapacity resets the count to the new capacity.
    EXPECT_EQ(buffer.getCapacity(), 1000u);
    EXPECT_EQ(buffer.getMarkerLastSeen(), 1000u);
    buffer.setCapacity(4800, ChannelFormat::XY_RGB);
    EXPECT_EQ(buffer.getMarkerLastSeen(), 4800u);
    // An empty buffer still returns a frame with the five XY_RGB channels.
    EXPECT_EQ(buffer.get(100).getPointCount(), 0u);
    EXPECT_EQ(buffer.get(100).getChannelCount(), 5u);
}

TEST(LaserFrameRingBuffer, WrapKeepsNewestOldestFirst) {
    struct Case {
        const char* name;
        std::vector<size_t> blocks; // sizes appended in turn
        uint64_t ask;
        float first;
        size_t count;
    } cases[] = {
        {"100 into 60", {100}, 1000, 40, 60},
        {"several blocks across the end", {25, 25, 25}, 1000, 15, 60},
        {"ask fewer than held", {100}, 10, 90, 10},
        {"ask zero", {100}, 0, 0, 0},
        {"exactly full", {60}, 60, 0, 60},
        {"partly full", {20, 10}, 1000, 0, 30},
    };
    // Traces: 100 samples into 60 keep x 40..99; three blocks of 25 make 75 and keep 15..74;
    // asking 10 of 100 gives 90..99; asking 0 gives an empty frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrameRingBuffer buffer;
        buffer.setCapacity(60, ChannelFormat::XY_RGB);
        float next = 0;
        // next carries x across blocks, so values stay continuous whatever the block boundaries.
        for (size_t n : c.blocks) {
            buffer.append(block(n, next));
            next += static_cast<float>(n);
        }
        LaserFrame out = buffer.get(c.ask);
        EXPECT_EQ(out.sampleRate, 48000u);
        EXPECT_EQ(out.samples[0], range(c.first, c.count));
        EXPECT_EQ(out.samples[2].size(), c.count);
    }
    LaserFrameRingBuffer buffer;
    buffer.setCapacity(60, ChannelFormat::XY_RGB);
    buffer.append(block(100));
    // get() with no count returns everything held, here the 60 newest.
    EXPECT_EQ(buffer.get().getPointCount(), 60u);
}

TEST(LaserFrameRingBuffer, MarkerAcceptance) {
    LaserFrameRingBuffer buffer;
    buffer.setCapacity(1000, ChannelFormat::XY_RGB);
    // Marker at index 10, then one 15 samples later (same marker), checked sample by sample.
    LaserFrame first = block(100, 0, {10, 25});
    LaserFrame upTo10, rest;
    // Splits samples 0..10 into upTo10 and 11..99 into rest, so the marker at 10 is the last
    // sample of the first append and the marker at 25 falls in the second.
    first.extractFrame(0, 11, upTo10, rest);
    buffer.append(upTo10);
    // The count is 0 right after an accepted marker sample.
    EXPECT_EQ(buffer.getMarkerLastSeen(), 0u);
    buffer.append(rest);
    // 89 samples (11..99) follow the marker at 10; had 25 been taken the count would be 74.
    EXPECT_EQ(buffer.getMarkerLastSeen(), 89u); // the marker 15 later was not accepted

    // One 30 samples after the accepted marker is accepted.
    LaserFrameRingBuffer second;
    second.setCapacity(1000, ChannelFormat::XY_RGB);
    second.append(block(100, 0, {10, 40}));
    // The marker at 10 is accepted, 40 is 30 later and accepted too, leaving 100 - 41 = 59.
    EXPECT_EQ(second.getMarkerLastSeen(), 59u);

    // A run of marker samples is accepted at its first sample.
    LaserFrameRingBuffer run;
    run.setCapacity(1000, ChannelFormat::XY_RGB);
    run.append(block(50, 0, {5, 6, 7, 8}));
    // Only sample 5 is taken; 6, 7 and 8 come too soon after it, so the count is 50 - 6 = 44.
    EXPECT_EQ(run.getMarkerLastSeen(), 44u);

    // The count stops at the capacity.
    LaserFrameRingBuffer small;
    small.setCapacity(30, ChannelFormat::XY_RGB);
    small.append(block(25, 0, {0}));
    small.append(block(25));
    // 49 samples follow the marker at 0, but the count is held at the capacity of 30.
    EXPECT_EQ(small.getMarkerLastSeen(), 30u);
}

TEST(LaserFrameRingBuffer, MarkerCountMustExceed20) {
    // Acceptance needs more than 20 samples counted since the last accepted marker,
    // so the marker sample 22 after it is the first one taken.
    struct Case {
        const char* name;
        size_t second;
        uint64_t lastSeen;
    } cases[] = {{"20 after", 20, 39}, {"21 after", 21, 39}, {"22 after", 22, 17}};
    // With the default capacity of 1000 the marker at 0 is accepted; markers at 20 and 21 are
    // refused, leaving 40 - 1 = 39, while 22 is taken, leaving 40 - 23 = 17.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrameRingBuffer buffer;
        buffer.append(block(40, 0, {0, c.second}));
        EXPECT_EQ(buffer.getMarkerLastSeen(), c.lastSeen);
    }
}

TEST(LaserFrameRingBuffer, RateOrFormatChangeEmpties) {
    struct Case {
        const char* name;
        LaserFrame next;
        uint64_t rate;
        size_t held;
    } cases[] = {
        {"same rate keeps", block(10, 100), 48000, 60},
        {"other rate empties", block(10, 100, {}, 44100), 44100, 10},
        {"other format empties", LaserFrame(ChannelFormat::XY_RGB_Y, 48000), 48000, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrameRingBuffer buffer;
        buffer.setCapacity(60, ChannelFormat::XY_RGB);
        // A marker at 50 of 55 samples leaves a count of 55 - 51 = 4.
        buffer.append(block(55, 0, {50}));
        EXPECT_EQ(buffer.getMarkerLastSeen(), 4u);
        // Same rate: 55 + 10 = 65 samples, of which 60 are kept; other rate: the 55 are dropped
        // and only the new 10 held; other format: the empty frame leaves 0 and switches the
        // format.
        buffer.append(c.next);
        LaserFrame out = buffer.get(1000);
        EXPECT_EQ(out.getPointCount(), c.held);
        EXPECT_EQ(out.sampleRate, c.rate);
        EXPECT_EQ(out.format, c.next.format);
        // Emptying never changes the capacity set before.
        EXPECT_EQ(buffer.getCapacity(), 60u);
        if (c.held != 60) {
            // After emptying, the count restarts at the capacity, and the 10 marker-free samples
            // cannot push it past 60.
            EXPECT_EQ(buffer.getMarkerLastSeen(), 60u); // restarts from the capacity
        }
    }
}

TEST(LaserFrameRingBuffer, CapacityZeroIgnoresSamples) {
    LaserFrameRingBuffer buffer;
    // With capacity zero nothing is stored, and the marker count, starting at the capacity, stays
    // 0 even over a marker.
    buffer.setCapacity(0, ChannelFormat::XY_RGB);
    buffer.append(block(10, 0, {3}));
    EXPECT_EQ(buffer.get(10).getPointCount(), 0u);
    EXPECT_EQ(buffer.getMarkerLastSeen(), 0u);
    // An empty block still changes the rate reported by get.
    buffer.append(block(0, 0, {}, 44100));
    EXPECT_EQ(buffer.get(10).sampleRate, 44100u);
}

TEST(LaserFrameRingBuffer, StoreIsCappedWhateverTheCapacity) {
    // A capacity of a billion samples keeps no more than the cap; the marker
    // count still runs up to the capacity asked for.
    LaserFrameRingBuffer buffer;
    buffer.setCapacity(1000000000, ChannelFormat::XY_RGB);
    EXPECT_EQ(buffer.getCapacity(), 1000000000u);
    EXPECT_EQ(buffer.getMarkerLastSeen(), 1000000000u);
    const uint64_t cap = LaserFrameRingBuffer::MAX_STORED_SAMPLES;
    // cap + 1000 samples with a marker at 10, so 1000 more than the store can hold.
    LaserFrame big = block(cap + 1000, 0, {10});
    buffer.append(big);
    EXPECT_EQ(buffer.getSize(), cap);
    // The marker count uses every appended sample, not only those stored: cap + 1000 - 11.
    EXPECT_EQ(buffer.getMarkerLastSeen(), cap + 1000 - 11);
    LaserFrame out = buffer.get(UINT64_MAX);
    ASSERT_EQ(out.getPointCount(), cap);
    // The 1000 oldest samples, x 0..999, are dropped.
    EXPECT_EQ(out.samples[0].front(), 1000.0f);
    EXPECT_EQ(out.samples[0].back(), static_cast<float>(cap + 999));
    buffer.append(block(5, static_cast<float>(cap + 1000)));
    out = buffer.get(3);
    // Five more samples x cap+1000..cap+1004; the newest three are cap+1002..cap+1004.
    EXPECT_EQ(out.samples[0], range(static_cast<float>(cap + 1002), 3));
}

TEST(LaserFrameRingBuffer, OneBlockLongerThanTheStoreKeepsItsNewest) {
    // Written at every start position, so the two copy runs meet at each place.
    for (size_t before = 0; before < 60; before += 7) {
        SCOPED_TRACE(before);
        LaserFrameRingBuffer buffer;
        buffer.setCapacity(60, ChannelFormat::XY_RGB);
        buffer.append(block(before, 0));
        buffer.append(block(130, static_cast<float>(before), {3}));
        EXPECT_EQ(buffer.get(1000).samples[0], range(static_cast<float>(before + 70), 60));
        EXPECT_EQ(buffer.get(1000).samples[4].size(), 60u);
        // One more sample checks that the next write continues right after the long block's newest
        // sample.
        buffer.append(block(1, static_cast<float>(before + 130)));
        EXPECT_EQ(buffer.get(2).samples[0], range(static_cast<float>(before + 129), 2));
    }
}

// Counts hook calls; throwing bad_alloc stands for the store failing to grow.
int attempts = 0;
void failAllocation() {
    ++attempts;
    throw std::bad_alloc();
}

TEST(LaserFrameRingBuffer, FailedStoreTakesNothingUntilRateOrFormatChange) {
    struct Case {
        const char* name;
        LaserFrame next; // appended after the failure, with no hook
        bool stillFailed;
        size_t held;
    } cases[] = {
        {"same rate and format: not tried again", block(10), true, 0},
        {"another rate: tried again", block(10, 0, {}, 44100), false, 10},
        {"another format: tried again", LaserFrame(ChannelFormat::XY_RGB_Y, 48000), false, 3},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrameRingBuffer buffer;
        buffer.setCapacity(4800, ChannelFormat::XY_RGB);
        buffer.append(block(10));
        attempts = 0;
        // The hook is set for this one append only and cleared before any other.
        LaserFrameRingBuffer::allocationFailureHook = failAllocation;
        buffer.append(block(10, 10));
        LaserFrameRingBuffer::allocationFailureHook = nullptr;
        EXPECT_EQ(attempts, 1);
        EXPECT_TRUE(buffer.hasAllocationFailed());
        EXPECT_EQ(buffer.getCapacity(), 4800u);
        EXPECT_EQ(buffer.get(100).getPointCount(), 0u); // what it held is gone too
        // The XY_RGB_Y frame is built empty; resizing it to 3 gives the format case samples to
        // hold.
        if (c.next.getPointCount() == 0) c.next.resize(3);
        buffer.append(c.next);
        EXPECT_EQ(buffer.hasAllocationFailed(), c.stillFailed);
        EXPECT_EQ(buffer.get(100).getPointCount(), c.held);
    }
}

TEST(LaserFrameRingBuffer, StoreGrowsWithTheSamplesOnly) {
    // A capacity far above what arrived holds only what arrived.
    LaserFrameRingBuffer buffer;
    buffer.setCapacity(1000000000, ChannelFormat::XY_RGB);
    buffer.append(block(800));
    buffer.append(block(800, 800));
    EXPECT_EQ(buffer.getSize(), 1600u);
    EXPECT_EQ(buffer.get(2000).samples[0], range(0, 1600));
    EXPECT_EQ(buffer.get(5).samples[0], range(1595, 5));
}

TEST(LaserFrameRingBuffer, CutInPlaceMatchesTheCopiedWindow) {
    // Markers every 37 samples in blocks of 23, into a store of 100: the window
    // and the frame fall across the store's end in every way.
    LaserFrameRingBuffer buffer;
    // 30 rounds of 23 samples make 690 in all, and the counts include 0, the whole store and more
    // than it holds.
    buffer.setCapacity(100, ChannelFormat::XY_RGB);
    size_t next = 0;
    for (int round = 0; round < 30; ++round) {
        std::vector<size_t> markers;
        for (size_t i = 0; i < 23; ++i)
            if ((next + i) % 37 == 0) markers.push_back(i);
        buffer.append(block(23, static_cast<float>(next), markers));
        next += 23;
        for (uint64_t count : {0u, 20u, 60u, 100u, 1000u}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", count " + std::to_string(count));
            const LaserFrame window = buffer.get(count);
            // The -1 starts show that both searches write their outputs.
            int64_t start = -1, end = -1, inPlaceStart = -1, inPlaceEnd = -1;
            const bool found = window.findSceneMarkers(start, end);
            ASSERT_EQ(buffer.findSceneMarkers(count, inPlaceStart, inPlaceEnd), found);
            EXPECT_EQ(inPlaceStart, start);
            EXPECT_EQ(inPlaceEnd, end);
            if (!found) continue;
            LaserFrame copied, inPlace;
            window.extractFrame(start, end, copied);
            buffer.extractFrame(count, start, end, inPlace);
            EXPECT_EQ(inPlace.samples, copied.samples);
            EXPECT_EQ(inPlace.sampleRate, copied.sampleRate);
        }
    }
    LaserFrame out;
    // An end of 11 lies past a 10-sample window and throws, just as LaserFrame::extractFrame does.
    EXPECT_THROW(buffer.extractFrame(10, 5, 11, out), std::length_error);
}

TEST(LaserFrames, CollectionQueriesAndAppend) {
    LaserFrames empty;
    EXPECT_EQ(empty.getStreamCount(), 0u);
    EXPECT_EQ(empty.getMinPointCount(), 0u);
    EXPECT_EQ(empty.getMaxPointCount(), 0u);
    EXPECT_TRUE(empty.areAllLastFrames());

    LaserFrames mine;
    // frames is keyed by stream number; with keys 0 and 4 the stream count is 5, and the channel
    // total is 2 × 5 = 10.
    mine.frames[0] = block(3);
    mine.frames[4] = block(7);
    EXPECT_EQ(mine.getStreamCount(), 5u);
    EXPECT_EQ(mine.getSampleRate(), 48000u);
    EXPECT_EQ(mine.getTotalChannelCount(), 10u);
    EXPECT_EQ(mine.getMinPointCount(), 3u);
    EXPECT_EQ(mine.getMaxPointCount(), 7u);
    EXPECT_FALSE(mine.areAllLastFrames());

    LaserFrames other;
    other.frames[0] = block(2);
    other.frames[0].lastFrame = true;
    other.frames[2] = block(4, 0, {}, 44100);
    // Without removal, stream 0 grows to 3 + 2 = 5 and takes the other's lastFrame, stream 2 is
    // added, and stream 4 stays: 3 streams.
    mine.append(other, false);
    EXPECT_EQ(mine.frames.size(), 3u);
    EXPECT_EQ(mine.frames[0].getPointCount(), 5u);
    EXPECT_TRUE(mine.frames[0].lastFrame);
    EXPECT_EQ(mine.frames[2].sampleRate, 44100u); // created, then replaced by the other rate
    EXPECT_EQ(mine.frames[2].getPointCount(), 4u);

    // With removal, stream 4, absent from other, is dropped.
    mine.append(other, true);
    EXPECT_EQ(mine.frames.size(), 2u);
    EXPECT_EQ(mine.frames.count(4), 0u);
    mine.append(LaserFrames(), true); // an empty collection removes nothing
    EXPECT_EQ(mine.frames.size(), 2u);
}

} // namespace
