#include "audiofilter/mic_mix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace krv::audio {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = 480;  // 10 ms
constexpr double kPi = 3.14159265358979323846;

int16_t ToneAt(double hz, double amplitude, long frame) {
  return static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * static_cast<double>(frame) / kRate)));
}

std::vector<int16_t> Block(double hz, double amplitude, long first, int frames = kBlock) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * kChannels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < kChannels; ++c) v[static_cast<size_t>(i) * kChannels + c] = ToneAt(hz, amplitude, first + i);
  return v;
}

// Amplitude of one frequency in the left channel (single-bin DFT).
double Amplitude(const std::vector<int16_t>& v, double hz) {
  double re = 0, im = 0;
  const size_t frames = v.size() / kChannels;
  for (size_t i = 0; i < frames; ++i) {
    re += v[i * kChannels] * std::cos(2 * kPi * hz * static_cast<double>(i) / kRate);
    im += v[i * kChannels] * std::sin(2 * kPi * hz * static_cast<double>(i) / kRate);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(frames);
}

TEST(MicMixConfig, ArmedOnlyWithTheSwitchAndADevice) {
  using Values = std::map<std::string, uint32_t>;
  struct Case {
    Values dwords;
    const char* device;
    bool armed;
    int desktop, mic;
  } cases[] = {
      {{}, nullptr, false, 100, 100},                                                   // neutral
      {{{"RecMicMix", 1}}, "", false, 100, 100},                                        // no device
      {{{"RecMicMix", 0}}, "Mic", false, 100, 100},                                     // switched off
      {{{"RecMicMix", 1}}, "Mic", true, 100, 100},                                      // levels default
      {{{"RecMicMix", 1}, {"RecDesktopLevel", 0}, {"RecMicLevel", 150}}, "Mic", true, 0, 150},
      {{{"RecMicMix", 1}, {"RecDesktopLevel", 999}, {"RecMicLevel", 0xFFFFFFFF}}, "Mic", true, 200, 200},
  };
  for (const auto& c : cases) {
    const auto cfg = ReadMicMixConfig(
        [&](const char* n) -> std::optional<uint32_t> {
          auto it = c.dwords.find(n);
          return it == c.dwords.end() ? std::nullopt : std::optional<uint32_t>(it->second);
        },
        [&](const char*) -> std::optional<std::string> {
          return c.device ? std::optional<std::string>(c.device) : std::nullopt;
        });
    EXPECT_EQ(cfg.armed, c.armed);
    EXPECT_EQ(cfg.desktopLevel, c.desktop);
    EXPECT_EQ(cfg.micLevel, c.mic);
  }
}

TEST(MicMixConfig, FindsTheEndpointByItsListedName) {
  const std::vector<std::string> names = {"Line In (USB Audio)", "Microphone (Realtek High Definition Audio)", "Mic"};
  EXPECT_EQ(FindMicEndpoint(names, "mic"), 2);
  EXPECT_EQ(FindMicEndpoint(names, "Line In (USB Audio)"), 0);
  // Cut to 31 characters by the older device list.
  EXPECT_EQ(FindMicEndpoint(names, "Microphone (Realtek High Defini"), 1);
  EXPECT_EQ(FindMicEndpoint(names, "Microphone"), -1);
  EXPECT_EQ(FindMicEndpoint(names, ""), -1);
}

// The mixer fed as the two devices feed it: the microphone pushes 10 ms packets by its own
// clock, the desktop takes 10 ms blocks by the stream clock.
struct MixRun {
  double micHz = 1500, micAmplitude = 8000, micPpm = 0;
  double desktopHz = 1000, desktopAmplitude = 8000;
  int desktopLevel = 100, micLevel = 100;
  bool micSilent = false, micMissing = false;
  int seconds = 5;
  std::vector<int16_t> out;  // the last second
  int maxFill = 0, minFill = 1 << 30;
  double rate = 0;  // what the mixer learned
};

void Play(MixRun& r) {
  MicMixer mixer(kChannels, kRate, r.desktopLevel, r.micLevel);
  const double micPacket = 0.01 / (1 + r.micPpm * 1e-6);
  double nextMic = 0.003;  // the microphone's first packet comes a little after the desktop's
  long micFrame = 0;
  const int blocks = r.seconds * 100;
  for (int b = 0; b < blocks; ++b) {
    const double now = (b + 1) * 0.01;
    while (!r.micMissing && nextMic <= now) {
      if (r.micSilent) {
        mixer.Push(nullptr, kBlock);
      } else {
        const auto p = Block(r.micHz, r.micAmplitude, micFrame);
        mixer.Push(p.data(), kBlock);
      }
      micFrame += kBlock;
      nextMic += micPacket;
    }
    auto d = Block(r.desktopHz, r.desktopAmplitude, static_cast<long>(b) * kBlock);
    mixer.MixInto(d.data(), kBlock, now);
    if (b >= blocks - 100) r.out.insert(r.out.end(), d.begin(), d.end());
    if (b > 200) {
      r.maxFill = std::max(r.maxFill, mixer.Fill());
      r.minFill = std::min(r.minFill, mixer.Fill());
    }
  }
  r.rate = mixer.Rate();
}

TEST(MicMixer, MixesBothTonesAtTheirLevels) {
  struct Case {
    const char* name;
    int desktopLevel, micLevel;
    double desktopAmplitude, micAmplitude;
  } cases[] = {
      {"both at 100 %", 100, 100, 8000, 8000},
      {"microphone off", 100, 0, 8000, 8000},
      {"desktop at 50 %, microphone at 200 %", 50, 200, 8000, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MixRun r;
    r.desktopLevel = c.desktopLevel;
    r.micLevel = c.micLevel;
    r.desktopAmplitude = c.desktopAmplitude;
    r.micAmplitude = c.micAmplitude;
    Play(r);
    EXPECT_NEAR(Amplitude(r.out, 1000), c.desktopAmplitude * c.desktopLevel / 100, 80);
    EXPECT_NEAR(Amplitude(r.out, 1500), c.micAmplitude * c.micLevel / 100, 80);
  }
}

TEST(MicMixer, ClipsAtFullScaleWithoutWrappingAround) {
  MixRun r;
  r.desktopAmplitude = 30000;
  r.micAmplitude = 30000;
  r.micLevel = 200;
  Play(r);
  int16_t lo = 0, hi = 0;
  for (const int16_t v : r.out) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(hi, 32767);
  EXPECT_EQ(lo, -32768);
  // Wrapped sums would jump from one end to the other between neighbouring frames.
  for (size_t i = kChannels; i < r.out.size(); ++i) ASSERT_LT(std::abs(r.out[i] - r.out[i - kChannels]), 32768) << i;
}

TEST(MicMixer, ASilentOrMissingMicrophoneLeavesTheDesktopAsItIs) {
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "silent");
    MixRun r;
    r.micSilent = !missing;
    r.micMissing = missing;
    Play(r);
    const auto expected = Block(1000, 8000, static_cast<long>(r.seconds * 100 - 100) * kBlock, 100 * kBlock);
    EXPECT_EQ(r.out, expected);
  }
}

