// Japanese texts of the program with their bytes in code page 932, shared by
// the Linux codec test and the Windows backend test so that both systems are
// held to the same bytes. The bytes follow Microsoft's table for the code
// page.
#pragma once

#include <string_view>

namespace kova::test {

struct Cp932Case {
  const char* what;
  std::u16string_view text;
  std::string_view bytes;
};

inline constexpr Cp932Case kCp932Cases[] = {
    {"the message after a download whose times run backwards",
     u"時間不整合",
     "\x8E\x9E\x8A\xD4\x95s\x90\xAE\x8D\x87"},
    {"the marker line the data file carries before an irregular record",
     u"//↓Irregular Record //",
     "//\x81\xABIrregular Record //"},
    {"a line of the configuration file (the reply area as saved)",
     u"記録開始 23.4℃",
     "\x8BL\x98^\x8AJ\x8En 23.4\x81\x8E"},
    {"captions of the main window",
     u"接<->続 取得 保存 グラフ サンプリング周期 閾値超検出",
     "\x90\xDA<->\x91\xB1 \x8E\xE6\x93\xBE \x95\xDB\x91\xB6 \x83O\x83\x89\x83t \x83T\x83\x93\x83v\x83\x8A\x83\x93\x83O\x8E\xFC\x8A\xFA \xE8\x87\x92l\x92\xB4\x8C\x9F\x8Fo"},
    {"a caption whose second byte is an ASCII backslash",
     u"表示",
     "\x95\\\x8E\xA6"},
    {"captions of the graph and statistics windows",
     u"印刷 計算結果 終了:",
     "\x88\xF3\x8D\xFC \x8Cv\x8EZ\x8C\x8B\x89\xCA \x8FI\x97\xB9:"},
    {"a statistics line",
     u"●データ数  : 1234個",
     "\x81\x9C\x83" "f\x81[\x83^\x90\x94  : 1234\x8C\xC2"},
    {"the font family the windows ask for",
     u"ＭＳ Ｐゴシック",
     "\x82l\x82r \x82o\x83S\x83V\x83" "b\x83N"},
    {"a file error naming a Japanese folder",
     u"ファイル「C:\\ログ\\KOVA001.csv」を作成できません。",
     "\x83t\x83@\x83" "C\x83\x8B\x81uC:\\\x83\x8D\x83O\\KOVA001.csv\x81v\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B"},
    {"characters that code page 932 maps unlike plain Shift-JIS",
     u"～－①",
     "\x81`\x81|\x87@"},
};

// Bytes that are no text of the code page, as a line from a disturbed serial
// line may carry. Each stands between "A" and "表示" in the tests; what
// replaces it differs between the systems, the text around it must not.
struct Cp932Garbled {
  const char* what;
  std::string_view bytes;
};

inline constexpr Cp932Garbled kCp932Garbled[] = {
    {"a byte no character begins with", "\x80"},
    {"single bytes that Microsoft's table gives to private use", "\xA0\xFD\xFE\xFF"},
    {"a lead byte before a space", "\x82 "},
    {"a lead byte before a control byte", "\x81\x7F"},
    {"an unassigned pair", "\x85\x40"},
};

inline constexpr std::string_view kCp932Before = "A";
inline constexpr std::string_view kCp932After = "\x95\x5C\x8E\xA6";  // "表示"

}  // namespace kova::test
