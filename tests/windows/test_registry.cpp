// The registry reader on the real registry: the serial port list and the USB
// converter's keys as the test script writes them for the emulator's port
// KOVA_TEST_LOGGER_PORT (COMn, listed as \Device\VCP<n-1>, the converter
// driver's name for it), and a key deleted while the reader holds it open.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "serial_line.h"

using kova::test::PortFromEnvironment;

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int port = PortFromEnvironment("KOVA_TEST_LOGGER_PORT");
    ASSERT_NE(port, 0) << "KOVA_TEST_LOGGER_PORT names no COM port (run scripts/test-windows-backends)";
    com_ = "COM" + std::to_string(port);
    vcp_ = "\\Device\\VCP" + std::to_string(port - 1);
    registry_->SetRootKeyLocalMachine();
  }

  std::unique_ptr<RegistryReader> registry_ = CreateSystemRegistry();
  std::string com_;
  std::string vcp_;
};

TEST_F(RegistryTest, SerialPortListNamesTheConvertersPort) {
  ASSERT_TRUE(registry_->OpenKeyReadOnly(kSerialCommKey));
  const std::vector<std::string> names = registry_->GetValueNames();
  EXPECT_TRUE(Contains(names, vcp_)) << ::testing::PrintToString(names);
  EXPECT_EQ(registry_->ReadString(vcp_), com_);
  EXPECT_EQ(registry_->ReadString("\\Device\\VCP99"), "");
  registry_->CloseKey();
  EXPECT_TRUE(registry_->GetValueNames().empty());
  EXPECT_EQ(registry_->ReadString(vcp_), "");
}

TEST_F(RegistryTest, ConverterKeysGiveThePortName) {
  ASSERT_TRUE(registry_->OpenKeyReadOnly(kLoggerKey));
  EXPECT_EQ(registry_->ReadString("FriendlyName"), "USB Serial Port (" + com_ + ")");
  EXPECT_EQ(registry_->ReadString("PortName"), "");  // absent here
  registry_->CloseKey();

  ASSERT_TRUE(registry_->OpenKeyReadOnly(kFallbackKey));
  EXPECT_EQ(registry_->ReadString("PortName"), com_);
  EXPECT_EQ(registry_->ReadString("LatencyTimer"), "");  // a number, not a text
  EXPECT_TRUE(Contains(registry_->GetValueNames(), "LatencyTimer"));
  registry_->CloseKey();

  EXPECT_FALSE(registry_->OpenKeyReadOnly("SYSTEM\\ControlSet001\\Enum\\FTDIBUS\\VID_0FE3+PID_6002+99999999A\\0000"));
  EXPECT_TRUE(registry_->GetValueNames().empty());
  EXPECT_EQ(registry_->ReadString("FriendlyName"), "");
}

// A converter's key can go while the port search reads it (the device is
// removed): the reader then finds nothing, and the key no longer opens.
TEST_F(RegistryTest, KeyDeletedWhileOpenReadsAsEmpty) {
  const std::string parent = "SOFTWARE\\KOVA-VIEW backend tests";
  const std::string key = parent + "\\" + std::to_string(GetCurrentProcessId());
  HKEY writer = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &writer, nullptr),
            ERROR_SUCCESS);
  const char value[] = "COM9";
  ASSERT_EQ(RegSetValueExA(writer, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(writer);

  ASSERT_TRUE(registry_->OpenKeyReadOnly(key));
  EXPECT_EQ(registry_->GetValueNames(), std::vector<std::string>{"PortName"});
  EXPECT_EQ(registry_->ReadString("PortName"), "COM9");

  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str()), ERROR_SUCCESS);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, parent.c_str());  // when no other run holds it
  EXPECT_TRUE(registry_->GetValueNames().empty());
  EXPECT_EQ(registry_->ReadString("PortName"), "");
  registry_->CloseKey();
  EXPECT_FALSE(registry_->OpenKeyReadOnly(key));
}

}  // namespace