// The microphone's frames numbered by their value (wrapping at 16 bits): where each lands shows
// its alignment.
std::vector<int16_t> Numbered(int first, int frames) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * kChannels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < kChannels; ++c) v[static_cast<size_t>(i) * kChannels + c] = static_cast<int16_t>(first + i);
  return v;
}

// The mixer fed numbered microphone frames (from 1, so that silence reads as 0) and silent
// desktop blocks.
struct NumberedMix {
  MicMixer mixer{kChannels, kRate, 100, 100};
  int pushed = 1;  // the number of the next frame pushed
  void Push(int frames) {
    mixer.Push(Numbered(pushed, frames).data(), frames);
    pushed += frames;
  }
  std::vector<int16_t> Mix(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * kChannels, 0);
    mixer.MixInto(out.data(), frames, 0.01);
    return out;
  }
  // Frames of `out` that do not follow on from `first` one by one.
  static int Breaks(const std::vector<int16_t>& out, int first) {
    int breaks = 0;
    for (size_t i = 0; i < out.size(); i += kChannels)
      if (out[i] != static_cast<int16_t>(first + static_cast<int>(i / kChannels))) ++breaks;
    return breaks;
  }
};

TEST(MicMixer, AMicrophoneThatComesLateGetsALargerMarginAndNoOldSound) {
  NumberedMix m;
  const int margin = static_cast<int>(kRate * MicMixer::kJitterSeconds);
  // Not heard before the margin lies beyond the block being mixed.
  m.Push(margin);
  EXPECT_EQ(m.Mix(kBlock), std::vector<int16_t>(kBlock * kChannels, 0));
  // Then from the block's own stretch on, the margin held back.
  m.Push(kBlock);
  EXPECT_EQ(m.Mix(kBlock).front(), 1);
  // A desktop block longer than the microphone has delivered: it runs dry.
  const auto dry = m.Mix(margin + kBlock);
  EXPECT_EQ(dry[static_cast<size_t>(margin - 1) * kChannels], kBlock + margin);
  EXPECT_EQ(dry.back(), 0);
  // A burst arrives: the microphone goes on twice its margin behind the newest sound, and what
  // is older than that is never heard.
  m.Push(3 * margin);
  int expected = m.pushed - 2 * margin - kBlock;
  EXPECT_EQ(m.Mix(kBlock).front(), expected);
  // From then on it comes as late as before, and is heard without a gap.
  expected += kBlock;
  for (int i = 0; i < 200; ++i) {
    m.Push(kBlock);
    ASSERT_EQ(NumberedMix::Breaks(m.Mix(kBlock), expected), 0) << i;
    expected += kBlock;
  }
}

