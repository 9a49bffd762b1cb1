// libFuzzer target: the renderers that write text, one an input, as renderers.hpp
// says: the report, the JSON document with the statistics (which must read back as
// the same tally), the statistics, the comparison with the built-in reference, the
// exports the tally holds the n-grams for (tsv, klo, oxeylyzer, quadgrams) and the
// bars. The pictures are fuzz_pictures'.
#include <array>
#include <cstddef>
#include <cstdint>

#include "renderers.hpp"

using fuzzing::renderers::output;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array outputs = {output::report, output::json,      output::stats,
                                         output::compare, output::tsv,      output::klo,
                                         output::oxeylyzer, output::quadgrams, output::bars};
  fuzzing::renderers::renderinput({data, size}, outputs);
  return 0;
}
