// Recorded-data download: the four download requests and the end of a
// download, where the stored record lines are decoded and listed.
#include <QDir>
#include <QFileInfo>
#include <cstring>

#include "base/codec.h"
#include "base/errors.h"
#include "base/globals.h"
#include "platform/clock.h"
#include "protocol/record_decoder.h"
#include "session/logger_session.h"

namespace kova {

namespace {
constexpr const char* kHeaderG = "date time,x(G),y(G),z(G),temperature(C)";
}  // namespace

const DownloadRequest kDownloadG{"G", kHeaderG, false, ListingLayout::Small, false, false};
const DownloadRequest kDownloadGPlain{"G", "Date,Xaxis,Yaxis,Zaxis,Temp", false, ListingLayout::Keep, false, false};
const DownloadRequest kDownloadD{"D", kHeaderG, true, ListingLayout::BelowProgress, true, true};
const DownloadRequest kDownloadC{"C", kHeaderG, true, ListingLayout::Small, false, true};

}  // namespace kova

namespace {

const std::string& MarkerLine() {
  static const std::string marker = kova::Cp932("//↓Irregular Record //");
  return marker;
}

}  // namespace

kova::StepId LoggerSession::StartDownload(const kova::DownloadRequest& b) {
  // The loader would take the command for a firmware line.
  if (Connected == 0 || LoaderHeld()) return 0;
  Timer1->SetInterval(0);
  ReplyArea.Clear();
  NoteDataSetOrigin();
  events_.ListingBusy(true, b.layout);
  events_.ShowProgress(true);
  DownloadStartTime = kova::Now();
  std::string header1 = "Start Year=" + kova::ToCp932(Value(kova::Shown::StartYear));
  if (b.scaleInHeader) header1 += " @1G=" + std::to_string(ScaleDivisor);
  ReplyArea.Add(header1);
  ReplyArea.Add(b.header2);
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
    events_.ShowProgress(false);
    events_.ListingBusy(false, b.layout);
    Timer1->SetInterval(1000);
    throw;
  }
  // The download takes over what was in flight: its bytes were flushed.
  kova::DownloadStep& step = BeginStep<kova::DownloadStep>(b);
  if (b.setsTitle) DataTitle = Value(kova::Shown::Scale) + Value(kova::Shown::DeviceId);
  RecordCount = 0;
  ReceivedRecordLines = 0;
  NonRecordLines = 0;
  OverflowRecordLines.clear();
  LinesBeyondListing.clear();
  ShowStatus(QStringLiteral("受信中"));
  ShowStop(true);
  return step.Id();
}

const kova::DownloadStep* LoggerSession::Download() const {
  return step_ && step_->Kind() == kova::StepKind::Download ? static_cast<const kova::DownloadStep*>(step_.get())
                                                              : nullptr;
}

bool LoggerSession::DownloadActive() const {
  const kova::DownloadStep* d = Download();
  return d != nullptr && d->Receiving();
}

