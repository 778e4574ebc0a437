// Shared by the loaders' fuzz targets: a private scratch folder for loaders that only read
// files, the engine's log kept off the terminal, and the first input byte as a mode switch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Called once per process before the first input: makes the scratch folder, puts it first in
// the engine's search paths and sends the engine's log (stdout) to /dev/null unless
// FUZZ_SHOW_LOG is set. libFuzzer's own output goes to stderr and stays visible.
void setUp();

// The scratch folder, without a trailing "/".
const std::string& scratch();

// Writes `size` bytes to `name` in the scratch folder and returns the full path; aborts when
// the file cannot be written (a broken scratch folder would make every input look harmless).
std::string writeScratch(const std::string& name, const uint8_t* data, size_t size);

// For loaders of documents that name other documents: the input is split at each line "----"
// (at most kNestedParts parts); parts after the first are written to the scratch folder as
// "nest1.json", "nest2.json"... (those the input lacks are removed), so documents can name each
// other, themselves included. Returns the first part.
constexpr int kNestedParts = 4;
std::string writeNestedParts(const uint8_t* data, size_t size);

// Releases what the loaders autoreleased while handling one input.
void endInput();

} // namespace fuzzsupport
