#include "cli/commands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "analysis/download_info.h"
#include "base/codec.h"
#include "base/errors.h"
#include "base/kept_recordings.h"
#include "base/text_file.h"
#include "cli/exit_codes.h"
#include "cli/failure.h"
#include "cli/analysis_commands.h"
#include "cli/fan_out.h"
#include "cli/files.h"
#include "cli/link.h"
#include "cli/ports.h"
#include "cli/settings.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "control/dialog_values.h"
#include "platform/clock.h"
#include "platform/file_access.h"
#include "protocol/intel_hex.h"
#include "protocol/online_format.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace kova::cli {
namespace {

// ---------------------------------------------------------------- the link

// The silence a step may hear before it ends (--timeout; 0: none).
std::chrono::milliseconds SilenceLimit(const Options& o) {
  return std::chrono::milliseconds(static_cast<long long>(std::max(0.0, o.timeout) * 1000.0));
}

std::unique_ptr<LoggerLink> NewLink(const Options& o, const Port& port) {
  auto link = std::make_unique<LoggerLink>(port, SilenceLimit(o));
  link->quiet = o.quiet;
  return link;
}

std::unique_ptr<LoggerLink> OpenLink(const Options& o) {
  std::vector<Port> ports{o.port.empty() ? TheLoggerPort(o.generic) : PortFromArgument(QString::fromStdString(o.port))};
  UsePorts(ports);
  auto link = NewLink(o, ports.front());
  if (!link->Connect()) {
    // Interrupted while connecting: the connect's exchange is let end first.
    link->SeeInterrupts();
    link->RunUntil([&] { return link->Idle(); });
    throw Interrupted{};
  }
  return link;
}

// An interrupted command leaves the logger at its prompt: whatever runs is let
// end, unless Ctrl-C comes again.
void Settle(LoggerLink& link) {
  link.SeeInterrupts();
  link.RunUntil([&] { return link.Idle(); });
}

// Waits for the step a command started to end done; Ctrl-C lets it end
// first. A step that ended otherwise is a failure that names what went out.
void Await(LoggerLink& link, kova::StepId step) {
  if (link.AwaitDone(step)) return;
  Settle(link);
  throw Interrupted{};
}

// The session's messages, in the language, on standard error.
void TellMessages(LoggerLink& link, size_t from, bool quiet) {
  for (size_t i = from; i < link.messages.size(); ++i) {
    const LoggerLink::Told& m = link.messages[i];
    if (quiet && m.icon != MsgIcon::Stop) continue;
    Err(QStringLiteral("kova: ") + Localized(m.text));
  }
}

void Note(const Options& o, const QString& text) {
  if (!o.quiet) Err(text);
}

// ---------------------------------------------------------------- files

void PrintJson(const QJsonDocument& doc) { Out(QString::fromUtf8(doc.toJson(QJsonDocument::Indented))); }

QString DeviceId(LoggerLink& link) { return link.session().Value(kova::Shown::DeviceId); }
// The device ID in a proposed file name: as shown, unless it holds what a
// file name cannot (then as a kept recording's name has it).
QString FileId(LoggerLink& link) { return kova::FileNameId(DeviceId(link)); }

// ---------------------------------------------------------------- tables

void PrintTable(const std::vector<QStringList>& rows) {
  std::vector<int> widths;
  for (const QStringList& r : rows) {
    for (qsizetype i = 0; i < r.size(); ++i) {
      if (static_cast<size_t>(i) >= widths.size()) widths.push_back(0);
      widths[static_cast<size_t>(i)] = std::max(widths[static_cast<size_t>(i)], DisplayWidth(r[i]));
    }
  }
  QString out;
  for (const QStringList& r : rows) {
    QString line;
    for (qsizetype i = 0; i < r.size(); ++i) {
      line += i + 1 < r.size() ? PadRight(r[i], widths[static_cast<size_t>(i)] + 2) : r[i];
    }
    out += line.trimmed().isEmpty() ? QString() : line + QLatin1Char('\n');
  }
  Out(out);
}

void PrintStatus(LoggerLink& link, const Options& o) {
  if (o.json) {
    PrintJson(QJsonDocument(StatusJson(link)));
    return;
  }
  std::vector<QStringList> rows;
  for (const StatusLine& l : StatusLines(link)) rows.push_back({l.name, l.value, l.about});
  PrintTable(rows);
}

// ---------------------------------------------------------------- clock

// The logger's answer to "t" as it came: the lines from `from` on.
QString ClockAnswer(LoggerLink& link, int from) {
  QStringList said;
  const kova::TextLines& lines = link.session().ReplyArea;
  for (int i = std::max(0, from); i < lines.Count(); ++i) said << lines.LineText(i).trimmed();
  return said.join(QStringLiteral(" / "));
}

// A date and time in the answer, where it has the form the program gives the
// logger with "s" ("yyyy/mm/dd hh:mm:ss"). The answer's form is the logger's
// own: one that does not hold it is shown as it came, and nothing fails.
std::optional<QDateTime> LoggerClock(const QString& answer) {
  static const QRegularExpression re(QStringLiteral("(\\d{4})/(\\d{1,2})/(\\d{1,2}) +(\\d{1,2}):(\\d{2}):(\\d{2})"));
  const QRegularExpressionMatch m = re.match(answer);
  if (!m.hasMatch()) return std::nullopt;
  const QDateTime t(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                    QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
  if (!t.isValid()) return std::nullopt;
  return t;
}

void TellClock(LoggerLink& link, int from, const QDateTime& computer, const Options& o) {
  const QString answer = ClockAnswer(link, from);
  const std::optional<QDateTime> logger = LoggerClock(answer);
  const QString computerText = computer.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  // The logger counts whole seconds: so does the difference.
  const std::optional<qint64> difference =
      logger ? std::optional<qint64>(computer.addMSecs(-computer.time().msec()).secsTo(*logger)) : std::nullopt;
  if (o.json) {
    QJsonObject j;
    j[QStringLiteral("port")] = link.port().ShortName();
    j[QStringLiteral("answer")] = answer;
    j[QStringLiteral("logger")] = logger ? QJsonValue(IsoText(*logger)) : QJsonValue(QJsonValue::Null);
    j[QStringLiteral("computer")] = IsoText(computer);
    j[QStringLiteral("difference_seconds")] = difference ? QJsonValue(*difference) : QJsonValue(QJsonValue::Null);
    PrintJson(QJsonDocument(j));
    return;
  }
  if (!logger) {
    PrintTable({{T("logger", "ロガー"), answer.isEmpty() ? T("(no answer text)", "(応答の文字なし)") : answer},
                {T("computer", "コンピューター"), computerText}});
    return;
  }
  QString verdict;
  if (*difference == 0) {
    verdict = T("the same second", "同じ秒です");
  } else if (*difference > 0) {
    verdict = T("the logger is %1 s ahead", "ロガーが %1 秒進んでいます").arg(*difference);
  } else {
    verdict = T("the logger is %1 s behind", "ロガーが %1 秒遅れています").arg(-*difference);
  }
  PrintTable({{T("logger", "ロガー"), logger->toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))},
              {T("computer", "コンピューター"), computerText},
              {T("difference", "差"), verdict}});
}

