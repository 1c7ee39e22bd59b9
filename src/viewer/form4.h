// The statistics window "計算結果": maximum, minimum, average and count of the
// marked range, computed by the graph's paint and shown twice a second.
#pragma once

#include "app/vcl.h"
#include "viewer/statistics.h"

class TForm4 : public TForm {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;

  TLabel* Label1 = nullptr;  // StartText
  TLabel* Label2 = nullptr;  // EndText
  TLabel* Label7 = nullptr;  // average
  TLabel* Label3 = nullptr;  // maximum
  TLabel* Label4 = nullptr;  // minimum
  TLabel* Label5 = nullptr;  // count
  TTimer* Timer1 = nullptr;

  // Results of the last computation, in counts; kept until the next one.
  int StatMax = 0;
  int StatMin = 0;
  int StatAverage = 0;
  int StatCount = 0;
  bool StatEmpty = false;  // the last marked range held no sample

  // Takes the result of one computation; an empty one marks "no samples".
  void SetStatistics(const std::optional<kova::StatValues>& values);
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool framed_ = false;
};

extern TForm4* Form4;
