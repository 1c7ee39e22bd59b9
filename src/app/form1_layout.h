// The main window's control inventory as data, for the layout loop and tests.
#pragma once

#include <vector>

class QScrollArea;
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
  QWidget* (*create)(TForm1& form, QWidget* surface);
  void (TForm1::*handler)();
};

const std::vector<ControlRow>& Form1Inventory();

// The design surface: the layout's client area of 893 x 898 pixels, on which
// every control of the inventory sits at its design place (the surface is the
// controls' parent). The window shows it through a view that fills the
// window. At the program's own window sizes (the initial column, its +160,
// the sizes of a download) the view shows the surface's top left corner
// without scroll bars, as the layout does; when the window is wider than that
// column (maximised, or resized by the window manager) and smaller than the
// surface, the surface scrolls.
QWidget* DesignSurface(const TForm1& form);
QScrollArea* DesignSurfaceView(const TForm1& form);
