// Run under Wine against the Windows build: the program's Japanese texts pass
// through code page 932 byte-exact (the captions, the data file's texts, a
// configuration file written and read back). Exit code 0 when all hold.
#include <QDir>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/text_file.h"

namespace {

int failures = 0;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok    " : "FAILED", what.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main() {
  // The texts as the Windows code page holds them (reference bytes).
  struct Case {
    const char* utf8;
    const char* cp932hex;
  };
  const Case cases[] = {
      {"時間不整合", "8e9e8ad4957390ae8d87"},
      {"//↓Irregular Record //", "2f2f81ab4972726567756c6172205265636f7264202f2f"},
      {"接続", "90da91b1"},
      {"グラフ", "834f83898374"},
      {"統計", "939d8c76"},
      {"終了:", "8f4997b93a"},
      {"データ", "8366815b835e"},
      {"℃①ｶﾅ", "818e8740b6c5"},
  };
  for (const Case& c : cases) {
    const std::string bytes = kova::Cp932(c.utf8);
    Check(Hex(bytes) == c.cp932hex, std::string("encode ") + c.cp932hex + " -> " + Hex(bytes));
    const QString back = kova::FromCp932(bytes);
    Check(back == QString::fromUtf8(c.utf8), std::string("decode ") + c.cp932hex);
    Check(kova::ToCp932(back) == bytes, std::string("round trip ") + c.cp932hex);
  }

  // A configuration file: lines kept as bytes, written and read back.
  const std::vector<std::string> lines = {
      "TKS-300 Ver 1.23", "@C=1000 rec", "@K " + kova::Cp932("試験ロガー 第1号"), kova::Cp932("時間不整合"),
      kova::Cp932("//↓Irregular Record //"), "2026/12/13 05:00:00,0.01,0.02,0.98,21.5"};
  const QString path = QDir::temp().filePath(QStringLiteral("kova-text-check-設定.txt"));
  std::string expected;
  for (const std::string& l : lines) expected += l + "\r\n";
  try {
    kova::SaveLines(path, lines);
    const kova::TextHead head = kova::ReadTextHead(path, {1 << 20, 1000});
    Check(head.bytes == expected, "configuration file written and read back byte-exact");
    Check(!head.cut, "configuration file read whole");
  } catch (...) {
    Check(false, "configuration file could not be written or read");
  }
  QDir().remove(path);

  std::printf("%s\n", failures == 0 ? "all texts round-trip" : "texts changed on the way");
  return failures == 0 ? 0 : 1;
}
