#pragma once
// Small MP4 files made in memory: just the boxes that say where each stream ends.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace krv::mp4fixture {

inline std::string Be(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i) & 0xFF);
  return out;
}
inline std::string BoxOf(const std::string& type, const std::string& body) { return Be(8 + body.size(), 4) + type + body; }
inline std::string FullBox(const std::string& type, int version, const std::string& rest) {
  return BoxOf(type, std::string(1, static_cast<char>(version)) + std::string(3, '\0') + rest);
}
// mvhd and mdhd begin alike: times, then the timescale and the duration.
inline std::string TimeBox(const std::string& type, uint32_t scale, uint64_t duration, int version = 0) {
  return version == 1 ? FullBox(type, 1, std::string(16, '\0') + Be(scale, 4) + Be(duration, 8) + std::string(8, '\0'))
                      : FullBox(type, 0, std::string(8, '\0') + Be(scale, 4) + Be(duration, 4) + std::string(8, '\0'));
}
inline std::string Track(const char* kind, uint32_t scale, uint64_t duration, const std::string& edits = "", int version = 0) {
  const std::string hdlr = FullBox("hdlr", 0, std::string(4, '\0') + kind + std::string(13, '\0'));
  const std::string mdia = BoxOf("mdia", TimeBox("mdhd", scale, duration, version) + hdlr + BoxOf("minf", std::string(40, 'x')));
  return BoxOf("trak", BoxOf("tkhd", std::string(84, '\0')) + edits + mdia);
}
// An edit list of (segment duration, media time) entries in the movie's timescale.
inline std::string Edits(std::initializer_list<std::pair<uint32_t, int32_t>> entries) {
  std::string body = Be(entries.size(), 4);
  for (auto [length, start] : entries) body += Be(length, 4) + Be(static_cast<uint32_t>(start), 4) + Be(0x10000, 4);
  return BoxOf("edts", FullBox("elst", 0, body));
}
inline std::string Movie(const std::string& traks) { return BoxOf("moov", TimeBox("mvhd", 1000, 5000) + traks); }
inline const std::string kFtyp = BoxOf("ftyp", "isom\0\0\2\0isomiso2avc1mp41");
// The media data as the encoder leaves it before the index: here with a 64-bit size.
inline const std::string kMdat = Be(1, 4) + "mdat" + Be(16 + 100, 8) + std::string(100, '\0');

// What the encoder writes while recording: the index holds no samples (track ids and the
// fragments' defaults only); each fragment (moof) before its media data gives its samples' times.
inline std::string FragmentedTrack(const char* kind, uint32_t scale, uint32_t id, const std::string& edits = "") {
  const std::string tkhd = FullBox("tkhd", 0, std::string(8, '\0') + Be(id, 4) + std::string(68, '\0'));
  const std::string hdlr = FullBox("hdlr", 0, std::string(4, '\0') + kind + std::string(13, '\0'));
  return BoxOf("trak", tkhd + edits + BoxOf("mdia", TimeBox("mdhd", scale, 0) + hdlr));
}
inline std::string Trex(uint32_t id, uint32_t defaultDuration) {
  return FullBox("trex", 0, Be(id, 4) + Be(1, 4) + Be(defaultDuration, 4) + Be(0, 4) + Be(0, 4));
}
struct TrackRun {
  uint32_t id;
  int64_t base;                    // tfdt; negative: none
  std::vector<uint32_t> durations; // per sample; empty: `count` samples of the default
  uint32_t count = 0;
  int64_t tfhdDuration = -1;       // tfhd's default; negative: none (trex's holds)
};
inline std::string Fragment(const std::vector<TrackRun>& runs, size_t mediaBytes = 32) {
  std::string trafs;
  for (const auto& r : runs) {
    const bool own = r.tfhdDuration >= 0;
    const std::string tfhd = BoxOf("tfhd", std::string(1, '\0') + std::string("\x02\x00", 2) + std::string(1, own ? '\x08' : '\0') +
                             Be(r.id, 4) + (own ? Be(static_cast<uint32_t>(r.tfhdDuration), 4) : std::string()));
    const std::string tfdt = r.base >= 0 ? FullBox("tfdt", 1, Be(static_cast<uint64_t>(r.base), 8)) : std::string();
    const bool each = !r.durations.empty();
    std::string samples;
    for (uint32_t d : r.durations) samples += Be(d, 4) + Be(100, 4);
    const std::string trun = BoxOf("trun", std::string(1, '\0') + std::string(1, '\0') + std::string(1, each ? '\x03' : '\x02') +
                                               std::string(1, '\x01') + Be(each ? r.durations.size() : r.count, 4) + Be(0, 4) +
                                               (each ? samples : std::string(r.count * 4, '\0')));
    trafs += BoxOf("traf", tfhd + tfdt + trun);
  }
  return BoxOf("moof", FullBox("mfhd", 0, Be(1, 4)) + trafs) + BoxOf("mdat", std::string(mediaBytes, '\0'));
}

// A finished part whose picture and sound end where given (30 fps video, 48 kHz sound).
inline std::string PartFile(double pictureSeconds, double soundSeconds) {
  return kFtyp + kMdat +
         Movie(Track("vide", 15360, static_cast<uint64_t>(pictureSeconds * 15360)) +
               Track("soun", 48000, static_cast<uint64_t>(soundSeconds * 48000)));
}

// A file of the picture alone.
inline std::string PictureFile(double pictureSeconds) {
  return kFtyp + kMdat + Movie(Track("vide", 15360, static_cast<uint64_t>(pictureSeconds * 15360)));
}

}  // namespace krv::mp4fixture
