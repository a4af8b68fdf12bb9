#include "pdf/flate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/internal_texts.h"

namespace tarvix::pdf {
namespace {

PdfError error(PdfErrorKind kind, std::string_view detail) { return PdfError{kind, std::string(detail)}; }

struct DecompressorFree {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

// Where an inflation starts: content inflates to a few times its size; the room grows from there
// up to the bound.
std::size_t first_room(std::size_t raw_size, std::size_t max_bytes) {
  return std::min(max_bytes, std::max<std::size_t>(raw_size * 8, 4096));
}

std::size_t next_room(std::size_t room, std::size_t max_bytes) {
  return room > max_bytes / 4 ? max_bytes : room * 4;
}

}  // namespace

Inflation append_inflated(std::string_view raw, std::string& data, std::size_t max_bytes) {
  libdeflate_decompressor* const decompressor = thread_decompressor();
  if (decompressor == nullptr) return Inflation::Refused;
  const std::size_t before = data.size();
  try {
    std::size_t room = first_room(raw.size(), max_bytes);
    while (true) {
      data.resize(before + room);
      std::size_t used = 0;
      std::size_t written = 0;
      // The zlib reading checks the checksum that ends the data.
      const libdeflate_result result = libdeflate_zlib_decompress_ex(
          decompressor, raw.data(), raw.size(), data.data() + before, room, &used, &written);
      if (result == LIBDEFLATE_SUCCESS && used == raw.size()) {
        data.resize(before + written);
        return Inflation::Whole;
      }
      if (result == LIBDEFLATE_INSUFFICIENT_SPACE && room == max_bytes) {
        data.resize(before);
        return Inflation::TooLarge;
      }
      if (result != LIBDEFLATE_INSUFFICIENT_SPACE) break;
      room = next_room(room, max_bytes);
      // Dropped before the room grows, so that growing copies what `data` held, not the attempt.
      data.resize(before);
      data.reserve(before + room);
    }
  } catch (...) {
  }
  data.resize(before);
  return Inflation::Refused;
}

std::optional<std::string_view> zlib_checksum_fault(std::string_view raw, std::size_t max_bytes) {
  libdeflate_decompressor* const decompressor = thread_decompressor();
  if (decompressor == nullptr) return std::nullopt;
  // The zlib header: deflate, no preset dictionary, its check bits right.
  if (raw.size() < 2) return std::nullopt;
  const auto byte = [&raw](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(raw[i])); };
  if ((byte(0) & 0x0F) != 8 || (byte(1) & 0x20) != 0 || (byte(0) * 256 + byte(1)) % 31 != 0) {
    return std::nullopt;
  }
  std::string inflated;
  std::size_t room = first_room(raw.size(), max_bytes);
  while (true) {
    inflated.resize(room);
    std::size_t used = 0;
    std::size_t written = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        decompressor, raw.data() + 2, raw.size() - 2, inflated.data(), room, &used, &written);
    if (result == LIBDEFLATE_SUCCESS) {
      const std::size_t end = 2 + used;
      if (raw.size() - end < 4) return texts::kFlateChecksumMissing;
      std::uint32_t stored = 0;
      for (std::size_t i = end; i < end + 4; ++i) stored = (stored << 8) | byte(i);
      if (stored != libdeflate_adler32(1, inflated.data(), written)) return texts::kFlateChecksumWrong;
      return std::nullopt;
    }
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room == max_bytes) return std::nullopt;
    room = next_room(room, max_bytes);
  }
}

Result<std::string, PdfError> flate_compress(std::string_view data) {
  return FlateCompressor().compress(data);
}

// zlib's defaults, as the library's own deflate uses them, so that either gives the same bytes.
struct FlateCompressor::State {
  z_stream stream{};
  bool ready = false;
  ~State() {
    if (ready) deflateEnd(&stream);
  }
};

FlateCompressor::FlateCompressor() : state_(std::make_unique<State>()) {}
FlateCompressor::~FlateCompressor() = default;

Result<std::string, PdfError> FlateCompressor::compress(std::string_view data) {
  if (data.size() > std::numeric_limits<uInt>::max() / 2) {
    return fail(error(PdfErrorKind::TooLarge, texts::kStreamTooLarge));
  }
  z_stream& z = state_->stream;
  if (!state_->ready) {
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
      return fail(error(PdfErrorKind::TooLarge, texts::kCompressorNotStarted));
    }
    state_->ready = true;
  } else if (deflateReset(&z) != Z_OK) {
    return fail(error(PdfErrorKind::Internal, texts::kCompressorNotRestarted));
  }
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  if (status != Z_STREAM_END) {
    // The bound holds for one call with all input: anything else is a fault here, and the
    // stream is set up afresh next time.
    deflateEnd(&z);
    state_->ready = false;
    return fail(error(PdfErrorKind::Internal, texts::kCompressionUnfinished));
  }
  out.resize(z.total_out);
  return out;
}

}  // namespace tarvix::pdf