// The clock text "s" sends counts whole seconds: it is read as a second
// begins, so that the logger's clock is set within milliseconds of the
// computer's (the window's tick sends a text up to a second old).
void ReadClockOnTheSecond(LoggerSession& s) {
  QThread::msleep(static_cast<unsigned long>(1000 - QTime::currentTime().msec()));
  s.ReadClock();
}

bool Confirm(const Options& o, const QString& question) {
  if (o.yes) return true;
  if (!StdinIsTerminal()) {
    throw Failure{kExitUsage, T("%1\nNo terminal to ask: confirm with --yes", "%1\n確認できる端末がありません。--yes で確認してください")
                                  .arg(question)};
  }
  return AskYesNo(question);
}

// ---------------------------------------------------------------- transfers

// What a transfer that ended short tells: why, what arrived, and where it
// was written (empty: nowhere).
Failure ShortTransfer(LoggerLink& link, const kova::StepReport& report, const QString& what, uint64_t arrived,
                      std::optional<uint64_t> asked, const QString& unit, const QString& file) {
  QString why = link.StepFailure(report).text;
  const QString count = asked ? T("%1 of %2 %3 arrived", "%2 %3 のうち %1 を受信しました").arg(arrived).arg(*asked).arg(unit)
                              : T("%1 %2 arrived", "%2 %1 を受信しました").arg(arrived).arg(unit);
  const QString where = file.isEmpty() ? T("nothing was written", "何も書き込んでいません")
                                       : T("written to %1", "%1 に書き込みました").arg(file);
  return {kExitTransfer, T("%1 ended short: %2; %3; %4", "%1 が途中で終わりました: %2。%3。%4").arg(what, why, count, where)};
}

// Writes what a transfer brought where it was asked for; when that cannot be
// done, the lines go to the folder of kept recordings instead (what arrived
// is never thrown away), and the failure names where they are.
QString WriteTransfer(LoggerLink& link, const Target& target, const std::vector<std::string>& lines, bool force,
                      kova::KeptKind kind) {
  try {
    return WriteLines(target, lines, force);
  } catch (const Failure& f) {
    kova::KeptFile kept;
    try {
      kept = kova::KeepRecordingFile(DeviceId(link), kind, lines);
    } catch (const std::exception&) {
      throw f;
    }
    throw Failure{f.code, f.text + T("; what arrived was written to %1 instead", "。受信したものは代わりに %1 に書き込みました")
                                       .arg(QDir::toNativeSeparators(kept.path))};
  }
}

struct DownloadResult {
  QStringList files;  // the data file first
  uint64_t records = 0;
  uint64_t irregular = 0;
  double seconds = 0;
  std::optional<uint64_t> announced;
  uint64_t otherLines = 0;
};

// Stops a transfer on Ctrl-C: the session's stop (what arrived is listed),
// then the rest of the logger's answer up to its prompt. A second Ctrl-C
// leaves at once.
void StopTransfer(LoggerLink& link, const Options& o) {
  link.SeeInterrupts();
  link.session().Stop();
  if (!link.Idle()) {
    Note(o, T("stopping: the rest of the logger's answer is read up to its prompt (Ctrl-C again leaves at once)",
              "中止します: ロガーの応答の残りをプロンプトまで読み捨てます (もう一度 Ctrl-C ですぐに終了)"));
  }
  if (!link.RunUntil([&] { return link.Idle(); })) {
    link.session().Stop();
    Note(o, T("left before the logger's prompt: it may still be sending", "ロガーのプロンプトを待たずに終了しました。ロガーはまだ送信中かもしれません"));
  }
}

// A download's progress as a line for the kova that runs this one (--all).
void TellProgress(uint64_t received, uint64_t announced) {
  Err(QStringLiteral("%1%2 %3").arg(QString::fromLatin1(kProgressLine)).arg(received).arg(announced));
}

