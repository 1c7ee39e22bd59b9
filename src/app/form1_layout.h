// The main window's control inventory as data, for the layout loop and tests.
#pragma once

#include <vector>

class QWidget;
class TForm1;

enum class ControlKind { Image, Label, ComboBox, TrackBar, Edit, Button, ProgressBar, Memo, CheckBox, ListBox, UpDown };
enum class ControlState { Normal, Hidden, Disabled, ReadOnly };
enum class ControlEvent { None, Click, DblClick, Change };

struct ControlRow {
  const char* name;
  ControlKind kind;
  int left, top, width, height;
  const char* text;  // UTF-8
  ControlState state;
  ControlEvent event;
  bool inInitialView;
  QWidget* (*create)(TForm1& form);
  void (TForm1::*handler)();
};

const std::vector<ControlRow>& Form1Inventory();
