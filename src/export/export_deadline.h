#pragma once
// How long one export may run before it is stopped.
#include <chrono>
#include <cstddef>

namespace vaxel {

// `base` (the build's deadline), and as much again for each half mebibyte of
// the document: typesetting a 1 MB changelog takes many times what a page
// does, and on a busy machine it must not be stopped as if it hung. A hang is
// still stopped, in a time linear in the document's size. Rounded up to whole
// seconds when `base` is whole seconds.
std::chrono::milliseconds export_deadline(std::chrono::milliseconds base, std::size_t document_bytes);

}  // namespace vaxel