DownloadResult Download(LoggerLink& link, const Options& o, const DownloadFiles& files) {
  LoggerSession& s = link.session();
  const size_t messagesBefore = link.messages.size();
  Progress progress(!o.quiet, T("downloading", "受信中"), T("records", "件"));
  link.progress = &progress;
  QElapsedTimer clock;
  clock.start();
  kova::StepId step = 0;
  try {
    step = s.StartDownload(kova::kDownloadD);
  } catch (const std::exception& e) {
    throw FailureOf(e, link.port());
  }
  QElapsedTimer told;
  uint64_t announced = 0;  // the count is used up by the download's end
  const bool done = link.RunUntil([&] {
    progress.Show(s.ReceivedRecordLines, s.AnnouncedRecordCount);
    announced = s.AnnouncedRecordCount.value_or(announced);
    // For a kova that runs this one as one of many (download --all).
    if (o.progressLines && (!told.isValid() || told.elapsed() >= 200)) {
      told.start();
      TellProgress(s.ReceivedRecordLines, announced);
    }
    return link.ended.count(step) > 0;
  });
  if (o.progressLines) TellProgress(s.ReceivedRecordLines, announced);
  progress.Clear();
  link.progress = nullptr;
  if (!done) {
    // Stopped by the person: the logger still holds its records.
    StopTransfer(link, o);
    throw Interrupted{};
  }
  const kova::StepReport report = link.ended.at(step);

  DownloadResult r;
  r.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  r.records = s.ReceivedRecordLines;
  r.otherLines = s.NonRecordLines;
  // The count the logger announced is used up by the download's end; the
  // connect's status told it.
  if (const auto n = StrToIntDef(s.Value(kova::Shown::RecordCountText), -1); n >= 0) r.announced = static_cast<uint64_t>(n);
  const bool complete = report.end == kova::StepEnd::Done;
  if (s.DataLineCount == 0 && s.ReceivedRecordLines > 0) {
    throw Failure{kExitTransfer, T("the year the logger reported (%1) is no number: %2 records arrived and could not be "
                                   "decoded; nothing was written",
                                   "ロガーが知らせた年 (%1) が数字ではありません。記録 %2 件を受信しましたが一覧にできませんでした。何も書き込んでいません")
                                     .arg(s.Value(kova::Shown::StartYear))
                                     .arg(s.ReceivedRecordLines)};
  }
  // A transfer that ended short tells it once, below, with where the records went.
  if (complete) TellMessages(link, messagesBefore, o.quiet);
  std::vector<std::string> lines = s.ReplyArea.Lines();
  lines.insert(lines.end(), s.LinesBeyondListing.begin(), s.LinesBeyondListing.end());
  const DownloadWritten written = WriteDownload(o, files, lines, s.DataSetInfo, DeviceId(link));
  r.files = written.files;
  r.irregular = static_cast<uint64_t>(written.irregular);
  if (!complete) {
    throw ShortTransfer(link, report, T("the download", "ダウンロード"), s.ReceivedRecordLines, r.announced, T("records", "件"),
                        r.files.value(0));
  }
  return r;
}

QJsonObject DownloadJson(LoggerLink& link, const DownloadResult& r) {
  QJsonObject j;
  j[QStringLiteral("port")] = link.port().ShortName();
  j[QStringLiteral("device")] = QString::fromStdString(link.port().device);
  j[QStringLiteral("id")] = DeviceId(link);
  j[QStringLiteral("file")] = r.files.value(0);
  j[QStringLiteral("files")] = QJsonArray::fromStringList(r.files);
  j[QStringLiteral("records")] = static_cast<qint64>(r.records);
  j[QStringLiteral("irregular")] = static_cast<qint64>(r.irregular);
  j[QStringLiteral("seconds")] = r.seconds;
  j[QStringLiteral("announced")] = r.announced ? QJsonValue(static_cast<qint64>(*r.announced)) : QJsonValue(QJsonValue::Null);
  j[QStringLiteral("other_lines")] = static_cast<qint64>(r.otherLines);
  return j;
}

int DownloadAll(const Options& o);

// Every logger asked at once; each answers (or is given up) by itself. A
// failure per port: of its opening or of its connect.
struct Connected {
  std::vector<std::unique_ptr<LoggerLink>> links;
  std::vector<std::optional<Failure>> failures;
};

// The connect ended done: the logger answered.
bool Linked(LoggerLink& link) {
  const std::optional<kova::StepReport> r = link.ConnectReport();
  return r && r->end == kova::StepEnd::Done && link.session().LinkUp == 1;
}

Connected ConnectAll(const Options& o, const std::vector<Port>& ports) {
  Connected c;
  c.failures.resize(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    c.links.push_back(NewLink(o, ports[i]));
    try {
      c.links[i]->BeginConnect();
    } catch (const Failure& f) {
      c.failures[i] = f;
    }
  }
  const int interrupts = Interrupts();
  for (;;) {
    bool all = true;
    for (size_t i = 0; i < c.links.size(); ++i) all = all && (c.failures[i] || c.links[i]->ConnectEnded());
    if (all) break;
    if (Interrupts() > interrupts) throw Interrupted{};
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  for (size_t i = 0; i < c.links.size(); ++i) {
    if (!c.failures[i] && c.links[i]->failure) c.failures[i] = c.links[i]->failure;
  }
  return c;
}

}  // namespace

// ---------------------------------------------------------------- list

int RunList(const Options& o) {
  std::vector<Port> ports = o.port.empty() ? LoggerPorts(o.generic) : std::vector<Port>{PortFromArgument(QString::fromStdString(o.port))};
  if (ports.empty()) (void)TheLoggerPort(o.generic);  // says what was searched
  UsePorts(ports);
  auto [links, failures] = ConnectAll(o, ports);
  QJsonArray json;
  std::optional<int> firstFailure;
  bool anyAnswered = false;
  std::vector<QStringList> rows{{QStringLiteral("PORT"), QStringLiteral("DEVICE"), QStringLiteral("USB"), QStringLiteral("MODEL"),
                                 QStringLiteral("FIRMWARE"), QStringLiteral("ID"), QStringLiteral("STATE")}};
  for (size_t i = 0; i < links.size(); ++i) {
    LoggerLink& link = *links[i];
    QJsonObject j;
    j[QStringLiteral("port")] = ports[i].ShortName();
    j[QStringLiteral("device")] = QString::fromStdString(ports[i].device);
    j[QStringLiteral("usb")] = ports[i].Usb().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ports[i].Usb());
    QString model, firmware, id, state;
    if (!failures[i] && !Linked(link)) {
      failures[i] = Failure{kExitNoAnswer, T("no answer", "応答なし")};
    } else if (!failures[i] && !link.AnsweredAsLogger()) {
      failures[i] = Failure{kExitNoLogger, T("answered, but not as a logger", "ロガーではない応答")};
    }
    if (failures[i]) {
      state = failures[i]->text;
      j[QStringLiteral("error")] = state;
      j[QStringLiteral("exit_code")] = failures[i]->code;
      if (!firstFailure) firstFailure = failures[i]->code;
    } else {
      anyAnswered = true;
      // The model line begins with the model's name; the rest of it names the firmware.
      const QString line = ModelLine(link).trimmed();
      const qsizetype blank = line.indexOf(QLatin1Char(' '));
      model = blank < 0 ? line : line.left(blank);
      firmware = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
      id = link.reported.count(kova::Shown::DeviceId) ? DeviceId(link) : QString();
      state = T("answered", "応答あり");
      j[QStringLiteral("model")] = model;
      j[QStringLiteral("firmware")] = firmware;
      j[QStringLiteral("model_line")] = line;
      j[QStringLiteral("id")] = id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id);
      j[QStringLiteral("id_text")] = link.reported.count(kova::Shown::IdText)
                                          ? QJsonValue(link.session().Value(kova::Shown::IdText).trimmed())
                                          : QJsonValue(QJsonValue::Null);
    }
    json.append(j);
    rows.push_back({ports[i].ShortName(), QString::fromStdString(ports[i].device), ports[i].Usb(), model, firmware, id, state});
  }
  if (o.json) {
    PrintJson(QJsonDocument(json));
  } else {
    PrintTable(rows);
  }
  // Listed, and at least one logger answered; otherwise why the first did not.
  return anyAnswered || !firstFailure ? kExitOk : *firstFailure;
}

