// The main window's controls, in the order of their top edge: name, kind,
// left, top, width, height (client coordinates at 96 pixels per inch), caption
// or initial text, state at start, the event it handles, and whether it lies
// in the initial 306 x 418 view. One loop in form1_layout.cpp turns this list
// into widgets; form1.h declares the members and handlers from it.
#pragma once

// clang-format off
#define KOVA_FORM1_CONTROLS(X) \
  X(Image4, Image, 15, 6, 45, 17, "", Normal, None, true) \
  X(Image5, Image, 15, 6, 45, 17, "", Hidden, None, true) \
  X(Label33, Label, 80, 9, 25, 17, "-----", Normal, None, true) \
  X(ComboBox3, ComboBox, 428, 9, 80, 21, "ComboBox3", Hidden, Change, false) \
  X(Label21, Label, 331, 14, 95, 12, "サンプリング周期", Hidden, None, false) \
  X(ComboBox2, ComboBox, 428, 29, 80, 23, "ComboBox2", Hidden, Change, false) \
  X(Label10, Label, 374, 34, 52, 12, "記録間隔", Hidden, None, false) \
  X(Label1, Label, 516, 43, 29, 15, "Xaxis", Hidden, None, false) \
  X(Label11, Label, 726, 43, 18, 15, "000", Normal, None, false) \
  X(ComboBox1, ComboBox, 436, 49, 41, 23, "10", Hidden, Change, false) \
  X(Label4, Label, 404, 52, 28, 13, "閾値", Hidden, None, false) \
  X(ComboBox5, ComboBox, 211, 57, 60, 23, "", Disabled, None, true) \
  X(TrackBar1, TrackBar, 511, 58, 320, 33, "", Hidden, None, false) \
  X(Label17, Label, 38, 64, 33, 15, "My ID", Normal, DblClick, true) \
  X(Label29, Label, 155, 64, 44, 15, "MODEL", Normal, None, true) \
  X(Label18, Label, 96, 65, 12, 15, "00", Normal, None, true) \
  X(Edit9, Edit, 384, 72, 65, 23, "Edit9", Normal, None, false) \
  X(ComboBox4, ComboBox, 371, 91, 100, 23, "記録開始", Hidden, Change, false) \
  X(Label2, Label, 516, 93, 28, 15, "Yaxis", Hidden, None, false) \
  X(Label27, Label, 726, 93, 18, 15, "000", Normal, None, false) \
  X(TrackBar2, TrackBar, 511, 108, 320, 33, "", Hidden, None, false) \
  X(Edit1, Edit, 116, 117, 40, 23, "0", Hidden, None, true) \
  X(Label30, Label, 381, 117, 56, 13, "開始設定", Hidden, Click, false) \
  X(Label31, Label, 446, 117, 20, 15, "xxxx", Hidden, None, false) \
  X(Button18, Button, 52, 122, 61, 16, "ハザード", Hidden, Click, true) \
  X(Edit8, Edit, 254, 122, 40, 23, "0", Hidden, None, true) \
  X(Button23, Button, 192, 124, 61, 16, "表示", Hidden, Click, true) \
  X(StopButton, Button, 247, 130, 50, 20, "中止", Hidden, Click, true) \
  X(StatusLabel, Label, 15, 134, 228, 15, "", Normal, None, true) \
  X(Edit2, Edit, 430, 134, 40, 23, "0", Hidden, None, false) \
  X(Button19, Button, 368, 136, 61, 16, "Gravity", Hidden, Click, false) \
  X(Label3, Label, 516, 143, 28, 15, "Zaxis", Hidden, None, false) \
  X(Label32, Label, 726, 143, 18, 15, "000", Normal, None, false) \
  X(ProgressBar1, ProgressBar, 15, 151, 282, 8, "", Hidden, None, true) \
  X(TrackBar3, TrackBar, 511, 158, 320, 33, "", Hidden, None, false) \
  X(Button10, Button, 392, 161, 50, 25, "モニタ", Normal, Click, false) \
  X(Label20, Label, 450, 161, 13, 13, "↓", Normal, Click, false) \
  X(Memo1, Memo, 15, 168, 282, 177, "", Normal, None, true) \
  X(Image2, Image, 589, 193, 25, 25, "", Normal, None, false) \
  X(Image1, Image, 665, 193, 25, 17, "", Normal, None, false) \
  X(Image3, Image, 739, 193, 33, 25, "", Normal, None, false) \
  X(CheckBox2, CheckBox, 708, 225, 17, 17, "CheckBox2", Normal, Click, false) \
  X(Label28, Label, 628, 230, 70, 13, "閾値超検出", Normal, None, false) \
  X(ListBox1, ListBox, 392, 232, 113, 169, "", Normal, None, false) \
  X(Edit10, Edit, 613, 248, 80, 23, "Edit10", Hidden, None, false) \
  X(Edit5, Edit, 512, 256, 41, 23, "Edit5", Normal, None, false) \
  X(Edit11, Edit, 790, 258, 40, 23, "0", Normal, None, false) \
  X(Button24, Button, 728, 260, 61, 16, "DF", Normal, Click, false) \
  X(Button41, Button, 522, 290, 17, 17, "Z", Normal, Click, false) \
  X(Edit7, Edit, 782, 334, 40, 23, "0", ReadOnly, None, false) \
  X(Label26, Label, 536, 335, 52, 12, "予約日時", Normal, DblClick, false) \
  X(Label25, Label, 612, 335, 60, 12, "00/00 00:00", Normal, DblClick, false) \
  X(Button21, Button, 720, 336, 61, 16, "100hz", Normal, Click, false) \
  X(Label16, Label, 44, 340, 34, 12, "Year=", Hidden, None, true) \
  X(Label15, Label, 84, 340, 30, 15, "20XX", Hidden, None, true) \
  X(Label14, Label, 175, 340, 29, 13, "Data", Hidden, None, true) \
  X(Label13, Label, 210, 340, 24, 15, "0000", Hidden, None, true) \
  X(Label37, Label, 250, 340, 4, 15, "/", Hidden, None, true) \
  X(Label39, Label, 260, 340, 30, 15, "32000", Hidden, None, true) \
  X(Label12, Label, 520, 352, 41, 15, "Label12", Normal, None, false) \
  X(Button8, Button, 21, 360, 50, 30, "VER", Normal, Click, true) \
  X(Button37, Button, 159, 360, 60, 30, "Start", Hidden, Click, true) \
  X(Button39, Button, 229, 360, 60, 30, "Update", Hidden, Click, true) \
  X(Button11, Button, 552, 377, 50, 25, "FILE", Normal, Click, false) \
  X(Button6, Button, 607, 377, 50, 25, "保存", Normal, Click, false) \
  X(Button12, Button, 662, 377, 50, 25, "グラフ", Normal, Click, false) \
  X(Button30, Button, 717, 377, 50, 25, "取得", Normal, Click, false) \
  X(Label9, Label, 392, 400, 52, 15, "VCP LIST", Normal, None, false) \
  X(Button43, Button, 456, 433, 25, 25, "320", Normal, Click, false) \
  X(Button40, Button, 399, 434, 33, 17, "5ms", Normal, Click, false) \
  X(Button44, Button, 504, 445, 41, 17, "OLD", Normal, Click, false) \
  X(Label6, Label, 56, 449, 35, 15, "Label6", Normal, None, false) \
  X(Button2, Button, 608, 450, 73, 21, "新規開始", Normal, Click, false) \
  X(Button50, Button, 744, 456, 25, 20, "Rec", Normal, Click, false) \
  X(Edit15, Edit, 768, 456, 35, 23, "Edit15", Normal, None, false) \
  X(Button28, Button, 672, 472, 25, 25, "*", Normal, Click, false) \
  X(Label22, Label, 609, 481, 37, 12, "  RUN", Normal, DblClick, false) \
  X(Label24, Label, 608, 496, 41, 15, "Label24", Normal, None, false) \
  X(Button7, Button, 375, 498, 30, 17, "ON", Normal, Click, false) \
  X(Label19, Label, 416, 499, 42, 12, "BZ-ON", Normal, DblClick, false) \
  X(Button56, Button, 72, 515, 36, 25, "GPS", Normal, Click, false) \
  X(Button46, Button, 115, 515, 50, 25, "m", Normal, Click, false) \
  X(Button38, Button, 230, 515, 50, 25, "Hello", Normal, Click, false) \
  X(Button15, Button, 415, 516, 35, 25, "情報", Normal, Click, false) \
  X(Button29, Button, 450, 516, 35, 25, "GET", Normal, Click, false) \
  X(Button16, Button, 486, 516, 65, 25, "時間表示", Normal, Click, false) \
  X(Edit6, Edit, 700, 533, 40, 23, "0", ReadOnly, None, false) \
  X(Button20, Button, 628, 538, 61, 16, "エンドレス", Normal, Click, false) \
  X(Button49, Button, 13, 545, 49, 20, "W", Normal, Click, false) \
  X(Button27, Button, 70, 545, 44, 20, "SAV", Normal, Click, false) \
  X(Button47, Button, 285, 550, 50, 15, "ENQ", Normal, Click, false) \
  X(Button35, Button, 432, 561, 17, 17, "N", Normal, Click, false) \
  X(Button36, Button, 451, 561, 17, 17, "L", Normal, Click, false) \
  X(Edit21, Edit, 140, 568, 165, 23, "", Normal, None, false) \
  X(Button48, Button, 13, 570, 49, 20, "L", Normal, Click, false) \
  X(Edit14, Edit, 70, 570, 41, 23, "00", Normal, None, false) \
  X(Button54, Button, 115, 570, 25, 20, "id", Normal, Click, false) \
  X(Button55, Button, 310, 570, 25, 20, "Wid", Normal, Click, false) \
  X(Label23, Label, 672, 584, 12, 15, "00", Normal, None, false) \
  X(Button1, Button, 448, 603, 50, 25, "e", Normal, Click, false) \
  X(Edit4, Edit, 272, 611, 62, 23, "Edit4", Normal, None, false) \
  X(Button25, Button, 68, 617, 35, 17, "LCD1", Normal, Click, false) \
  X(Button31, Button, 108, 617, 35, 17, "LCD2", Normal, Click, false) \
  X(Button32, Button, 148, 617, 35, 17, "LCD3", Normal, Click, false) \
  X(Button33, Button, 188, 617, 35, 17, "DR50", Normal, Click, false) \
  X(Button34, Button, 228, 617, 35, 17, "DR10", Normal, Click, false) \
  X(Label36, Label, 14, 621, 53, 13, "調整用->", Normal, Click, false) \
  X(Memo2, Memo, 496, 624, 353, 105, "", Normal, None, false) \
  X(Button53, Button, 75, 640, 25, 20, "X2", Normal, Click, false) \
  X(Edit20, Edit, 100, 640, 33, 23, "Edit20", Normal, None, false) \
  X(Button51, Button, 136, 640, 25, 20, "Y2", Normal, Click, false) \
  X(Edit16, Edit, 160, 640, 33, 23, "Edit16", Normal, None, false) \
  X(Button52, Button, 200, 640, 25, 20, "Z2", Normal, Click, false) \
  X(Edit17, Edit, 224, 640, 33, 23, "Edit17", Normal, None, false) \
  X(Label38, Label, 14, 643, 53, 15, "377ADJ->", Normal, None, false) \
  X(Edit12, Edit, 360, 672, 281, 23, "Edit12", Normal, None, false) \
  X(ListBox2, ListBox, 40, 696, 113, 89, "", Normal, None, false) \
  X(Edit13, Edit, 248, 696, 49, 23, "Edit13", Normal, None, false) \
  X(Label7, Label, 184, 720, 55, 15, "VCP  temp", Normal, None, false) \
  X(Button42, Button, 368, 736, 17, 17, "close", Normal, Click, false) \
  X(Label40, Label, 544, 736, 41, 15, "Label40", Normal, None, false) \
  X(Button45, Button, 596, 736, 20, 17, "S", Normal, Click, false) \
  X(Label8, Label, 160, 744, 15, 15, "<--", Normal, None, false) \
  X(Button14, Button, 405, 746, 60, 17, "StandBy", Normal, Click, false) \
  X(Button13, Button, 176, 760, 121, 25, "DeviceManager", Normal, Click, false) \
  X(Label5, Label, 494, 768, 28, 15, "FTDI", Normal, None, false) \
  X(Button3, Button, 530, 772, 26, 25, "V3", Normal, Click, false) \
  X(Button26, Button, 592, 776, 65, 25, "Button26", Normal, Click, false) \
  X(CheckBox1, CheckBox, 496, 784, 25, 17, "CheckBox1", Normal, None, false) \
  X(Edit3, Edit, 364, 804, 49, 21, "", Normal, None, false) \
  X(Label34, Label, 40, 808, 44, 11, "高温補正", Normal, None, false) \
  X(UpDown1, UpDown, 424, 808, 17, 25, "", Normal, None, false) \
  X(Button5, Button, 448, 808, 17, 25, "T", Hidden, Click, false) \
  X(Button22, Button, 590, 810, 65, 25, "やりなおし", Normal, Click, false) \
  X(Button17, Button, 498, 817, 74, 25, "10min", Normal, Click, false) \
  X(Label35, Label, 40, 826, 44, 11, "低温補正", Normal, None, false) \
  X(Button9, Button, 574, 831, 41, 23, "検出値", Normal, Click, false) \
  X(Button4, Button, 368, 832, 49, 25, "接<->続", Normal, Click, false) \
  X(Edit18, Edit, 432, 856, 65, 23, "Edit18", Normal, None, false) \
  X(Edit19, Edit, 520, 856, 57, 23, "Edit19", Normal, None, false)
// clang-format on
