// Recorded-data download: the four download buttons and the end of a
// download, where the stored record lines are decoded and listed.
#include <QDir>
#include <QFileInfo>
#include <cstring>

#include "app/application.h"
#include "base/codec.h"
#include "base/errors.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "platform/clock.h"
#include "protocol/record_decoder.h"

// One download button: its command, header lines and window height.
struct DownloadButton {
  enum class Height { Small, Keep, BelowProgress };
  const char* command;
  const char* header2;
  bool scaleInHeader;  // " @1G=" + ScaleDivisor after the year
  Height height;
  bool openOnlyIfClosed;
  bool setsTitle;
};

namespace {

constexpr const char* kHeaderG = "date time,x(G),y(G),z(G),temperature(C)";
constexpr DownloadButton kButton3{"G", kHeaderG, false, DownloadButton::Height::Small, false, false};
constexpr DownloadButton kButton28{"G", "Date,Xaxis,Yaxis,Zaxis,Temp", false, DownloadButton::Height::Keep, false, false};
constexpr DownloadButton kButton30{"D", kHeaderG, true, DownloadButton::Height::BelowProgress, true, true};
constexpr DownloadButton kButton47{"C", kHeaderG, true, DownloadButton::Height::Small, false, true};

const std::string& MarkerLine() {
  static const std::string marker = kova::Cp932("//↓Irregular Record //");
  return marker;
}

}  // namespace

void TForm1::Button3Click() { StartDownload(kButton3); }
void TForm1::Button28Click() { StartDownload(kButton28); }
void TForm1::Button30Click() { StartDownload(kButton30); }
void TForm1::Button47Click() { StartDownload(kButton47); }

void TForm1::StartDownload(const DownloadButton& b) {
  if (Connected == 0) return;
  Timer1->SetInterval(0);
  Memo1->Clear();
  Memo1->setVisible(false);
  SavedFormHeight = Height();
  if (b.height == DownloadButton::Height::Small) SetHeight(160);
  if (b.height == DownloadButton::Height::BelowProgress) SetHeight(ProgressBar1->y() + 45);
  ProgressBar1->setVisible(true);
  DownloadStartTime = kova::Now();
  std::string header1 = "Start Year=" + kova::ToCp932(Label15->Caption());
  if (b.scaleInHeader) header1 += " @1G=" + std::to_string(ScaleDivisor);
  Memo1->Add(header1);
  Memo1->Add(b.header2);
  ReplyLength = 0;
  ReplyLine[0] = '\0';
  try {
    if (!b.openOnlyIfClosed || !ApdComPort1->Open()) ApdComPort1->SetOpen(true);
    ApdComPort1->FlushInBuffer();
    ApdComPort1->PutString(b.command);
  } catch (const std::exception&) {
    // Without a port there is no transfer to wait for and no prompt will
    // restart the timer: give the operator the window and the supervision
    // back before the error is shown, or the loss of the logger would never
    // be noticed.
    ProgressBar1->setVisible(false);
    SetHeight(SavedFormHeight);
    Memo1->setVisible(true);
    Timer1->SetInterval(1000);
    throw;
  }
  DownloadActive = 1;
  DownloadDraining = 0;
  if (b.setsTitle) DataTitle = ComboBox5->Text() + Label18->Caption();
  RecordCount = 0;
  ReceivedRecordLines = 0;
  NonRecordLines = 0;
  OverflowRecordLines.clear();
  ShowStatus(QStringLiteral("受信中"));
  ShowStop(true);
}

// "中止" or Escape during a download: what arrived is listed and kept now;
// the rest of the logger's answer is read and dropped up to its prompt.
void TForm1::StopDownload() {
  if (DownloadActive == 0) return;
  if (ProgressBehind) ProgressBar1->SetPosition(RecordCount);
  ProgressBehind = false;
  ReplyLength = 0;
  ReplyLine[0] = '\0';
  DownloadDraining = 1;
  EndOfDownload(kova::DownloadEnd::Stopped);
}

QString TForm1::KeptStatusText() const {
  return LastKeptPath.isEmpty() ? QString() : QStringLiteral("自動保存: %1").arg(QFileInfo(LastKeptPath).fileName());
}

QString TForm1::KeepShownRecording(kova::KeptKind kind, const std::vector<std::string>& more) {
  try {
    LastKeptPath = kova::KeepRecording(Label18->Caption(), kind, Memo1->Lines(), more);
    ShowStatus(KeptStatusText());
    StatusLabel->setToolTip(QDir::toNativeSeparators(LastKeptPath));
    return {};
  } catch (const std::exception& e) {
    ShowStatus(QStringLiteral("自動保存できませんでした"));
    StatusLabel->setToolTip(QString());
    return QStringLiteral("自動保存できませんでした (%1)。「保存」で保存してください。").arg(QString::fromUtf8(e.what()));
  }
}