// ---------------------------------------------------------------- status, set, config

int RunStatus(const Options& o) {
  if (o.all) return RunForAll(o, QStringLiteral("status"));
  auto link = OpenLink(o);
  PrintStatus(*link, o);
  TellMessages(*link, 0, o.quiet);  // "This is not a TKS-300", a negative count
  return kExitOk;
}

int RunSet(const Options& o) {
  // Everything is checked before anything is sent.
  const std::vector<Change> changes = ParseChanges(o.settings);
  if (changes.empty()) throw Failure{kExitUsage, T("set: give NAME=VALUE ...", "set: 名前=値 を指定してください")};
  if (o.all) return RunForAll(o, QStringLiteral("set"));
  auto link = OpenLink(o);
  for (const Change& c : changes) {
    if (!Apply(*link, c)) {
      Settle(*link);
      throw Interrupted{};
    }
  }
  // What the logger holds now, read back.
  Await(*link, link->session().ReadVersion());
  TellMessages(*link, 0, o.quiet);
  PrintStatus(*link, o);
  return kExitOk;
}

int RunConfig(const Options& o) {
  auto link = OpenLink(o);
  // "VER", then the reply area as "SAV" writes it.
  Await(*link, link->session().ReadVersion());
  TellMessages(*link, 0, o.quiet);
  const Target target = TargetOf(o.output, QStringLiteral("Config-kova") + FileId(*link) + QStringLiteral(".txt"), QString());
  CheckFree(target, o.force);
  const QString file = WriteLines(target, link->session().ReplyArea.Lines(), o.force);
  if (!target.toStdout) Note(o, T("%1: configuration written to %2", "%1: 設定を %2 に書き込みました").arg(link->port().ShortName(), file));
  return kExitOk;
}

// ---------------------------------------------------------------- clock, start, standby

int RunClock(const Options& o) {
  if (o.all) return RunForAll(o, QStringLiteral("clock"));
  auto link = OpenLink(o);
  LoggerSession& s = link->session();
  const int from = s.ReplyArea.Count();
  if (o.show) {
    Await(*link, s.RequestTime());
    TellClock(*link, from, QDateTime::currentDateTime(), o);
    return kExitOk;
  }
  // The logger's clock is set by its start command "s" (the window's
  // "新規開始"): it starts a new recording and may clear its memory first.
  if (!Confirm(o, T("The logger's clock is set with its start command: it starts a new recording and may clear the "
                    "records it holds. Set the clock of the logger on %1?",
                    "ロガーの時計は開始コマンドで合わせます。新しい記録が始まり、ロガーの記録が消えることがあります。%1 のロガーの時計を合わせますか？")
                      .arg(link->port().Name()))) {
    Err(T("kova: the clock was not set", "kova: 時計は合わせていません"));
    return kExitFailed;
  }
  ReadClockOnTheSecond(s);
  Await(*link, s.StartNow());
  TellClock(*link, from, QDateTime::currentDateTime(), o);
  return kExitOk;
}

