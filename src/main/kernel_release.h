#pragma once

// The leading number of a dotted kernel release such as "13.0.0": the first
// dot-separated token (leading dots skipped) read as atoi reads it, so "10A.1"
// gives 10, "-1" gives -1, and a token without digits, an empty release or one
// of dots only gives 0. Values beyond the range of int are clamped to it.
int kernel_major_of(const char* release);

// Calls uname. On success prints "Darwin Kernel Version <release>" and a line
// end, sets `kernel_major` and gives true. On failure prints
// "Failed to get kernel version!!" with no line end and gives false.
bool read_kernel_major(int& kernel_major);
