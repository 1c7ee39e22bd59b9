/*
 * Builds and runs the reservation time dialog, with four two-digit lists for month, day, hour and
 * minute, a colon label and an OK button, all placed from fixed pixel values. Each time the
 * program shows it, the dialog is centred on the main window and the lists are filled from the
 * session's ClockShort and the current time; the packed stamp of that is kept in ShownStamp. A
 * digit typed into a list first rewrites that list's text. A day change is checked against the
 * month, and a one-second timer, which also runs while the dialog is hidden, writes back the day
 * that check returns. OK stores the chosen time as ClockShort, updates the shown link clock and,
 * when a reserved start was waiting, runs the main window's start mode handler again.
 */
#include "dialogs/form5.h"

#include <QShowEvent>
#include <utility>

#include "app/application.h"
#include "base/codec.h"
#include "base/errors.h"
#include "app/form1.h"
#include "base/globals.h"
#include "app/ui_seam.h"
#include "control/dialog_values.h"
#include "dialogs/dialog_window.h"
#include "platform/clock.h"

TForm5* Form5 = nullptr;

namespace {

// The four lists in a row, each 40 pixels wide with its caption above it.
struct ListRow {
  TComboBox* TForm5::*list;
  TLabel* TForm5::*label;
  int left;
  const char* caption;
  int first, last;  // items, two digits each
  bool zeroAgain;   // "00" once more after the last item
};

// The hour list holds 00 to 23 and then 00 again, 25 items; the minute list holds 00 to 59 and
// then 00, 61 items.
const ListRow kLists[] = {
    {&TForm5::ComboBox1, &TForm5::Label1, 24, "月", 1, 12, false},
    {&TForm5::ComboBox2, &TForm5::Label2, 80, "日", 1, 31, false},
    {&TForm5::ComboBox3, &TForm5::Label3, 144, "時", 0, 23, true},
    {&TForm5::ComboBox4, &TForm5::Label4, 192, "分", 0, 59, true},
};

constexpr int kListTop = 32;
constexpr int kListWidth = 40;
constexpr int kListHeight = 23;
constexpr int kCaptionTop = 16;

// Pads to two digits with zeros; for example, 7 becomes "07".
QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Like the toolkit, leave a text that does not change alone: setting it again
// would move the caret and drop the selection while the operator types.
void SetListText(TComboBox& list, const QString& text) {
  if (list.Text() != text) list.SetText(text);
}

kova::ReservationTexts ListTexts(const TForm5& f) {
  return {f.ComboBox1->Text(), f.ComboBox2->Text(), f.ComboBox3->Text(), f.ComboBox4->Text()};
}

}  // namespace

TForm5::TForm5(QWidget* parent) : TForm(parent) {
  Form5 = this;
  setObjectName(QStringLiteral("Form5"));
  SetCaption(QStringLiteral("予約時間"));
  kova::SetDialogFrame(*this);
  SetBounds(0, 0, 261, 117);

  // Each caption sits 14 pixels in from its list's left edge, above the 40-pixel list.
  for (const ListRow& row : kLists) {
    auto* label = new TLabel(this);
    label->SetCaption(QString::fromUtf8(row.caption));
    label->setGeometry(row.left + 14, kCaptionTop, 12, 14);
    // The pointer to member picks the field this row fills, so the loop sets Label1 to Label4 and
    // ComboBox1 to ComboBox4.
    this->*row.label = label;

    auto* list = new TComboBox(this);
    list->setGeometry(row.left, kListTop, kListWidth, kListHeight);
    // Inline completion would put digits into the text that were never typed.
    list->setCompleter(nullptr);
    for (int i = row.first; i <= row.last; ++i) list->AddItem(TwoDigits(i));
    if (row.zeroAgain) list->AddItem(QStringLiteral("00"));
    // Lists start with empty text; FormShow fills them.
    list->SetText(QString());
    this->*row.list = list;
  }
  const std::pair<TComboBox*, bool (TForm5::*)(QChar)> filters[] = {{ComboBox1, &TForm5::ComboBox1KeyPress},
                                                                    {ComboBox2, &TForm5::ComboBox2KeyPress},
                                                                    {ComboBox3, &TForm5::ComboBox3KeyPress},
                                                                    {ComboBox4, &TForm5::ComboBox4KeyPress}};
  for (const auto& filter : filters) {
    const auto handler = filter.second;
    // The member function pointer is copied into the lambda because the filters array is gone once
    // the constructor returns.
    filter.first->OnKeyPress = [this, handler](QChar key) {
      bool pass = false;
      RunHandler([&] { pass = (this->*handler)(key); });
      return pass;
    };
  }
  // Only the day list is checked on change; month, hour and minute are not.
  connect(ComboBox2, &TComboBox::Change, this, [this] { RunHandler([this] { ComboBox2Change(); }); });

  Label5 = new TLabel(this);
  QFont bold = kova::DialogFont();
  bold.setBold(true);
  Label5->setFont(bold);
  Label5->SetAutoSize(false);
  Label5->setAlignment(Qt::AlignCenter);
  // The hour list spans x 144 to 184 and the minute list starts at 192, so this 8-pixel label
  // fills the gap.
  Label5->setGeometry(184, kListTop + 4, 8, 14);
  Label5->SetCaption(QStringLiteral("："));

  Button1 = new TButton(this);
  Button1->SetCaption(QStringLiteral("OK"));
  Button1->setGeometry(192, 64, kListWidth, 25);
  connect(Button1, &TButton::Click, this, [this] { RunHandler([this] { Button1Click(); }); });

  // Runs for the whole program, also while the dialog is hidden.
  Timer1 = new TTimer(this);
  connect(Timer1, &TTimer::Timer, this, [this] { RunHandler([this] { Timer1Timer(); }); });
  Timer1->SetInterval(1000);
}