int RunStart(const Options& o) {
  const QString mode = QString::fromStdString(o.startMode);
  QString clockShort;
  if (mode == QLatin1String("at")) {
    // The logger takes month, day, hour and minute: a time within the next year.
    const QString text = QString::fromStdString(o.startTime).trimmed();
    QDateTime when;
    for (const char* format : {"yyyy-MM-ddTHH:mm", "yyyy-MM-dd HH:mm", "yyyy/MM/dd HH:mm", "yyyy-MM-ddTHH:mm:ss"}) {
      when = QDateTime::fromString(text, QString::fromLatin1(format));
      if (when.isValid()) break;
    }
    if (!when.isValid()) {
      throw Failure{kExitUsage, T("start at: \"%1\" is no date and time; give it as 2026-12-24T08:00",
                                  "start at: 「%1」は日時ではありません。2026-12-24T08:00 の形で指定してください")
                                    .arg(text)};
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (when <= now || when > now.addYears(1)) {
      throw Failure{kExitUsage, T("start at: %1 is not within the next year (the logger takes month, day, hour and minute)",
                                  "start at: %1 はこれから1年の間にありません (ロガーが受け取るのは月日時分です)")
                                    .arg(text)};
    }
    // The reservation dialog's notice, as a warning: the choice stands.
    const int chosen = kova::ReservationStamp(when.date().month(), when.date().day(), when.time().hour(), when.time().minute());
    const int shown = kova::ReservationStamp(now.date().month(), now.date().day(), now.time().hour(), now.time().minute());
    const QString notice = kova::ConfirmNotice(chosen, shown);
    if (!notice.isEmpty()) {
      Note(o, QStringLiteral("kova: ") + (Japanese() ? notice
                                                    : chosen < shown ? QStringLiteral("the start falls in the next year")
                                                                     : QStringLiteral("the start is far ahead")));
    }
    clockShort = when.toString(QStringLiteral("MM/dd HH:mm"));
  } else if (!o.startTime.empty()) {
    throw Failure{kExitUsage, T("start %1 takes no time", "start %1 に日時は指定できません").arg(mode)};
  } else if (mode != QLatin1String("now") && mode != QLatin1String("sleep")) {
    throw Failure{kExitUsage, T("start: now, sleep or at TIME", "start: now、sleep または at 日時")};
  }
  if (o.all) return RunForAll(o, QStringLiteral("start"));
  auto link = OpenLink(o);
  LoggerSession& s = link->session();
  const int from = s.ReplyArea.Count();
  if (mode == QLatin1String("sleep")) {
    s.ReadClock();
  } else {
    ReadClockOnTheSecond(s);
  }
  kova::StepId step = 0;
  if (mode == QLatin1String("now")) {
    step = s.SelectStartMode(QStringLiteral("今すぐ開始"));
  } else if (mode == QLatin1String("sleep")) {
    step = s.SelectStartMode(QStringLiteral("Sleep"));
  } else {
    // As the reservation dialog's confirmation leaves it.
    s.ClockShort = kova::ToCp932(clockShort);
    s.SetValue(kova::Shown::LinkClock, clockShort);
    s.ReservationState = 1;
    step = s.SelectStartMode(QStringLiteral("予約開始"));
  }
  // The whole chain is awaited, however slowly the logger answers each
  // command of it: a reserved start is never cut after "s".
  Await(*link, step);
  TellMessages(*link, 0, o.quiet);
  if (mode == QLatin1String("sleep")) {
    Note(o, T("%1: the logger sleeps (start mode %2)", "%1: ロガーはスリープです (開始設定 %2)")
                .arg(link->port().ShortName(), s.Value(kova::Shown::StartMode)));
  } else if (mode == QLatin1String("now")) {
    Note(o, T("%1: recording started", "%1: 記録を開始しました").arg(link->port().ShortName()));
    if (!o.quiet) TellClock(*link, from, QDateTime::currentDateTime(), o);
  } else {
    Note(o, T("%1: recording starts at %2", "%1: %2 に記録を開始します").arg(link->port().ShortName(), clockShort));
  }
  return kExitOk;
}

int RunStandby(const Options& o) {
  auto link = OpenLink(o);
  // The window's "StandBy": "f", and its answer.
  static const kova::CommandRow standBy{"f", kova::kGuardConnected, 0, kova::CommandArg::None, -1};
  Await(*link, link->session().RunCommandRow(standBy));
  TellMessages(*link, 0, o.quiet);
  Note(o, T("%1: standby", "%1: スタンバイ").arg(link->port().ShortName()));
  return kExitOk;
}

// ---------------------------------------------------------------- download, capture

int RunDownload(const Options& o) {
  if (o.all) return DownloadAll(o);
  if (o.output == "-" && o.json) throw Failure{kExitUsage, T("-o - and --json both want standard output", "-o - と --json はどちらも標準出力を使います")};
  CheckDownloadOptions(o);  // before the logger is asked for anything
  auto link = OpenLink(o);
  const DownloadFiles files = PlanDownload(o, QStringLiteral("KOVA") + FileId(*link));
  const DownloadResult r = Download(*link, o, files);
  if (o.json) {
    PrintJson(QJsonDocument(DownloadJson(*link, r)));
  } else {
    Note(o, T("%1: %2 records, %3 irregular, %4 s, %5", "%1: 記録 %2 件、不整合 %3 件、%4 秒、%5")
                .arg(link->port().ShortName())
                .arg(r.records)
                .arg(r.irregular)
                .arg(r.seconds, 0, 'f', 1)
                .arg(r.files.join(QStringLiteral(", "))));
  }
  return kExitOk;
}

int RunCapture(const Options& o) {
  // The window takes 5 to 360 seconds.
  int seconds = 0;
  try {
    seconds = StrToInt(QString::fromStdString(o.seconds));
  } catch (const EConvertError& e) {
    throw Failure{kExitUsage, QStringLiteral("capture: ") + Localized(QString::fromUtf8(e.what()))};
  }
  if (seconds < 5 || seconds > 360) throw Failure{kExitUsage, T("capture: 5 to 360 seconds", "capture: 5 から 360 秒です")};
  auto link = OpenLink(o);
  LoggerSession& s = link->session();
  const Target target = TargetOf(o.output, QStringLiteral("KOVA") + FileId(*link), QStringLiteral(".csv"));
  CheckFree(target, o.force);
  const size_t messagesBefore = link->messages.size();
  link->inputAnswer = QString::number(seconds);
  Progress progress(!o.quiet, T("capturing", "取得中"), T("lines", "行"));
  link->progress = &progress;
  const kova::StepId step = s.StartOnlineCapture();
  int total = seconds * 200;
  bool done = link->RunUntil([&] {
    if (const kova::CaptureStep* c = s.Capture(); c != nullptr && c->Streaming()) {
      total = c->LineTotal();
      progress.Show(static_cast<uint64_t>(std::max(0, c->LineIndex() - 1)), static_cast<uint64_t>(total));
    }
    return link->ended.count(step) > 0;
  });
  progress.Clear();
  link->progress = nullptr;
  if (!done) {
    // Ctrl-C: the lines that arrived are listed and kept, as the window's
    // "中止" keeps them; the blank's prompt is awaited (Ctrl-C again: not).
    StopTransfer(*link, o);
    done = link->ended.count(step) > 0;
  }
  kova::StepReport report;
  if (done) {
    report = link->ended.at(step);
  } else {
    report.kind = kova::StepKind::Capture;
    report.end = kova::StepEnd::Stopped;
  }
  const kova::TextLines& area = s.ReplyArea;
  // A capture that streamed is listed between its start line and its end line.
  const bool listed = area.Count() >= 3 && area.LineText(0).startsWith(QStringLiteral("Start Time=")) &&
                      area.LineText(area.Count() - 1).startsWith(QStringLiteral("End=>"));
  if (!listed) {
    if (report.end == kova::StepEnd::Stopped) throw Interrupted{};
    if (report.end != kova::StepEnd::Done) throw link->StepFailure(report);
  }
  const int lines = std::max(0, area.Count() - 3);  // the two lines before the samples, the end line after
  const bool complete = report.end == kova::StepEnd::Done && Interrupts() == 0;
  if (complete) TellMessages(*link, messagesBefore, o.quiet);
  const QString file = WriteTransfer(*link, target, area.Lines(), o.force, kova::KeptKind::Capture);
  if (report.end == kova::StepEnd::Stopped || !complete) {
    if (report.end == kova::StepEnd::Silent || report.end == kova::StepEnd::LineLost) {
      throw ShortTransfer(*link, report, T("the capture", "オンラインデータ取得"), static_cast<uint64_t>(lines),
                          static_cast<uint64_t>(total), T("lines", "行"), file);
    }
    Err(T("kova: %1: the capture was stopped; %2 lines written to %3", "kova: %1: オンラインデータ取得を中止しました。%2 行を %3 に書き込みました")
            .arg(link->port().ShortName())
            .arg(lines)
            .arg(file));
    throw Interrupted{};
  }
  if (o.json) {
    QJsonObject j;
    j[QStringLiteral("port")] = link->port().ShortName();
    j[QStringLiteral("file")] = file;
    j[QStringLiteral("seconds")] = seconds;
    j[QStringLiteral("lines")] = lines;
    PrintJson(QJsonDocument(j));
  } else {
    Note(o, T("%1: %2 lines of %3 s, %4", "%1: %2 行 (%3 秒)、%4").arg(link->port().ShortName()).arg(lines).arg(seconds).arg(file));
  }
  return kExitOk;
}

// ---------------------------------------------------------------- monitor

int RunMonitor(const Options& o) {
  if (o.all) return RunForAll(o, QStringLiteral("monitor"));
  if (o.count < 0) throw Failure{kExitUsage, T("monitor: --count takes 1 or more", "monitor: --count は 1 以上です")};
  auto link = OpenLink(o);
  LoggerSession& s = link->session();
  int printed = 0;
  bool readerGone = false;
  link->onStepEnded = [&](const kova::StepReport& r) {
    if (s.AxisMonitorActive != 1 || r.end != kova::StepEnd::Done || r.kind != kova::StepKind::Poll) return;
    if (o.count > 0 && printed >= o.count) return;
    if (link->reported.count(kova::Shown::AxisX) == 0) return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString time = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    auto axis = [&](kova::Shown what) -> std::optional<int> {
      int v = 0;
      const std::string text = kova::ToCp932(s.Value(what));
      if (kova::ReadMonitorValue(text, v)) return v;
      return std::nullopt;
    };
    QString temperature = s.Value(kova::Shown::Temperature).trimmed();
    if (temperature.endsWith(QLatin1Char('C'))) temperature.chop(1);
    const auto x = axis(kova::Shown::AxisX), y = axis(kova::Shown::AxisY), z = axis(kova::Shown::AxisZ);
    if (o.json) {
      // The counts as the logger gives them, and in g by its counts per G
      // (its status's scale); the temperature as text and in °C.
      auto g = [&](std::optional<int> v) {
        return v ? QJsonValue(static_cast<double>(*v) / std::max(1, s.ScaleDivisor)) : QJsonValue(QJsonValue::Null);
      };
      bool celsius = false;
      const double t = temperature.trimmed().toDouble(&celsius);
      QJsonObject j;
      j[QStringLiteral("time")] = IsoText(now);
      j[QStringLiteral("port")] = link->port().ShortName();
      j[QStringLiteral("id")] = link->reported.count(kova::Shown::DeviceId) ? QJsonValue(DeviceId(*link)) : QJsonValue(QJsonValue::Null);
      j[QStringLiteral("x")] = x ? QJsonValue(*x) : QJsonValue(QJsonValue::Null);
      j[QStringLiteral("y")] = y ? QJsonValue(*y) : QJsonValue(QJsonValue::Null);
      j[QStringLiteral("z")] = z ? QJsonValue(*z) : QJsonValue(QJsonValue::Null);
      j[QStringLiteral("x_g")] = g(x);
      j[QStringLiteral("y_g")] = g(y);
      j[QStringLiteral("z_g")] = g(z);
      j[QStringLiteral("temperature")] = temperature.trimmed();
      j[QStringLiteral("temperature_c")] = celsius ? QJsonValue(t) : QJsonValue(QJsonValue::Null);
      readerGone = !Out(QString::fromUtf8(QJsonDocument(j).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
      auto text = [](std::optional<int> v) { return v ? QString::number(*v) : QStringLiteral("-"); };
      readerGone = !Out(QStringLiteral("%1  X=%2  Y=%3  Z=%4  T=%5C\n")
                            .arg(time, text(x).rightJustified(4), text(y).rightJustified(4), text(z).rightJustified(4),
                                 temperature.trimmed()));
    }
    ++printed;
  };
  s.ToggleMonitor();
  // Until Ctrl-C, the count, or a reader of the lines that has gone.
  const bool counted = link->RunUntil([&] { return readerGone || (o.count > 0 && printed >= o.count); });
  link->onStepEnded = nullptr;
  // The poll in flight is answered before the monitor ends: Ctrl-C is the
  // monitor's ordinary end. Then the monitor ends as the window's does: the
  // next tick reads the status once.
  link->SeeInterrupts();
  if (link->RunUntil([&] { return link->Idle(); })) {
    s.ToggleMonitor();
    link->RunUntil([&] { return s.StatusReadRequest == 0 && link->Idle(); });
  }
  (void)counted;
  return kExitOk;
}

// ---------------------------------------------------------------- update

namespace {

// An update goes on to its end when the terminal that started it closes;
// its end is then written where the person finds it: a text file in the
// folder of kept recordings (Documents/KOVA-VIEW), named by the time.
void LeaveUpdateResult(const QString& text) {
  if (!HungUp()) return;
  const QString name = QStringLiteral("kova-update-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  try {
    QDir().mkpath(kova::KeptRoot());
    kova::SaveBytes(QDir(kova::KeptRoot()).filePath(name), (text + QLatin1Char('\n')).toStdString(), false);
  } catch (const std::exception&) {
    // Nowhere to leave it: the logger's own state tells.
  }
}

}  // namespace

int RunUpdate(const Options& o) {
  // Whatever happens to the terminal, an update that has begun goes on.
  KeepRunningOnHangUp();
  // The image first: from the file, or the one a packager embedded.
  QByteArray bytes;
  QString source;
  if (!o.image.empty()) {
    source = QString::fromStdString(o.image);
    kova::TextHead head;
    try {
      head = kova::ReadTextHead(source, {64u << 20, 1 << 20});
    } catch (const std::exception& e) {
      throw Failure{kExitFile, Localized(QString::fromUtf8(e.what()))};
    }
    if (head.cut) throw Failure{kExitFile, T("%1 is too large for a firmware image", "%1 はファームウェアイメージとしては大きすぎます").arg(source)};
    bytes = QByteArray::fromStdString(head.bytes);
  } else {
    QFile embedded(QStringLiteral(":/firmware/image.hex"));
    if (!embedded.open(QIODevice::ReadOnly)) {
      throw Failure{kExitFailed, T("this kova carries no firmware image and none was given (kova update IMAGE.hex); nothing was sent",
                                   "この kova にはファームウェアイメージが含まれておらず、指定もありません (kova update IMAGE.hex)。何も送信していません")};
    }
    source = T("the image embedded in kova", "kova に含まれるイメージ");
    bytes = embedded.readAll();
  }
  kova::TextLines image;
  image.SetTextBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (image.Count() == 0) throw Failure{kExitFile, T("%1 holds no lines", "%1 に行がありません").arg(source)};
  if (auto bad = kova::CheckIntelHexImage(image.Lines())) {
    throw Failure{kExitFile, T("line %1 of %2 is not valid (%3); nothing was sent", "%2 の %1 行目が不正です (%3)。何も送信していません")
                                 .arg(bad->lineNumber)
                                 .arg(source, Localized(QString::fromStdString(bad->reason)))};
  }
  auto link = OpenLink(o);
  LoggerSession& s = link->session();
  if (!link->modelAccepted) {
    throw Failure{kExitFailed, T("the logger on %1 does not name itself a TKS-300 (%2): not updated", "%1 のロガーは TKS-300 ではありません (%2)。更新しません")
                                   .arg(link->port().Name(), ModelLine(*link))};
  }
  if (!Confirm(o, T("The logger on %1 goes into its firmware loader and stays there until the update has completed; "
                    "it can neither record nor be set meanwhile. Update it with %2 (%3 lines)?",
                    "%1 のロガーをファームウェア更新用のローダーに切り替えます。ロガーは更新が完了するまでローダーにとどまり、記録も設定もできません。%2 (%3 行) で更新しますか？")
                      .arg(link->port().Name(), source)
                      .arg(image.Count()))) {
    Err(T("kova: not updated", "kova: 更新していません"));
    return kExitFailed;
  }
  // All lines but the end-of-file record, which "qs" replaces.
  const int dataLines = std::max(image.Count(), 2) - 1;
  for (const std::string& line : image.Lines()) s.FirmwareImage.Add(line);
  link->answerYes = true;
  const size_t messagesBefore = link->messages.size();
  link->noticeWithoutTerminal = true;  // an update tells what it awaits, on a terminal or not
  s.EnterLoader();
  if (!s.LoaderHeld()) {
    TellMessages(*link, messagesBefore, false);
    return kExitFailed;
  }
  Note(o, T("Do not release or power off the logger until the update has completed.", "更新が完了するまでロガーを外したり電源を切ったりしないでください。"));
  // The loader is given the time a person gives it in the window between
  // "Start" and "Update" before it is asked to erase.
  QElapsedTimer entered;
  entered.start();
  QTimer wake;
  wake.start(50);
  const auto pause = static_cast<qint64>(std::max(0.0, o.loaderWait) * 1000.0);
  if (!link->RunUntil([&] { return entered.elapsed() >= pause; })) {
    link->SeeInterrupts();
    s.Stop();
    Err(T("kova: the update was not started; the logger stays in its loader: run kova update again to update it",
          "kova: 更新を始めませんでした。ロガーはローダーにいます。kova update をもう一度実行してください"));
    throw Interrupted{};
  }
  wake.stop();
  s.StartUpdate();
  Progress progress(!o.quiet, T("updating", "更新中"), T("lines", "行"));
  link->progress = &progress;
  const bool done = link->RunUntil([&] {
    if (s.UpdateState == LoggerSession::UpdateStage::Sending) progress.Show(s.ApdComPort1->PacedLinesSent(), s.PacedDataLines() + 1);
    return s.UpdateState == LoggerSession::UpdateStage::None;
  });
  progress.Clear();
  link->progress = nullptr;
  if (!done) {
    link->SeeInterrupts();
    s.Stop();
    Err(T("kova: the update was stopped; the logger stays in its loader: run kova update again to update it",
          "kova: 更新を中止しました。ロガーはローダーにいます。kova update をもう一度実行してください"));
    throw Interrupted{};
  }
  // The update's end says how it went: completed (with lines the loader
  // refused, if any), or ended with the line lost.
  const auto last = std::find_if(link->messages.rbegin(), link->messages.rend(), [](const LoggerLink::Told& m) {
    return m.text.startsWith(QStringLiteral("ファームウェア"));
  });
  const bool completed = last != link->messages.rend() && last->text.startsWith(QStringLiteral("ファームウェアの更新が完了しました"));
  if (completed && last->icon != MsgIcon::Stop) {
    const QString text = T("%1: the firmware update has completed: %2 lines sent, confirmed by the logger",
                           "%1: ファームウェアの更新が完了しました。%2 行を送り、ロガーが終了を確認しました")
                             .arg(link->port().ShortName())
                             .arg(dataLines);
    Note(o, text);
    LeaveUpdateResult(text);
    return kExitOk;
  }
  QString text = last != link->messages.rend() ? last->text : QString();
  if (!Japanese()) {
    if (completed) {
      QStringList refused;
      for (const int line : s.FirmwareRefusedLines) {
        refused << (line > dataLines ? QStringLiteral("qs") : QString::number(line));
      }
      text = QStringLiteral("the update completed, but the loader refused lines ('!'): ") + refused.join(QStringLiteral(", "));
    } else {
      text = QStringLiteral("the update ended before it completed (the line to the logger was lost); the logger stays in "
                            "its loader: run kova update again");
    }
  }
  LeaveUpdateResult(QStringLiteral("kova: ") + text);
  throw Failure{kExitTransfer, text};
}

// ---------------------------------------------------------------- download --all

namespace {

int DownloadAll(const Options& o) {
  if (!o.port.empty()) throw Failure{kExitUsage, T("--all takes no --port", "--all と --port は一緒に使えません")};
  if (o.output == "-") throw Failure{kExitUsage, T("--all writes one file per logger: -o takes a folder", "--all はロガーごとにファイルを書きます。-o にはフォルダーを指定してください")};
  const QString folder = o.output.empty() ? QDir::currentPath() : QString::fromStdString(o.output);
  if (!QFileInfo(folder).isDir()) throw Failure{kExitFile, T("%1 is no folder", "%1 はフォルダーではありません").arg(folder)};
  CheckDownloadOptions(o);
  const QString table = PlanTable(o, folder);
  std::vector<Port> ports = LoggerPorts(o.generic);
  if (ports.empty()) (void)TheLoggerPort(o.generic);
  UsePorts(ports);

  // The device IDs first, all loggers at once: the file names are those the
  // save dialog proposes, with the port added where two loggers share an ID.
  std::vector<QString> ids(ports.size());
  std::vector<std::optional<Failure>> failures;
  {
    Connected connected = ConnectAll(o, ports);
    failures = std::move(connected.failures);
    const auto& links = connected.links;
    for (size_t i = 0; i < links.size(); ++i) {
      if (!failures[i] && !Linked(*links[i])) {
        failures[i] = Failure{kExitNoAnswer, T("no logger answered on %1", "%1 でロガーが応答しません").arg(ports[i].Name())};
      } else if (!failures[i] && !links[i]->AnsweredAsLogger()) {
        failures[i] = links[i]->NotALogger();
      }
      if (!failures[i]) ids[i] = FileId(*links[i]);
    }
  }  // the ports are released for the downloads
  std::vector<QString> names(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    if (failures[i]) continue;
    const bool shared = std::count(ids.begin(), ids.end(), ids[i]) > 1;
    names[i] = QDir(folder).filePath(QStringLiteral("KOVA") + ids[i] +
                                     (shared ? QLatin1Char('-') + QFileInfo(ports[i].ShortName()).fileName() : QString()) +
                                     QStringLiteral(".csv"));
  }
  // One process per logger, side by side, as "kova download" each; the
  // progress counts the records of all of them.
  std::vector<ChildRun> children(ports.size());
  std::vector<std::pair<uint64_t, uint64_t>> counts(ports.size());  // received, announced
  Progress progress(!o.quiet, T("downloading", "受信中"), T("records", "件"));
  for (size_t i = 0; i < ports.size(); ++i) {
    if (failures[i]) continue;
    QStringList args{QStringLiteral("download"), QStringLiteral("--port"), QString::fromStdString(ports[i].device),
                     QStringLiteral("-o"), names[i], QStringLiteral("--json"), QStringLiteral("--quiet"),
                     QStringLiteral("--progress-lines")};
    if (o.force) args << QStringLiteral("--force");
    if (!o.format.empty()) args << QStringLiteral("--format") << QString::fromStdString(o.format);
    if (o.oneG > 0) args << QStringLiteral("--one-g") << QString::number(o.oneG);
    args << AnalysisArguments(o) << QStringLiteral("--timeout") << QString::number(o.timeout);
    if (!o.utcOffset.empty()) args << QStringLiteral("--utc-offset") << QString::fromStdString(o.utcOffset);
    if (!o.timeZone.empty()) args << QStringLiteral("--tz") << QString::fromStdString(o.timeZone);
    children[i].port = ports[i];
    children[i].args = args;
  }
  RunChildren(children, [&](ChildRun& c) {
    const size_t i = static_cast<size_t>(&c - children.data());
    // The child's progress lines are taken; the rest of its standard error
    // waits for the summary below.
    QByteArray rest;
    for (const QByteArray& line : ChildRun::TakeLines(c.err)) {
      if (line.startsWith(kProgressLine)) {
        const QList<QByteArray> n = line.mid(static_cast<qsizetype>(std::strlen(kProgressLine))).split(' ');
        if (n.size() == 2) counts[i] = {n[0].toULongLong(), n[1].toULongLong()};
      } else {
        rest += line + '\n';
      }
    }
    c.err.prepend(rest);
    uint64_t received = 0, announced = 0;
    for (const auto& [r, a] : counts) {
      received += r;
      announced += a;
    }
    progress.Show(received, announced > 0 ? std::optional<uint64_t>(announced) : std::nullopt);
  });
  progress.Clear();
  // A line per logger.
  int exit = kExitOk;
  QJsonArray json;
  std::vector<QStringList> rows;
  std::vector<std::string> downloaded;  // the data files, for the table
  for (size_t i = 0; i < ports.size(); ++i) {
    QJsonObject j;
    int code = kExitOk;
    QString line;
    if (failures[i]) {
      code = failures[i]->code;
      line = failures[i]->text;
      j[QStringLiteral("port")] = ports[i].ShortName();
      j[QStringLiteral("error")] = line;
    } else {
      ChildRun& c = children[i];
      code = c.Code();
      const QJsonDocument summary = QJsonDocument::fromJson(c.out);
      if (code == kExitOk && summary.isObject()) {
        j = summary.object();
        line = T("%1 records, %2 irregular, %3 s, %4", "記録 %1 件、不整合 %2 件、%3 秒、%4")
                   .arg(j[QStringLiteral("records")].toInteger())
                   .arg(j[QStringLiteral("irregular")].toInteger())
                   .arg(j[QStringLiteral("seconds")].toDouble(), 0, 'f', 1)
                   .arg(j[QStringLiteral("files")].toVariant().toStringList().join(QStringLiteral(", ")));
      } else {
        line = QString::fromUtf8(c.err).trimmed();
        if (line.startsWith(QStringLiteral("kova: "))) line = line.mid(6);
        j[QStringLiteral("port")] = ports[i].ShortName();
        j[QStringLiteral("error")] = line;
      }
    }
    j[QStringLiteral("exit_code")] = code;
    json.append(j);
    rows.push_back({ports[i].ShortName(), code == kExitOk ? QStringLiteral("ok") : QString::number(code), line});
    if (code == kExitOk) downloaded.push_back(names[i].toStdString());
    if (exit == kExitOk && code != kExitOk) exit = code;
  }
  if (Interrupts() > 0) exit = kExitInterrupted;
  if (!table.isEmpty() && Interrupts() == 0) {
    const int code = WriteRecordingTable(o, downloaded, table);
    if (exit == kExitOk) exit = code;
  }
  if (o.json) {
    PrintJson(QJsonDocument(json));
  } else {
    std::vector<int> widths{0, 0};
    QString out;
    for (const QStringList& r : rows) widths[0] = std::max(widths[0], DisplayWidth(r[0]));
    for (const QStringList& r : rows) out += PadRight(r[0], widths[0] + 2) + PadRight(r[1], 5) + r[2] + QLatin1Char('\n');
    if (o.quiet && exit == kExitOk) return exit;
    // The lines are the summary of what happened: standard error, as a single download's.
    for (const QString& l : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) Err(l);
  }
  return exit;
}

}  // namespace

}  // namespace kova::cli
