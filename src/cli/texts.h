// The command line's language: Japanese when the locale is Japanese, English
// otherwise. Japanese texts are the window's where the window shows one; the
// session's own messages (Japanese, as the window shows them) are put into
// English sentence by sentence.
#pragma once

#include <QString>

namespace kova::cli {

// Decided once from the environment: LC_ALL, LC_MESSAGES, LANG (the first
// that is set) beginning with "ja"; on Windows the user's display language.
bool Japanese();

// `en` or `ja` (UTF-8 literals) by the language.
QString T(const char* en, const char* ja);

// A text of the session (or of the core's errors) in the language: unchanged
// in Japanese; in English each sentence the command line knows is put into
// English, and any other stays as it is.
QString Localized(const QString& sessionText);

}  // namespace kova::cli
