#include "recording/mp4_ends.hpp"

#include <algorithm>
#include <vector>

namespace krv {
namespace {

uint64_t Big(const std::string& b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

struct Box {
  std::string type;
  uint64_t body = 0;  // offset of the contents
  uint64_t end = 0;   // offset just past the box
};

// The boxes between `from` and `to`; nullopt when a header is damaged. Only headers are read.
std::optional<std::vector<Box>> Children(const ReadFileAt& read, uint64_t from, uint64_t to, bool topLevel) {
  std::vector<Box> boxes;
  uint64_t at = from;
  // A fragmented recording has two top-level boxes for every two seconds.
  const size_t most = topLevel ? (size_t{1} << 22) : 4096;
  while (at < to) {
    if (boxes.size() > most) return std::nullopt;
    const auto head = read(at, 16);
    if (!head) return std::nullopt;
    if (topLevel) {
      // The end of the file; a writer that died may have left half a header there.
      const bool wide = head->size() >= 8 && Big(*head, 0, 4) == 1;
      if (head->size() < (wide ? 16u : 8u)) break;
    }
    if (head->size() < 8) return std::nullopt;
    uint64_t size = Big(*head, 0, 4);
    uint64_t header = 8;
    if (size == 1) {
      if (head->size() < 16) return std::nullopt;
      size = Big(*head, 8, 8);
      header = 16;
    } else if (size == 0) {
      if (!topLevel) return std::nullopt;
      size = UINT64_MAX - at;  // runs to the end of the file
    }
    if (size < header) return std::nullopt;
    if (!topLevel && size > to - at) return std::nullopt;  // a child can't outgrow its parent
    Box box{head->substr(4, 4), at + header, size > UINT64_MAX - at ? UINT64_MAX : at + size};
    boxes.push_back(box);
    if (box.end <= at) return std::nullopt;
    at = box.end;
  }
  return boxes;
}

const Box* Find(const std::vector<Box>& boxes, const char* type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

std::optional<std::string> Body(const ReadFileAt& read, const Box& box, size_t limit) {
  const uint64_t length = box.end - box.body;
  if (length > limit) return std::nullopt;
  auto bytes = read(box.body, static_cast<size_t>(length));
  if (!bytes || bytes->size() != length) return std::nullopt;
  return bytes;
}

struct Times {
  uint64_t scale = 0;  // 0: unreadable
  uint64_t duration = 0;
};

// The timescale and duration of an mvhd or mdhd box (both begin alike).
Times TimescaleAndDuration(const std::optional<std::string>& box) {
  if (!box || box->empty()) return {};
  const std::string& b = *box;
  if (b[0] == 1) return b.size() < 32 ? Times{} : Times{Big(b, 20, 4), Big(b, 24, 8)};
  return b.size() < 20 ? Times{} : Times{Big(b, 12, 4), Big(b, 16, 4)};
}

struct EditList {
  uint64_t length = 0;           // all edits, in the movie's timescale
  uint64_t delay = 0;            // empty edits before the media, in the movie's timescale
  int64_t mediaStart = 0;        // where the media's first edit starts, in the media's timescale
  uint64_t mediaLength = 0;      // that edit's length; 0: to the media's end (a fragmented file)
};

// An edit list's entries; nullopt when it is damaged.
std::optional<EditList> ReadEdits(const std::string& b) {
  if (b.size() < 8) return std::nullopt;
  const bool wide = b[0] == 1;
  const uint64_t count = Big(b, 4, 4);
  const size_t entry = wide ? 20 : 12;
  if (count > (b.size() - 8) / entry) return std::nullopt;
  EditList edits;
  bool media = false;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t at = 8 + i * entry;
    const uint64_t length = Big(b, at, wide ? 8 : 4);
    const uint64_t time = Big(b, at + (wide ? 8 : 4), wide ? 8 : 4);
    const bool empty = time == (wide ? UINT64_MAX : 0xFFFFFFFFull);
    edits.length += length;
    if (media) continue;
    if (empty) {
      edits.delay += length;
    } else {
      media = true;
      edits.mediaStart = static_cast<int64_t>(time);
      edits.mediaLength = length;
    }
  }
  return edits;
}

// The track a tkhd, tfhd or trex box names (tkhd: after its times; the others: first).
std::optional<uint32_t> TrackId(const std::optional<std::string>& b, bool tkhd) {
  if (!b || b->empty()) return std::nullopt;
  const size_t at = tkhd ? ((*b)[0] == 1 ? 20 : 12) : 4;
  if (b->size() < at + 4) return std::nullopt;
  return static_cast<uint32_t>(Big(*b, at, 4));
}

struct FragmentTrack {
  uint64_t defaultDuration = 0;  // from trex
  uint64_t end = 0;              // in the media's timescale
  bool any = false;
};

// Adds one movie fragment (moof) to the tracks' ends; false when it is damaged.
bool AddFragment(const ReadFileAt& read, const Box& moof, std::vector<std::pair<uint32_t, FragmentTrack>>& tracks) {
  const auto inMoof = Children(read, moof.body, moof.end, false);
  if (!inMoof) return false;
  for (const auto& traf : *inMoof) {
    if (traf.type != "traf") continue;
    const auto inTraf = Children(read, traf.body, traf.end, false);
    const Box* tfhdBox = inTraf ? Find(*inTraf, "tfhd") : nullptr;
    const auto tfhd = tfhdBox ? Body(read, *tfhdBox, 256) : std::nullopt;
    const auto id = TrackId(tfhd, false);
    if (!id) return false;
    FragmentTrack* track = nullptr;
    for (auto& [trackId, t] : tracks)
      if (trackId == *id) track = &t;
    if (!track) continue;  // a track of another kind
    // tfhd: flags, track, then the optional fields its flags announce.
    const uint32_t flags = static_cast<uint32_t>(Big(*tfhd, 0, 4)) & 0xFFFFFF;
    size_t at = 8 + (flags & 0x1 ? 8 : 0) + (flags & 0x2 ? 4 : 0);
    uint64_t duration = track->defaultDuration;
    if (flags & 0x8) {
      if (tfhd->size() < at + 4) return false;
      duration = Big(*tfhd, at, 4);
    }
    uint64_t time = track->end;  // without a tfdt, decoding goes on where it stopped
    if (const Box* tfdtBox = Find(*inTraf, "tfdt")) {
      const auto tfdt = Body(read, *tfdtBox, 64);
      if (!tfdt || tfdt->size() < 8) return false;
      const bool wide = (*tfdt)[0] == 1;
      if (wide && tfdt->size() < 12) return false;
      time = Big(*tfdt, 4, wide ? 8 : 4);
    }
    for (const auto& trunBox : *inTraf) {
      if (trunBox.type != "trun") continue;
      const auto trun = Body(read, trunBox, 64 << 20);
      if (!trun || trun->size() < 8) return false;
      const uint32_t tflags = static_cast<uint32_t>(Big(*trun, 0, 4)) & 0xFFFFFF;
      const uint64_t count = Big(*trun, 4, 4);
      size_t pos = 8 + (tflags & 0x1 ? 4 : 0) + (tflags & 0x4 ? 4 : 0);
      const size_t entry = (tflags & 0x100 ? 4 : 0) + (tflags & 0x200 ? 4 : 0) + (tflags & 0x400 ? 4 : 0) +
                           (tflags & 0x800 ? 4 : 0);
      if (pos > trun->size() || (entry && count > (trun->size() - pos) / entry)) return false;
      for (uint64_t i = 0; i < count; ++i, pos += entry) time += tflags & 0x100 ? Big(*trun, pos, 4) : duration;
    }
    track->end = std::max(track->end, time);
    track->any = true;
  }
  return true;
}

}  // namespace

std::optional<Mp4StreamEnds> ReadMp4StreamEnds(const ReadFileAt& read) {
  const auto top = Children(read, 0, UINT64_MAX, true);
  if (!top) return std::nullopt;
  const Box* moov = Find(*top, "moov");
  if (!moov || moov->end == UINT64_MAX) return std::nullopt;
  // The whole index is there (a file cut short may still have its first boxes).
  const auto last = read(moov->end - 1, 1);
  if (!last || last->size() != 1) return std::nullopt;
  const auto inMoov = Children(read, moov->body, moov->end, false);
  if (!inMoov) return std::nullopt;
  const Box* mvhdBox = Find(*inMoov, "mvhd");
  const auto mvhd = mvhdBox ? Body(read, *mvhdBox, 256) : std::nullopt;
  const Times movie = TimescaleAndDuration(mvhd);
  if (movie.scale == 0) return std::nullopt;
  // A fragmented file (what the encoder writes while recording) keeps its samples' times in a
  // movie fragment before each piece of media data, not in the index.
  const Box* mvex = Find(*inMoov, "mvex");

  struct Stream {
    bool video;
    Times media;
    double indexEnd;  // what the index presents
    uint32_t id;
    EditList edits;
  };
  std::vector<Stream> streams;
  std::vector<std::pair<uint32_t, FragmentTrack>> fragmentTracks;
  for (const auto& trak : *inMoov) {
    if (trak.type != "trak") continue;
    const auto inTrak = Children(read, trak.body, trak.end, false);
    const Box* mdia = inTrak ? Find(*inTrak, "mdia") : nullptr;
    if (!mdia) return std::nullopt;
    const auto inMdia = Children(read, mdia->body, mdia->end, false);
    const Box* hdlrBox = inMdia ? Find(*inMdia, "hdlr") : nullptr;
    const Box* mdhdBox = inMdia ? Find(*inMdia, "mdhd") : nullptr;
    const auto hdlr = hdlrBox ? Body(read, *hdlrBox, 4096) : std::nullopt;
    const auto mdhd = mdhdBox ? Body(read, *mdhdBox, 256) : std::nullopt;
    const Times media = TimescaleAndDuration(mdhd);
    if (!hdlr || hdlr->size() < 12 || media.scale == 0) return std::nullopt;
    const std::string kind = hdlr->substr(8, 4);
    if (kind != "vide" && kind != "soun") continue;

    // An edit list says what is presented (the encoder's priming samples and reordering delay
    // are left out of it); without one the whole media is.
    double end = static_cast<double>(media.duration) / static_cast<double>(media.scale);
    EditList edits;
    if (const Box* edts = Find(*inTrak, "edts")) {
      const auto inEdts = Children(read, edts->body, edts->end, false);
      const Box* elstBox = inEdts ? Find(*inEdts, "elst") : nullptr;
      const auto elst = elstBox ? Body(read, *elstBox, 1 << 20) : std::nullopt;
      if (elstBox) {
        const auto parsed = elst ? ReadEdits(*elst) : std::nullopt;
        if (!parsed) return std::nullopt;
        edits = *parsed;
        if (edits.length > 0) end = static_cast<double>(edits.length) / static_cast<double>(movie.scale);
      }
    }
    uint32_t id = 0;
    if (mvex) {
      const Box* tkhdBox = Find(*inTrak, "tkhd");
      const auto found = TrackId(tkhdBox ? Body(read, *tkhdBox, 256) : std::nullopt, true);
      if (!found) return std::nullopt;
      id = *found;
      fragmentTracks.push_back({id, {}});
    }
    streams.push_back({kind == "vide", media, end, id, edits});
  }

  if (mvex) {
    if (const auto inMvex = Children(read, mvex->body, mvex->end, false)) {
      for (const auto& trex : *inMvex) {
        const auto body = trex.type == "trex" ? Body(read, trex, 64) : std::nullopt;
        const auto id = TrackId(body, false);
        if (!id || body->size() < 16) continue;
        for (auto& [trackId, t] : fragmentTracks)
          if (trackId == *id) t.defaultDuration = Big(*body, 12, 4);
      }
    }
    for (size_t i = 0; i < top->size(); ++i) {
      const Box& box = (*top)[i];
      if (box.type != "moof") continue;
      // A fragment counts once its media data is whole: the writer may have died inside it.
      if (i + 1 >= top->size() || (*top)[i + 1].type != "mdat" || (*top)[i + 1].end == UINT64_MAX) break;
      const auto tail = read((*top)[i + 1].end - 1, 1);
      if (!tail || tail->size() != 1) break;
      if (!AddFragment(read, box, fragmentTracks)) break;
    }
  }

  Mp4StreamEnds ends;
  for (const auto& s : streams) {
    double end = s.indexEnd;
    for (const auto& [trackId, t] : fragmentTracks) {
      if (trackId != s.id || !t.any) continue;
      // A delay before the media (a stream that began later) and where its media starts come
      // from the edit list the encoder wrote with its first fragment.
      const double presented =
          static_cast<double>(s.edits.delay) / static_cast<double>(movie.scale) +
          (static_cast<double>(t.end) - static_cast<double>(s.edits.mediaStart)) / static_cast<double>(s.media.scale);
      const double edited = static_cast<double>(s.edits.delay + s.edits.mediaLength) / static_cast<double>(movie.scale);
      end = s.edits.mediaLength > 0 ? std::min(presented, edited) : presented;
    }
    auto& slot = s.video ? ends.video : ends.audio;
    slot = std::max(slot.value_or(0.0), end);
  }
  return ends;
}

std::optional<double> CommonEnd(const Mp4StreamEnds& ends) {
  if (!ends.video || !ends.audio) return std::nullopt;
  const double end = std::min(*ends.video, *ends.audio);
  // A stream that holds nothing would cut the whole part away: then it is taken whole.
  if (!(end >= 0.001)) return std::nullopt;
  return end;
}

}  // namespace krv
