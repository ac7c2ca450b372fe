#pragma once

namespace cv {

// Start-up registration of the program's packages (schemes, codecs,
// message registries), called once by main before Execute. Each package
// adds its own call in init.cpp; nothing registers from a static constructor.
void InitAll();

}  // namespace cv
