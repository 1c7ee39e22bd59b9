/*
 * Chooses the language of the command line once, then gives it text in that language. T picks one
 * of two UTF-8 literals. Localized turns the session's Japanese messages into English. Each line
 * is split at "。", and each sentence is tried against a table built on first use from kSentences.
 * In that table every "%N" becomes a capture group of an anchored regular expression, and the
 * captured values go into the English template by their number. A sentence the table does not know
 * is kept in Japanese with its "。".
 */
#include "cli/texts.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace kova::cli {
namespace {

bool DecideJapanese() {
#ifdef _WIN32
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
#else
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // Only the first variable that is set and not empty decides: LC_ALL=C with LANG=ja_JP gives
    // English, and LANG is never read.
    if (v != nullptr && *v != '\0') return v[0] == 'j' && v[1] == 'a';
  }
  return false;
#endif
}

// The session's sentences (without their closing "。") and their English;
// %1, %2, ... stand for the values, in either order.
struct Sentence {
  const char* ja;
  const char* en;
};
// The list is tried in order and the first whole-sentence match wins. A session message translates
// only when its text, without "。", is exactly one of these Japanese forms, so a reworded message
// stays in Japanese.
constexpr Sentence kSentences[] = {
    {"データ数不具合", "The record count the logger reported is negative (data count fault)"},
    {"時間不整合", "Time inconsistency: records whose time does not run forward are marked //↓Irregular Record //"},
    {"ダウンロード中にロガーが応答しなくなりました", "The logger stopped answering during the download"},
    {"ダウンロード中にロガーとの回線が切れました", "The line to the logger was lost during the download"},
    {"ダウンロードを中止しました", "The download was stopped"},
    {"ロガーが知らせた記録 %1 件のうち、受信できたのは %2 件です", "Of the %1 records the logger announced, %2 arrived"},
    {"ロガーが知らせた記録は %1 件、送られてきた記録は %2 件でした", "The logger announced %1 records and sent %2"},
    {"記録 %1 件を受信しましたが、開始年が分からないため一覧にできませんでした",
     "%1 records arrived, but without a start year they could not be decoded"},
    {"一覧に入るのは %1 件までのため、受信した記録 %2 件のうち先頭の %1 件を一覧にしました",
     "The listing holds %1 records: the first %1 of the %2 received are listed"},
    {"受信した記録を一覧にしました", "The records received are listed"},
    {"受信した記録 %1 件を一覧にしました", "The %1 records received are listed"},
    {"受信した %1 件はすべて一覧にしました", "All %1 received are listed"},
    {"記録の形でない行が %1 行あり、見出しとデータ行の間に受信した順に表示しました",
     "%1 lines were no records; they stand between the header lines and the data lines in the order they came"},
    {"オンラインデータ取得中にロガーが応答しなくなりました", "The logger stopped answering during the online capture"},
    {"オンラインデータ取得中にロガーとの回線が切れました", "The line to the logger was lost during the online capture"},
    {"受信した %1 行を一覧にしました", "The %1 lines received are listed"},
    {"オンラインデータ取得を中止しました", "The online capture was stopped"},
    {"形の正しくないサンプル行が %1 行ありました", "%1 sample lines were not of the logger's shape"},
    {"取得は最後まで続け、その行も受信したまま一覧に含めました",
     "The capture went on to its end and lists them as they came"},
    {"ロガーが応答しなくなったため、続きのコマンドを送りませんでした",
     "As the logger stopped answering, the rest of the commands were not sent"},
    {"ロガーとの回線が切れたため、続きのコマンドを送りませんでした",
     "As the line to the logger was lost, the rest of the commands were not sent"},
    {"「中止」で止めたため、続きのコマンドを送りませんでした", "As it was stopped, the rest of the commands were not sent"},
    {"送ったコマンド: %1", "Sent: %1"},
    {"送らなかったコマンド: %1", "Not sent: %1"},
    {"'%1' は整数ではありません", "'%1' is not an integer"},
    {"COM%1（%2）を開く権限がありません", "No permission to open COM%1 (%2)"},
    {"シリアルポートを使うには、このユーザーを dialout グループに加えて（sudo usermod -aG dialout ユーザー名）、"
     "ログインし直してください",
     "To use serial ports, add this user to the dialout group (sudo usermod -aG dialout USER) and log in again"},
    {"ポートを使う権限をシステム管理者に確かめてください", "Ask the system's administrator for the right to use the port"},
    {"COM%1（%2）はプロセス %3（%4）が使用中です", "COM%1 (%2) is in use by process %3 (%4)"},
    {"このプログラムにはファームウェアイメージが含まれていません", "This program carries no firmware image"},
    {"何も送信していません", "Nothing was sent"},
    {"送信するファームウェアの行がありません", "The firmware image has no lines to send"},
    {"ファームウェアイメージの %1 行目が不正です (%2)", "Line %1 of the firmware image is not valid (%2)"},
    {"送信する行が、このプログラムの持つファームウェアイメージと一致しません",
     "The lines to send are not the firmware image this program carries"},
    {"「Start」からやり直してください", "Start again from \"Start\""},
    // The Intel HEX check's reasons.
    {"開始記号 ':' がありません", "no start code ':'"},
    {"長さが不正です", "wrong length"},
    {"16 進数字でない文字があります", "a character that is no hexadecimal digit"},
    {"バイト数が長さと合いません", "the byte count does not match the length"},
    {"不明なレコード種別です", "unknown record type"},
    {"チェックサムが合いません", "wrong checksum"},
    {"最終行より前に終了レコードがあります", "an end-of-file record before the last line"},
    {"最終行が終了レコードではありません", "the last line is no end-of-file record"},
};

