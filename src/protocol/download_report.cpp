#include "protocol/download_report.h"

namespace kova {

QString DownloadReport(DownloadEnd end, const DownloadTally& t) {
  const bool missing = t.announced > 0 && t.kept < t.announced;
  QString text;
  switch (end) {
    case DownloadEnd::Prompt:
      if (!missing && t.nonRecords == 0) return {};
      break;
    case DownloadEnd::Silence:
      text = QStringLiteral("ダウンロード中にロガーが応答しなくなりました。");
      break;
    case DownloadEnd::LineLost:
      text = QStringLiteral("ダウンロード中にロガーとの回線が切れました。");
      break;
  }
  if (t.announced > 0 && (missing || end != DownloadEnd::Prompt)) {
    text += QStringLiteral("ロガーが知らせた記録 %1 件のうち、受信できたのは %2 件です。受信した記録を一覧にしました。")
                .arg(t.announced)
                .arg(t.kept);
  } else if (end != DownloadEnd::Prompt) {
    text += QStringLiteral("受信した記録 %1 件を一覧にしました。").arg(t.kept);
  }
  if (t.nonRecords > 0) {
    text += QStringLiteral("記録の形でない行が %1 行あり、一覧から除きました。").arg(t.nonRecords);
  }
  return text;
}

}  // namespace kova
