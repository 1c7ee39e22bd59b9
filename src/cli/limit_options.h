// The options of limits and the mean kinetic temperature, as kova (summary,
// convert, download) and kova-report take them, and back as the arguments
// that hand them on to kova-report or to another kova.
#pragma once

#include <CLI/CLI.hpp>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "analysis/limits.h"

namespace kova::cli {

inline void AddLimitOptions(CLI::App* c, kova::LimitArgs& a) {
  c->add_option(
      "--shock-limit", a.shockG,
      "a shock: the resultant (or with --on dynamic the dynamic magnitude) above G g; any shock fails the verdict");
  c->add_option(
      "--temp-limits", a.tempLimits,
      "LOW,HIGH: the temperature range in °C (,25 or -20, for one side; a negative LOW as --temp-limits=-20,-5)");
  c->add_option("--temp-allow", a.tempAllow,
                "time outside the temperature range, in all, that still passes: 30m, 2h, 90s, 1h30m (default 0)");
  c->add_option("--limits", a.file,
                "a limits file (JSON: shock_limit_g, shock_on, temp_limits_c, temp_allow, "
                "mkt_activation_k); the options above replace its items");
  c->add_option("--mkt-activation", a.mktActivationK,
                "the mean kinetic temperature's ΔH/R in kelvin (default 10000, ΔH 83.144 kJ/mol)");
}

// The arguments that give another program the same limits (the file by its absolute path).
inline QStringList LimitArguments(const kova::LimitArgs& a) {
  QStringList args;
  if (a.shockG) args << QStringLiteral("--shock-limit") << QString::number(*a.shockG, 'g', 17);
  if (!a.tempLimits.empty()) args << QStringLiteral("--temp-limits=") + QString::fromStdString(a.tempLimits);
  if (!a.tempAllow.empty()) args << QStringLiteral("--temp-allow") << QString::fromStdString(a.tempAllow);
  if (!a.file.empty()) {
    args << QStringLiteral("--limits") << QFileInfo(QString::fromStdString(a.file)).absoluteFilePath();
  }
  if (a.mktActivationK) args << QStringLiteral("--mkt-activation") << QString::number(*a.mktActivationK, 'g', 17);
  return args;
}

}  // namespace kova::cli
