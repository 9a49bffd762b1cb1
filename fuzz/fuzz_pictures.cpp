// libFuzzer target: the pictures, one an input, as renderers.hpp says: the HTML page
// and the SVG picture of a tally with its statistics, all charts or one alone, in
// either order, at a size; and the comparison's picture, of a tally with itself by
// letter or with the built-in reference by rank. They cost several times what the
// renderers of text do, and have a target of their own, so that those try as many
// inputs as they can.
#include <array>
#include <cstddef>
#include <cstdint>

#include "renderers.hpp"

using fuzzing::renderers::output;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array outputs = {output::html, output::svg, output::comparepicture};
  fuzzing::renderers::renderinput({data, size}, outputs);
  return 0;
}
