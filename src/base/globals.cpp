/*
 * Defines the version text, a null registry pointer and the short clock text.
 */
#include "base/globals.h"

const std::string VersionText = " ZUdaror 20002.7 20th Sep";
RegistryReader* Registry = nullptr;

std::string ClockShortOf(const std::string& clockText) {
  if (clockText.size() <= 5) return {};
  return clockText.substr(5, 11);
}