namespace kova {

DownloadStep::DownloadStep(LoggerSession& s, const DownloadRequest& request) : ReplyingStep(s, StepKind::Download) {
  Wrote(request.command);
}

std::string DownloadStep::Awaited() const { return draining_ ? std::string() : SessionStep::Awaited(); }

void DownloadStep::OnLine() {
  LoggerSession& s = s_;
  if (draining_) {
    // The rest of a stopped download: read and dropped.
    s.ReplyLength = 0;
    s.ReplyLine[0] = '\0';
    return;
  }
  if (s.AxisMonitorActive == 1) {
    ReplyingStep::OnLine();
    return;
  }
  const size_t n = std::strlen(s.ReplyLine);
  const std::string_view line(s.ReplyLine, n);
  if (kova::IsRecordLine(line)) {
    // A record: stored as text, decoded at the end of the download. Records
    // beyond the table's capacity are counted, and the end says so.
    ++s.ReceivedRecordLines;
    if (s.RecordCount < kRecordLinesCapacity) {
      s.RecordLines[static_cast<size_t>(s.RecordCount)].assign(line);
      ++s.RecordCount;
    } else {
      s.OverflowRecordLines.emplace_back(line);
    }
    progressBehind_ = true;
    s.ReplyLength = 0;
    s.ReplyLine[0] = '\0';
    return;
  }
  // The logger's own words in a download (not its status and model lines)
  // are counted for the message at the end; every line of two or more
  // characters is shown, between the header lines and the data lines, in the
  // order it came.
  if (n >= 4 && s.ReplyLine[0] != '@' && s.ReplyLine[0] != 'T') ++s.NonRecordLines;
  ReplyingStep::OnLine();
}

// The progress, once per delivery: what it shows then is what it would show
// had it followed every record.
void DownloadStep::DeliveryEnded() {
  LoggerSession& s = s_;
  if (!progressBehind_) return;
  progressBehind_ = false;
  if (!draining_ && s.ProgressTextDue()) {
    // The count received, and the total where the logger announced one.
    s.ShowStatus(s.AnnouncedRecordCount
                     ? QStringLiteral("受信中: %1 / %2 件").arg(s.ReceivedRecordLines).arg(*s.AnnouncedRecordCount)
                     : QStringLiteral("受信中: %1 件").arg(s.ReceivedRecordLines));
  }
  s.Events().ProgressAt(s.RecordCount);
}

void DownloadStep::Listing() {
  LoggerSession& s = s_;
  if (draining_) {
    // A stopped download's answer has ended: the line is clean again.
    s.ShowStop(false);
    s.ShowStatus(s.KeptStatusText());
    return;
  }
  if (progressBehind_) s.Events().ProgressAt(s.RecordCount);
  progressBehind_ = false;
  receiving_ = false;
  s.EndOfDownload();
}

// "中止" or Escape: what arrived is listed and kept now; the rest of the
// logger's answer is read and dropped up to its prompt. Stopped again, the
// rest is let go.
void DownloadStep::Stop() {
  LoggerSession& s = s_;
  if (draining_) {
    s.ShowStop(false);
    s.ShowStatus(s.KeptStatusText());
    Abandon(StepEnd::Stopped);
    return;
  }
  if (progressBehind_) s.Events().ProgressAt(s.RecordCount);
  progressBehind_ = false;
  s.ReplyLength = 0;
  s.ReplyLine[0] = '\0';
  // The rest of the answer is read up to the prompt; on a line that is
  // closed already there is no rest, and supervision goes on at once.
  const bool open = s.ApdComPort1->Open();
  draining_ = open;
  receiving_ = false;
  s.EndOfDownload(DownloadEnd::Stopped);
  if (!open) {
    s.Timer1->SetInterval(1000);
    End(StepEnd::Stopped);
  }
}

void DownloadStep::EndShort(DownloadEnd end, StepEnd how) {
  LoggerSession& s = s_;
  if (draining_) {
    s.ShowStop(false);
    Abandon(how);
    return;
  }
  s.ApdComPort1->SetOpen(false);
  s.ReplyLength = 0;
  receiving_ = false;
  // The records received so far are listed; the one message tells why.
  s.EndOfDownload(end);
  s.SetValue(Shown::ReplyTail, FromCp932(s.ReplyLine));
  s.ReplyLine[0] = '\0';
  s.Timer1->SetInterval(1000);
  Abandon(how);
}

void DownloadStep::Lost() { EndShort(DownloadEnd::LineLost, StepEnd::LineLost); }
void DownloadStep::Silent() { EndShort(DownloadEnd::Silence, StepEnd::Silent); }
// The port was taken from under it: what arrived is listed, and the port
// is the person's.
void DownloadStep::Drop() {
  if (!draining_) {
    s_.ReplyLength = 0;
    s_.ReplyLine[0] = '\0';
    receiving_ = false;
    s_.EndOfDownload(DownloadEnd::Stopped);
  }
  End(StepEnd::Stopped);
}

}  // namespace kova

QString LoggerSession::KeptStatusText() const {
  return LastKeptPath.isEmpty() ? QString() : QStringLiteral("自動保存: %1").arg(QFileInfo(LastKeptPath).fileName());
}