TEST(MicMixer, ALateLargeDesktopBlockKeepsTheMicrophonesSoundOfItsStretch) {
  // The desktop's thread is held up while the microphone goes on; the block that then comes
  // holds the whole stretch, and so does the microphone's buffer.
  for (const double stall : {0.3, 0.6, 1.5}) {
    SCOPED_TRACE(stall);
    NumberedMix m;
    const int margin = static_cast<int>(kRate * MicMixer::kJitterSeconds);
    m.Push(margin);
    int expected = 1;
    for (int i = 0; i < 50; ++i) {
      m.Push(kBlock);
      ASSERT_EQ(NumberedMix::Breaks(m.Mix(kBlock), expected), 0) << i;
      expected += kBlock;
    }
    const int late = static_cast<int>(kRate * stall);
    for (int pushed = 0; pushed < late; pushed += kBlock) m.Push(kBlock);
    EXPECT_EQ(NumberedMix::Breaks(m.Mix(late), expected), 0);
    expected += late;
    for (int i = 0; i < 20; ++i) {
      m.Push(kBlock);
      ASSERT_EQ(NumberedMix::Breaks(m.Mix(kBlock), expected), 0) << i;
      expected += kBlock;
    }
  }
}

TEST(MicMixer, AMicrophoneOnItsOwnClockStaysInTheJitterBuffer) {
  for (const double ppm : {1000.0, -1000.0, 100.0}) {
    SCOPED_TRACE(ppm);
    MixRun r;
    r.micPpm = ppm;
    r.seconds = 300;
    Play(r);
    // Without correction 0.1 % would add or take 300 ms in five minutes. After each block the
    // margin is what is left; the servo lets it wander by its band and a little more.
    EXPECT_GT(r.minFill, 0);
    EXPECT_LT(r.maxFill, static_cast<int>(kRate * (MicMixer::kJitterSeconds + 0.04)));
    std::printf("  microphone %+.0f ppm: fill %d..%d frames, learned %+.0f ppm\n", ppm, r.minFill, r.maxFill, r.rate * 1e6);
    // Over the last 20 ms: on the desktop's clock the microphone's tone is that much off
    // 1500 Hz, and the frames the correction drops or repeats shift its phase, neither of
    // which a window this short sees.
    const std::vector<int16_t> tail(r.out.end() - 960 * kChannels, r.out.end());
    EXPECT_NEAR(Amplitude(tail, 1500), 8000, 400);
    EXPECT_NEAR(Amplitude(tail, 1000), 8000, 400);
  }
}

