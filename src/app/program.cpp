#include "app/program.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include "app/application.h"
#include "app/form1.h"
#include "app/globals.h"
#include "dialogs/form3.h"
#include "dialogs/form5.h"
#include "dialogs/form6.h"
#include "link/apd_com_port.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "viewer/form2.h"
#include "viewer/form4.h"

Program::Program() {
  ResetProgramValues();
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

int KovaMain(int argc, char** argv, const PlatformSetup& setup) {
  // 1. The single-instance marker; a second copy leaves without a sign.
  std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker("aidrbnzxehp");
  if (!marker) return 1;

  // 2.
  QApplication app(argc, argv);
  Application->Title = QStringLiteral("KOVA-VIEW");
  QApplication::setApplicationName(Application->Title);
  InstallFontSubstitutions();
  Q_INIT_RESOURCE(kova);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kova-view.png")));

  std::unique_ptr<RegistryReader> systemRegistry;
  if (setup.registry) {
    Registry = setup.registry;
  } else {
    systemRegistry = CreateSystemRegistry();
    Registry = systemRegistry.get();
  }
  SetPortPathResolver(setup.portPath);

  // 3.-5. Windows in their order, then the message loop; errors inside the
  // handlers are shown where they happen.
  try {
    Program program;
    Form1->show();
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  }
  // 6.
  Registry = nullptr;
  marker.reset();
  return 0;
}