struct Compiled {
  QRegularExpression ja;
  QString en;
  // Group 1 holds the value of order[0], group 2 that of order[1], and so on, so the English side
  // can name its values in any order.
  QStringList order;  // the placeholder of each group, in the order of the groups
};

const std::vector<Compiled>& Table() {
  // The table is built once, when it is first used, by this lambda, and it lives until the program
  // ends.
  static const std::vector<Compiled> table = [] {
    std::vector<Compiled> t;
    // One digit only: "%12" would be placeholder 1 followed by a literal "2".
    static const QRegularExpression placeholder(QStringLiteral("%(\\d)"));
    for (const Sentence& s : kSentences) {
      const QString ja = QString::fromUtf8(s.ja);
      QString pattern;
      QStringList order;
      qsizetype at = 0;
      for (auto it = placeholder.globalMatch(ja); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The text between placeholders is escaped so that it matches literally, whatever
        // characters it holds.
        pattern += QRegularExpression::escape(ja.mid(at, m.capturedStart() - at));
        const QString name = m.captured(1);
        // A value named twice is the same value both times.
        pattern += order.contains(name) ? QStringLiteral("\\%1").arg(order.indexOf(name) + 1) : QStringLiteral("(.+?)");
        if (!order.contains(name)) order << name;
        at = m.capturedEnd();
      }
      pattern += QRegularExpression::escape(ja.mid(at));
      // The anchors make the lazy groups stretch to cover the whole sentence, and a sentence with
      // extra text before or after it does not match.
      t.push_back({QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')), QString::fromUtf8(s.en), order});
    }
    return t;
  }();
  return table;
}

// Returns the sentence itself when nothing matches; Localized tells a translation from a miss by
// comparing the two.
QString SentenceInEnglish(const QString& sentence) {
  for (const Compiled& c : Table()) {
    const QRegularExpressionMatch m = c.ja.match(sentence);
    if (!m.hasMatch()) continue;
    QString en = c.en;
    // "ロガーが知らせた記録 120 件のうち、受信できたのは 118 件です" captures "120" and "118", giving "Of the 120 records
    // the logger announced, 118 arrived".
    for (qsizetype i = 0; i < c.order.size(); ++i) en.replace(QLatin1Char('%') + c.order[i], m.captured(static_cast<int>(i + 1)));
    return en;
  }
  return sentence;
}

}  // namespace

bool Japanese() {
  // The environment or the display language is read only at the first call; a change after it has
  // no effect.
  static const bool japanese = DecideJapanese();
  return japanese;
}

// English comes first in the arguments, unlike the Japanese-first order of kSentences.
QString T(const char* en, const char* ja) { return QString::fromUtf8(Japanese() ? ja : en); }

QString Localized(const QString& sessionText) {
  if (Japanese()) return sessionText;
  static const QString kStop = QStringLiteral("。");
  QStringList lines;
  // Line breaks are kept: each line is translated on its own, and the lines are joined with "\n"
  // again.
  for (const QString& line : sessionText.split(QLatin1Char('\n'))) {
    QStringList sentences;
    qsizetype from = 0;
    while (from < line.size()) {
      const qsizetype stop = line.indexOf(kStop, from);
      const QString part = stop < 0 ? line.mid(from) : line.mid(from, stop - from);
      // A part that had a "。" after it is noted, so that its English gets a "." in its place; a
      // last part with no "。" gets no full stop.
      from = stop < 0 ? line.size() : stop + 1;
      // Parts that are only blanks are dropped. Other parts are not trimmed, so a sentence with
      // blanks around it does not match the anchored table.
      if (part.trimmed().isEmpty()) continue;
      const QString en = SentenceInEnglish(part);
      const bool ended = stop >= 0;
      // "ダウンロードを中止しました。何も送信していません。" becomes "The download was stopped. Nothing was sent.", with
      // the sentences joined by one space.
      sentences << (en == part ? part + (ended ? kStop : QString()) : en + (ended ? QStringLiteral(".") : QString()));
    }
    lines << sentences.join(QLatin1Char(' '));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace kova::cli
