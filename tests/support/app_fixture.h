// A whole program (six windows) for one test, with scripted dialogs and an
// in-memory registry that the test fills before or after start-up.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "app/globals.h"
#include "app/program.h"
#include "app/screen.h"
#include "platform/registry.h"
#include "support/scripted_ui.h"

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override { Registry = &registry; }
  void TearDown() override {
    program.reset();
    Registry = nullptr;
    kova::SetScreenSizeForTests(QSize());
  }
  // Creates the windows: the main window's creation runs the first tick.
  void Start() { program = std::make_unique<Program>(); }

  // The serial port list as the registry holds it: (value name, port name).
  void SetSerialPorts(MemoryRegistry::Values ports) { registry.SetKey(kSerialCommKey, std::move(ports)); }
  void SetLoggerFriendlyName(const std::string& name) { registry.SetKey(kLoggerKey, {{"FriendlyName", name}}); }

  ScriptedUi ui;
  MemoryRegistry registry;
  std::unique_ptr<Program> program;
};