TForm5::~TForm5() {
  kova::DetachHandlers(*this);
  if (Form5 == this) Form5 = nullptr;
}

void TForm5::showEvent(QShowEvent* e) {
  TForm::showEvent(e);
  if (e->spontaneous()) return;  // restored from the task bar, not shown by the program
  kova::PlaceDialog(*this, false);
  RunHandler([this] { FormShow(); });
}

void TForm5::FormShow() {
  const kova::ReservationTexts shown = kova::ShownReservation(Form1->Session->ClockShort, kova::Now());
  ComboBox1->SetText(shown.month);
  ComboBox2->SetText(shown.day);
  ComboBox3->SetText(shown.hour);
  ComboBox4->SetText(shown.minute);
  // Button1Click compares the chosen time against this stamp.
  ShownStamp = kova::ReservationStampOf(shown);
}

void TForm5::ComboBox2Change() {
  const int month = StrToInt(ComboBox1->Text());
  const int day = StrToInt(ComboBox2->Text());
  DayFix = day;
  const kova::DayCheck check = kova::CheckDay(month, day);
  if (!check.message.isEmpty()) Ui().Message(check.message, MsgIcon::None);
  // A nonzero value makes the next timer tick write that day into the day list.
  DayFix = check.dayFix;
}

void TForm5::Timer1Timer() {
  if (DayFix == 0) return;
  // For example, DayFix 9 gives "0" + "9" = "09". DayFix is not cleared here, so each tick holds
  // the list at this day until the next day change sets it again.
  SetListText(*ComboBox2, QString::number(DayFix / 10) + QString::number(DayFix % 10));
}

bool TForm5::ListKeyPress(TComboBox& list, QChar key) {
  if (key < QLatin1Char('0') || key > QLatin1Char('9')) return false;
  // The list's text is replaced before the digit is let through to it.
  SetListText(list, kova::TextBeforeTypedDigit(list.Text()));
  return true;
}

bool TForm5::ComboBox1KeyPress(QChar key) { return ListKeyPress(*ComboBox1, key); }
bool TForm5::ComboBox2KeyPress(QChar key) { return ListKeyPress(*ComboBox2, key); }
bool TForm5::ComboBox3KeyPress(QChar key) { return ListKeyPress(*ComboBox3, key); }
bool TForm5::ComboBox4KeyPress(QChar key) { return ListKeyPress(*ComboBox4, key); }

void TForm5::Button1Click() {
  const kova::ReservationTexts chosen = ListTexts(*this);
  const QString notice = kova::ConfirmNotice(kova::ReservationStampOf(chosen), ShownStamp);
  if (!notice.isEmpty()) Ui().Message(notice, MsgIcon::None);  // a warning only; the choice stands

  Form1->Session->ClockShort = kova::ClockShortFromTexts(chosen);
  Hide();
  LoggerSession& session = *Form1->Session;
  // The main window's link clock display shows the new ClockShort, decoded from CP932.
  session.SetValue(kova::Shown::LinkClock, kova::FromCp932(Form1->Session->ClockShort));
  if (session.ReservationState == 2) {
    // A reserved start waits for this time: send it now.
    session.ReservationState = 1;
    // ReservationState 2 means a reserved start asked for this time, so the start mode runs again
    // with a time in place.
    Form1->ComboBox4Change();
  }
  // Each confirmation leaves the state at 1, whether or not a start was waiting.
  session.ReservationState = 1;
}
