// The conversion's two searches in UTF-16 text, in either byte order.
#pragma once

#include <string>
#include <string_view>

#include "core/conversion.h"
#include "core/replace_fast.h"

namespace dashtab {

// Every "----" (four units 002D) into one TAB unit (0009), or every TAB unit
// into four dash units, left to right and never overlapping, into `result`
// (its storage reused). The text is read as 16-bit units from its first
// byte; an odd final byte is kept as it is. A surrogate is never 0009 or
// 002D, so no pair is ever split.
void ReplaceUtf16(std::string_view text, Direction direction, bool bigEndian, std::string& result);
// The same with the given kernel, which must run here: the plain one, or
// SSE2 with or without the byte shuffle; the wider kernels take SSE2's scan.
void ReplaceUtf16(std::string_view text, Direction direction, bool bigEndian, std::string& result,
                  FastKernel kernel);

}  // namespace dashtab