void TForm1::EndOfDownload(kova::DownloadEnd end) {
  DownloadActive = 0;
  RecordCount = std::clamp(RecordCount, 0, kRecordLinesCapacity);
  // The year of "@Y" as the toolkit converts the caption. A caption that is
  // no number is reported, not replaced: the records stay stored, nothing is
  // listed, and the window is given back as after every download.
  QString yearError;
  int year = 0;
  try {
    year = StrToInt(Label15->Caption());
  } catch (const EConvertError& e) {
    yearError = QString::fromUtf8(e.what());
  }
  const bool listing = yearError.isEmpty();
  if (listing) {
    kova::StartDecodePass(Decoder, year);
    Memo1->Reserve(static_cast<size_t>(Memo1->Count() + 2 * RecordCount));
    for (int i = 0; i < RecordCount; ++i) {
      const std::string& record = RecordLines[static_cast<size_t>(i)];
      const size_t n = std::min(record.size(), sizeof ReplyLine - 1);
      std::memcpy(ReplyLine, record.data(), n);
      ReplyLine[n] = '\0';
      Decoder.PrevRecordMonth = Decoder.RecordMonth;
      if (kova::DecodeRecord(ReplyLine, Decoder, MillisecondMode)) Memo1->Add(MarkerLine());
      Memo1->Add(ReplyLine);
      const int v = RecordCount + 2 - i;
      if (v % 100 == 0) ProgressBar1->SetPosition(v);
    }
  }
  // Kept before it is shown: every record received, also those past the
  // table, which are decoded into the kept file only. Without a year the
  // records are kept as they came.
  QString keptNote;
  if (listing) {
    std::vector<std::string> more;
    more.reserve(OverflowRecordLines.size());
    char line[sizeof ReplyLine];
    for (const std::string& record : OverflowRecordLines) {
      const size_t n = std::min(record.size(), sizeof line - 1);
      std::memcpy(line, record.data(), n);
      line[n] = '\0';
      Decoder.PrevRecordMonth = Decoder.RecordMonth;
      if (kova::DecodeRecord(line, Decoder, MillisecondMode)) more.push_back(MarkerLine());
      more.emplace_back(line);
    }
    keptNote = KeepShownRecording(kova::KeptKind::Download, more);
  } else if (ReceivedRecordLines > 0) {
    std::vector<std::string> raw(RecordLines.begin(), RecordLines.begin() + RecordCount);
    raw.insert(raw.end(), OverflowRecordLines.begin(), OverflowRecordLines.end());
    keptNote = KeepShownRecording(kova::KeptKind::UndecodedRecords, raw);
  }
  OverflowRecordLines.clear();
  OverflowRecordLines.shrink_to_fit();
  if (!DownloadDraining) ShowStop(false);
  DataLineCount = listing ? RecordCount : 0;
  if (listing && Decoder.TimeInconsistent == 1) Ui().Message(QStringLiteral("時間不整合"), MsgIcon::None);
  ProgressBar1->setVisible(false);
  // Whole hours are not counted.
  const kova::DateTimeParts elapsed = kova::DecodeDateTime(kova::Now() - DownloadStartTime);
  Label33->SetCaption(QStringLiteral("%1rec %2sec").arg(DataLineCount).arg(elapsed.minute * 60 + elapsed.second));
  SetHeight(SavedFormHeight);
  Memo1->setVisible(true);
  // One message says what the operator should know: counts that differ
  // from the announcement, lines that were no records, a download the
  // watchdog ended, a year that is no number. The announced count is used
  // up; the next download compares with the next "@C" line.
  const kova::DownloadTally tally{.announced = AnnouncedRecordCount,
                                  .received = ReceivedRecordLines,
                                  .listed = static_cast<uint64_t>(DataLineCount),
                                  .otherLines = NonRecordLines,
                                  .noYear = !listing};
  AnnouncedRecordCount.reset();
  const kova::DownloadMessage report = kova::DownloadReport(end, tally);
  QString text = report.text;
  if (!listing) {
    // The conversion error as the exception box words it, then the rest.
    text = ExceptionBoxText(yearError) + (text.isEmpty() ? QString() : QStringLiteral("\n") + text);
  }
  const QString kept = QDir::toNativeSeparators(LastKeptPath);
  if (!keptNote.isEmpty()) {
    text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + keptNote;
  } else if (!listing && ReceivedRecordLines > 0) {
    text += QStringLiteral("\n受信した記録は受信したままの形で「%1」に保存しました。").arg(kept);
  } else if (ReceivedRecordLines > static_cast<uint64_t>(DataLineCount)) {
    text += QStringLiteral("\n受信した記録 %1 件はすべて「%2」に保存しました。").arg(ReceivedRecordLines).arg(kept);
  }
  if (DownloadDraining) ShowStatus(QStringLiteral("残りの受信を読み捨てています"));
  if (!text.isEmpty()) Ui().Message(text, report.warning || !keptNote.isEmpty() ? MsgIcon::Stop : MsgIcon::Information);
}