// The microphone's capture thread against a scripted device.
class ScriptedMic : public PacketSource {
 public:
  // One entry per poll: frames (0: nothing yet), or a failure, or a removal.
  struct Step {
    uint32_t frames = 0;
    HResult result = hr::kOk;
    bool removed = false;
  };
  std::deque<Step> script;
  std::deque<HResult> reopens;  // once empty, every reopen works
  int reopenCalls = 0;
  std::vector<int16_t> packet = std::vector<int16_t>(kBlock * kChannels, 1000);

  HResult GetNextPacketSize(uint32_t& frames) override {
    frames = 0;
    if (script.empty()) return hr::kOk;
    const Step s = script.front();
    if (s.frames == 0 || hr::Failed(s.result)) script.pop_front();
    frames = s.frames;
    return s.result;
  }
  HResult GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override {
    script.pop_front();
    data = reinterpret_cast<const uint8_t*>(packet.data());
    frames = kBlock;
    flags = 0;
    return hr::kOk;
  }
  HResult ReleaseBuffer(uint32_t) override { return hr::kOk; }
  void Stop() override {}
  bool EndpointChanged() override {
    if (script.empty() || !script.front().removed) return false;
    script.pop_front();
    return true;
  }
  HResult Reopen() override {
    ++reopenCalls;
    if (reopens.empty()) return hr::kOk;
    const HResult h = reopens.front();
    reopens.pop_front();
    return h;
  }
};

TEST(MicCapture, AMicrophoneThatGoesAwayIsPickedUpWhenItComesBack) {
  constexpr HResult kNotFound = static_cast<HResult>(0x80070490);
  struct Case {
    const char* name;
    ScriptedMic::Step loss;
    bool logsLoss;
  } cases[] = {
      {"removed", {0, hr::kOk, true}, true},
      {"invalidated", {kBlock, kDeviceInvalidated, false}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMic mic;
    MicMixer mixer(kChannels, kRate, 100, 100);
    std::atomic<bool> stop{false};
    std::vector<std::string> lines;
    mic.script = {{kBlock}, {kBlock}, c.loss};
    mic.reopens = {kNotFound, kNotFound};  // away for two tries, then back
    int waits = 0;
    RunMicCapture(
        mic, mixer, stop,
        [&] {
          // Four seconds in: after the third try (one a second), before a stall would count.
          if (++waits == 4000 / kMicWaitMs) {
            EXPECT_EQ(mixer.Fill(), 0);  // what it left was dropped
            mic.script = {{kBlock}};
          }
          if (waits == 4000 / kMicWaitMs + 20) stop = true;
        },
        [&](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "krvaudiorecorder: the microphone went away, the desktop sound goes on\n");
    EXPECT_EQ(lines[1], "krvaudiorecorder: the microphone is back in the recording\n");
    EXPECT_EQ(mic.reopenCalls, 3);
    EXPECT_EQ(mixer.Fill(), kBlock);  // the packet after its return arrived
  }
}

TEST(MicCapture, AStalledMicrophoneIsOpenedAfreshQuietly) {
  ScriptedMic mic;
  MicMixer mixer(kChannels, kRate, 100, 100);
  std::atomic<bool> stop{false};
  std::vector<std::string> lines;
  mic.script = {{kBlock}};
  int waits = 0;
  RunMicCapture(mic, mixer, stop, [&] {
    if (++waits == kMicStallWaits + 10) stop = true;
  }, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(mic.reopenCalls, 1);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace krv::audio
