/*
 * Hashes score-file bytes, writes and reads the counted.fil lines that name score files, and finds
 * which named file some given bytes are. The hash is the same whether the bytes come in pieces or
 * whole, so the build run's digest matches one taken over the file.
 */
#include "quest_count.h"

#include <charconv>

namespace zw::score {

void ScoreDigest::Add(std::string_view bytes) {
  for (char c : bytes) {
    // FNV-1a step: xor in the byte, then multiply by the 64-bit FNV prime, wrapping modulo 2^64.
    hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  size_ += bytes.size();
}

std::string CountedText(std::span<const CountingFile> files) {
  std::string text;
  for (const CountingFile& f : files) {
    char line[48];
    // Sixteen hexadecimal digits hold any 64-bit value; the leading zeros are put back so each
    // hash fills 16.
    auto [end, ec] = std::to_chars(line, line + 16, f.hash, 16);
    std::string hex(line, end);
    text += std::string(16 - hex.size(), '0') + hex + " " +
            std::to_string(f.records_at) + "\r\n";
  }
  return text;
}

std::vector<CountingFile> ParseCounted(std::string_view text) {
  std::vector<CountingFile> files;
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? "" : text.substr(end + 2);
    CountingFile f;
    // A line whose hash or position holds any other character, even a second blank, names no file.
    if (line.size() < 18 || line[16] != ' ') continue;
    auto [h, hec] = std::from_chars(line.data(), line.data() + 16, f.hash, 16);
    auto [a, aec] = std::from_chars(line.data() + 17, line.data() + line.size(),
                                    f.records_at);
    if (hec != std::errc() || h != line.data() + 16 || aec != std::errc() ||
        a != line.data() + line.size()) {
      continue;
    }
    files.push_back(f);
  }
  return files;
}

std::optional<CountingFile> CountingFileOf(std::span<const CountingFile> files,
                                           std::string_view bytes) {
  ScoreDigest digest;
  digest.Add(bytes);
  for (const CountingFile& f : files) {
    // An entry whose records_at lies past the end of the bytes is passed over, even when the
    // hashes agree.
    if (f.hash == digest.hash() && f.records_at <= bytes.size()) return f;
  }
  return std::nullopt;
}

}  // namespace zw::score
