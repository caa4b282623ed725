#pragma once
// Small MP4 files made in memory: just the boxes that say where each stream ends.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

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