QString LoggerSession::KeepShownRecording(kova::KeptKind kind, const std::vector<std::string>& more) {
  if (!KeepRecordings) {
    // The front end writes the recording where it was asked to: the records
    // past the table are handed to it instead of the kept file.
    LastKeptPath.clear();
    LinesBeyondListing = more;
    return {};
  }
  try {
    const kova::KeptFile kept = kova::KeepRecordingFile(Value(kova::Shown::DeviceId), kind, ReplyArea.Lines(), more);
    LastKeptPath = kept.path;
    ShowStatus(KeptStatusText());
    events_.RecordingKept(LastKeptPath);
    // Kept in the person's own data folder: the message says why and where.
    return kova::KeptElsewhereText(kept);
  } catch (const std::exception& e) {
    ShowStatus(QStringLiteral("自動保存できませんでした"));
    events_.RecordingKept(QString());
    return QStringLiteral("自動保存できませんでした (%1)。「保存」で保存してください。").arg(QString::fromUtf8(e.what()));
  }
}

void LoggerSession::EndOfDownload(kova::DownloadEnd end) {
  RecordCount = std::clamp(RecordCount, 0, kRecordLinesCapacity);
  // The year of "@Y" as the toolkit converts the caption. A caption that is
  // no number is reported, not replaced: the records stay stored, nothing is
  // listed, and the window is given back as after every download.
  QString yearError;
  int year = 0;
  try {
    year = StrToInt(Value(kova::Shown::StartYear));
  } catch (const EConvertError& e) {
    yearError = QString::fromUtf8(e.what());
  }
  const bool listing = yearError.isEmpty();
  if (listing) {
    kova::StartDecodePass(Decoder, year);
    ReplyArea.Reserve(static_cast<size_t>(ReplyArea.Count() + 2 * RecordCount));
    for (int i = 0; i < RecordCount; ++i) {
      const std::string& record = RecordLines[static_cast<size_t>(i)];
      const size_t n = std::min(record.size(), sizeof ReplyLine - 1);
      std::memcpy(ReplyLine, record.data(), n);
      ReplyLine[n] = '\0';
      Decoder.PrevRecordMonth = Decoder.RecordMonth;
      if (kova::DecodeRecord(ReplyLine, Decoder, MillisecondMode)) ReplyArea.Add(MarkerLine());
      ReplyArea.Add(ReplyLine);
      const int v = RecordCount + 2 - i;
      if (v % 100 == 0) events_.ProgressAt(v);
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
  const kova::DownloadStep* running = Download();
  const bool draining = running != nullptr && running->Draining();
  if (!draining) ShowStop(false);
  DataLineCount = listing ? RecordCount : 0;
  if (listing && Decoder.TimeInconsistent == 1) events_.Message(QStringLiteral("時間不整合"), MsgIcon::None);
  events_.ShowProgress(false);
  // Whole hours are not counted.
  const kova::DateTimeParts elapsed = kova::DecodeDateTime(kova::Now() - DownloadStartTime);
  SetValue(kova::Shown::Information,
           QStringLiteral("%1rec %2sec").arg(DataLineCount).arg(elapsed.minute * 60 + elapsed.second));
  events_.ListingBusy(false, kova::ListingLayout::Keep);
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
  } else if (!listing && ReceivedRecordLines > 0 && !LastKeptPath.isEmpty()) {
    text += QStringLiteral("\n受信した記録は受信したままの形で「%1」に保存しました。").arg(kept);
  } else if (ReceivedRecordLines > static_cast<uint64_t>(DataLineCount) && !LastKeptPath.isEmpty()) {
    text += QStringLiteral("\n受信した記録 %1 件はすべて「%2」に保存しました。").arg(ReceivedRecordLines).arg(kept);
  }
  if (draining) ShowStatus(QStringLiteral("残りの受信を読み捨てています"));
  if (listing) events_.DataSetReady();
  if (!text.isEmpty()) events_.Message(text, report.warning || !keptNote.isEmpty() ? MsgIcon::Stop : MsgIcon::Information);
}
