// The six windows of a run, created in their fixed order and destroyed
// together. The entry routine uses one; tests create one per case.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class RegistryReader;
class QTranslator;

class Program {
 public:
  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

 private:
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TForm3> form3_;
  std::unique_ptr<TForm4> form4_;
  std::unique_ptr<TForm5> form5_;
  std::unique_ptr<TForm6> form6_;
};

// The platform pieces a run uses. The defaults are the real ones; the demo
// hands in the emulator's port and a registry that names it.
struct PlatformSetup {
  std::function<std::string(int)> portPath;  // empty: /dev/ttyUSB<n-1>
  RegistryReader* registry = nullptr;        // empty: the system registry
  std::string instanceScope;                 // empty: the program's own single-instance marker
};

// The single-instance marker's name for a scope ("" for the program).
std::string InstanceMarkerName(const std::string& scope);

// Installs Qt's Japanese texts for its own dialogs and buttons; false when
// they are not found.
bool InstallQtJapanese(QTranslator& translator);

// The application's name and title, Qt's Japanese texts, the font
// substitutions and the icon; after the application object is made.
void PrepareApplication(QTranslator& qtJapanese);

// The entry routine: 1 when another copy runs (after handing it the file
// argument), otherwise 0 after the main window was closed.
int KovaMain(int argc, char** argv, const PlatformSetup& setup = {});
