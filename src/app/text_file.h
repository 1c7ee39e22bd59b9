// Writing the reply area to a text file.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace kova {

// Writes every line followed by CR LF, the bytes exactly as held. The file is
// written under a temporary name in the same folder and renamed into place,
// so a failing write leaves an earlier file whole; failures raise KovaError.
void SaveLines(const QString& path, const std::vector<std::string>& lines);

}  // namespace kova
