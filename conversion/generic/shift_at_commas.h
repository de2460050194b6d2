// The SSE2 and AVX2 kernels' one algorithm, written once over `Vector`, a
// register of Vector::width bytes that the including file defines.
//
// Each chunk is stored as it is; for each comma in it, CR LF is placed over
// the comma and the rest of the input from just after the comma is stored
// again behind it. A later store always overwrites the wrong bytes an earlier
// one left, so only the slack past the end of the output sees them.
//
// Vector work stops 2 chunks before the end, so the load just behind a comma
// never reaches past the input, and a chunk holding an end-of-file mark is
// left to the bytewise loop, which stops at the mark.
//
// Included once per instruction set, inside that set's namespace and target
// region (see convert_kernel_avx2.cpp), the way simdjson builds its generic/
// code: no include guard, on purpose, and no includes of its own.

Converted convert(std::span<const std::uint8_t> in, std::uint8_t* out) {
  const Vector commas = Vector::splat(comma);
  const Vector marks = Vector::splat(end_of_file_mark);
  const std::uint8_t* const src = in.data();
  std::uint8_t* dst = out;
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 2 * Vector::width <= in.size(); i += Vector::width) {
    const Vector chunk = Vector::load(src + i);
    if (chunk.where_equal(marks) != 0) break;
    auto found = chunk.where_equal(commas);
    chunk.store(dst);
    unsigned added = 0;
    while (found != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(found));
      found &= found - 1;
      std::uint8_t* const line_break = dst + at + added;
      std::memcpy(line_break, "\r\n", 2);
      Vector::load(src + i + at + 1).store(line_break + 2);
      ++added;
    }
    dst += Vector::width + added;
    count += added;
  }
  return finish_bytewise(in, i, out, dst, count);
}
