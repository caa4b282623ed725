#include "screenfilter/frame_exchange.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace krv::screen {
namespace {

TEST(FrameExchange, NothingToReadBeforeTheFirstCapture) {
  FrameExchange x;
  EXPECT_FALSE(x.HasFrame());
  EXPECT_EQ(x.Acquire().buffer, -1);
  int w = x.WriteBuffer();
  x.Publish(w);
  EXPECT_TRUE(x.HasFrame());
  auto r = x.Acquire();
  EXPECT_EQ(r.buffer, w);
  EXPECT_FALSE(r.repeated);
}

TEST(FrameExchange, CaptureNeverWritesIntoTheFrameBeingCopiedNorTheNewest) {
  FrameExchange x;
  x.Publish(x.WriteBuffer());
  auto held = x.Acquire();  // the streaming thread copies this one
  for (int i = 0; i < 5; ++i) {
    int w = x.WriteBuffer();
    EXPECT_NE(w, held.buffer) << i;
    x.Publish(w);
    int next = x.WriteBuffer();
    EXPECT_NE(next, held.buffer) << i;
    EXPECT_NE(next, w) << i;  // the newest waits for the reader
  }
  x.Release();
  auto r = x.Acquire();
  EXPECT_NE(r.buffer, held.buffer);
  EXPECT_FALSE(r.repeated);
}

TEST(FrameExchange, ReadingWithoutANewCaptureCountsARepeat) {
  FrameExchange x;
  x.Publish(x.WriteBuffer());
  EXPECT_FALSE(x.Acquire().repeated);
  x.Release();
  auto again = x.Acquire();
  x.Release();
  EXPECT_TRUE(again.repeated);
  x.Publish(x.WriteBuffer());
  x.Publish(x.WriteBuffer());  // two captures between reads: the older one is never copied
  EXPECT_FALSE(x.Acquire().repeated);
  x.Release();
  EXPECT_EQ(x.Repeats(), 1);
  EXPECT_EQ(x.Published(), 3);
  x.Reset();
  EXPECT_FALSE(x.HasFrame());
  EXPECT_EQ(x.Repeats(), 0);
}

TEST(FrameExchange, ConcurrentCaptureAndCopyNeverShareABuffer) {
  // Each buffer carries the number of the capture that wrote it; a reader that sees the
  // number change during its copy has been written over.
  FrameExchange x;
  std::atomic<int64_t> buffers[FrameExchange::kBuffers] = {};
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread capture([&] {
    for (int64_t n = 1; n <= 20000; ++n) {
      int w = x.WriteBuffer();
      buffers[w].store(n);
      x.Publish(w);
    }
    done = true;
  });
  int64_t last = 0;
  while (!done) {
    auto r = x.Acquire();
    if (r.buffer >= 0) {
      int64_t seen = buffers[r.buffer].load();
      std::this_thread::yield();
      if (buffers[r.buffer].load() != seen || seen < last) ++torn;
      last = seen;
    }
    x.Release();
  }
  capture.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace krv::screen
