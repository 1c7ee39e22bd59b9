#include "app/program.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include "app/application.h"
#include "app/form1.h"
#include "base/globals.h"
#include "app/hand_over.h"
#include "dialogs/form3.h"
#include "dialogs/form5.h"
#include "dialogs/form6.h"
#include "link/apd_com_port.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "viewer/form2.h"
#include "viewer/form4.h"

Program::Program() {
  form1_ = std::make_unique<TForm1>();
  form2_ = std::make_unique<TForm2>();
  form3_ = std::make_unique<TForm3>();
  form4_ = std::make_unique<TForm4>();
  form5_ = std::make_unique<TForm5>();
  form6_ = std::make_unique<TForm6>();
}

Program::~Program() {
  // The port closes with the main window, after the others are gone.
  form6_.reset();
  form5_.reset();
  form4_.reset();
  form3_.reset();
  form2_.reset();
  form1_.reset();
}

namespace {

void InstallFontSubstitutions() {
  // The layout's Japanese face and its Western face, mapped to fonts that
  // exist here.
  QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                             {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                              QStringLiteral("MS PGothic")});
  QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                             {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif"),
                              QStringLiteral("Noto Serif CJK JP")});
}

}  // namespace

std::string InstanceMarkerName(const std::string& scope) {
  const std::string name = "aidrbnzxehp";
  return scope.empty() ? name : name + "-" + scope;
}

bool InstallQtJapanese(QTranslator& translator) {
  // A "translations" folder beside the program first (the Windows build
  // carries its own), then Qt's.
  const QString dirs[] = {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  for (const QString& dir : dirs) {
    if (translator.load(QStringLiteral("qtbase_ja"), dir)) return QCoreApplication::installTranslator(&translator);
  }
  return false;
}

void PrepareApplication(QTranslator& qtJapanese) {
  Application->Title = QStringLiteral("KOVA-VIEW");
  QApplication::setApplicationName(Application->Title);
  // Where the file dialogs' last folder is kept between runs.
  QApplication::setOrganizationName(Application->Title);
  InstallQtJapanese(qtJapanese);
  InstallFontSubstitutions();
  Q_INIT_RESOURCE(kova);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kova-view.png")));
}

int KovaMain(int argc, char** argv, const PlatformSetup& setup) {
  std::optional<std::string> file = kova::FileArgument(argc, argv);
  if (file) file = kova::AbsolutePath(*file);
  const std::string markerName = InstanceMarkerName(setup.instanceScope);

  // 1. The single-instance marker of this session. A second copy hands the
  // running one its file (or nothing: the window comes to the front) and
  // leaves without a sign of its own.
  std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(markerName);
  if (!marker) {
    HandOverToRunningCopy(markerName, file.value_or(std::string()));
    return 1;
  }

  // 2.
  QApplication app(argc, argv);
  QTranslator qtJapanese;
  PrepareApplication(qtJapanese);

  std::unique_ptr<RegistryReader> systemRegistry;
  if (setup.registry) {
    Registry = setup.registry;
  } else {
    systemRegistry = CreateSystemRegistry();
    Registry = systemRegistry.get();
  }
  SetPortPathResolver(setup.portPath);
  auto receiver = std::make_unique<kova::HandOverReceiver>(std::move(marker));

  // 3.-5. Windows in their order, then the message loop; errors inside the
  // handlers are shown where they happen. A file named on the command line is
  // opened once the main window shows.
  try {
    Program program;
    Form1->show();
    if (file) {
      const QString path = QFile::decodeName(QByteArray::fromStdString(*file));
      QTimer::singleShot(0, &app, [path] { kova::OpenFileAsGraph(path); });
    }
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowException(e);
  }
  // 6.
  Registry = nullptr;
  receiver.reset();
  return 0;
}
