// Saving the log's text to a file, byte for byte, replacing the file whole or not at all.
#pragma once

#include <string>

#include "logstore.h"

namespace hexpeek {

/// Writes exactly the log's text (code page 932, CR LF after every line, no BOM, no NUL) to `fileName`,
/// streaming it from the store with no second copy in memory. An existing file is replaced whole only
/// once every byte is written; on any failure it stays exactly as it was.
///
/// Throws FileFailure{Create} when the file cannot be created or may not be written, and
/// FileFailure{Write} when writing fails (the disk is full, say), std::bad_alloc when memory for the
/// text of a piece runs out.
void SaveLogToFile(const LogStore& log, const std::string& fileName);

}  // namespace hexpeek
