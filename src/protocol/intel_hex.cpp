/*
 * Validates Intel HEX text lines before an upload. Each line is checked for its framing, its
 * digits, its length, its record type and its checksum. The whole image must then end with exactly
 * one end-of-file record. The first failure is returned with its 1-based line number and a
 * Japanese reason.
 */
#include "protocol/intel_hex.h"

#include "protocol/hex_digit.h"

namespace kova {
namespace {

constexpr auto Hex = HexDigitValue;

}  // namespace

std::optional<std::string> IntelHexLineError(std::string_view line) {
  if (line.empty() || line[0] != ':') return "開始記号 ':' がありません";
  const std::string_view digits = line.substr(1);
  // 10 digits give 5 bytes: the count, two address bytes, the type and the checksum. The digits
  // must pair into bytes.
  if (digits.size() < 10 || digits.size() % 2 != 0) return "長さが不正です";
  for (char c : digits) {
    if (Hex(c) < 0) return "16 進数字でない文字があります";
  }
  std::vector<int> bytes;
  bytes.reserve(digits.size() / 2);
  // For example, "1F" becomes 1*16+15 = 31.
  for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(Hex(digits[i]) * 16 + Hex(digits[i + 1]));
  const size_t count = static_cast<size_t>(bytes[0]);
  // A count of 0x10 needs 21 bytes in all.
  if (bytes.size() != count + 5) return "バイト数が長さと合いません";
  // Only record types 0 to 5 pass.
  if (bytes[3] > 5) return "不明なレコード種別です";
  int sum = 0;
  for (int b : bytes) sum += b;
  // All bytes, checksum included, must sum to 0 mod 256. For ":00000001FF", the sum is 0x100.
  if ((sum & 0xFF) != 0) return "チェックサムが合いません";
  return std::nullopt;
}

std::optional<HexImageError> CheckIntelHexImage(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // Once a line has passed, it has at least 11 characters, so the type digits at positions 7 and
    // 8 can be read.
    if (auto e = IntelHexLineError(lines[i])) return HexImageError{static_cast<int>(i + 1), *e};
    // The upload never sends the last line ("qs" takes its place): it must
    // be the end-of-file record, and only it, or a record would be lost.
    const bool endOfFile = lines[i].compare(7, 2, "01") == 0;
    if (endOfFile && i + 1 < lines.size()) {
      return HexImageError{static_cast<int>(i + 1), "最終行より前に終了レコードがあります"};
    }
    if (!endOfFile && i + 1 == lines.size()) {
      return HexImageError{static_cast<int>(i + 1), "最終行が終了レコードではありません"};
    }
  }
  // An empty list passes with no error.
  return std::nullopt;
}

}  // namespace kova
