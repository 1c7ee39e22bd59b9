/*
 * Builds the one message shown at the end of a download from how it ended and a tally of counts.
 * The text is built as a sequence of sentences: why the download ended, how the logger's announced
 * count compares with what arrived, how much was listed, and how many non-record lines came. A
 * download that ended at the prompt, with matching counts, everything listed and no stray lines,
 * gives empty text. The warning flag is set for silence, a lost line, or a missing year.
 */
#include "protocol/download_report.h"

namespace kova {

DownloadMessage DownloadReport(DownloadEnd end, const DownloadTally& t) {
  const bool atPrompt = end == DownloadEnd::Prompt;
  const bool countsDiffer = t.announced && *t.announced != t.received;
  QString text;
  switch (end) {
    case DownloadEnd::Prompt:
      break;
    case DownloadEnd::Silence:
      text = QStringLiteral("ダウンロード中にロガーが応答しなくなりました。");
      break;
    case DownloadEnd::LineLost:
      text = QStringLiteral("ダウンロード中にロガーとの回線が切れました。");
      break;
    case DownloadEnd::Stopped:
      text = QStringLiteral("ダウンロードを中止しました。");
      break;
  }
  // Without the prompt, the announced count is always compared. For example, 100 announced and 60
  // received reads "60 of 100".
  if (!atPrompt && t.announced) {
    text += QStringLiteral("ロガーが知らせた記録 %1 件のうち、受信できたのは %2 件です。")
                .arg(*t.announced)
                .arg(t.received);
  } else if (atPrompt && countsDiffer) {
    text += QStringLiteral("ロガーが知らせた記録は %1 件、送られてきた記録は %2 件でした。")
                .arg(*t.announced)
                .arg(t.received);
  }
  // A missing year takes the place of both listing sentences, and it is said only when records
  // actually arrived.
  if (t.noYear) {
    if (t.received > 0) {
      text +=
          QStringLiteral("記録 %1 件を受信しましたが、開始年が分からないため一覧にできませんでした。").arg(t.received);
    }
  } else if (t.listed < t.received) {
    // For example, 5 listed of 8 received says the first 5 were listed.
    text += QStringLiteral("一覧に入るのは %1 件までのため、受信した記録 %2 件のうち先頭の %1 件を一覧にしました。")
                .arg(t.listed)
                .arg(t.received);
  } else if (!atPrompt) {
    // The announced count has already been stated above, so the received count is not repeated
    // here.
    text += t.announced ? QStringLiteral("受信した記録を一覧にしました。")
                        : QStringLiteral("受信した記録 %1 件を一覧にしました。").arg(t.received);
  } else if (countsDiffer) {
    text += QStringLiteral("受信した %1 件はすべて一覧にしました。").arg(t.received);
  }
  if (t.otherLines > 0) {
    text += QStringLiteral("記録の形でない行が %1 行あり、見出しとデータ行の間に受信した順に表示しました。")
                .arg(t.otherLines);
  }
  const bool lost = end == DownloadEnd::Silence || end == DownloadEnd::LineLost;
  // A download that was stopped, or one that ended at the prompt, stays informational unless no
  // year was given.
  return {text, lost || t.noYear};
}

}  // namespace kova
