// The line reader's inner search: where in a buffer the next byte lies that
// ends or changes a line (LF, CR, NUL or 0x1A). FindLineSpecial uses SSE2
// where the compiler offers it (every x86-64 compiler does) and the portable
// byte loop elsewhere; both give the same result for any bytes.
//
// Why SSE2 stays: on bench/logreader_bench the reader with the head-line and
// rule cuts ran at 1.77-1.85 GB/s with it against 1.55-1.58 GB/s with the C
// library's strcspn (a NUL-ended buffer), and import_bench's 50-rule import
// took 0.184 s against 0.200-0.209 s, on the 2-core development machine.
#pragma once

// The first LF, CR, NUL or 0x1A in [p, pEnd), or pEnd.
const char* FindLineSpecial(const char* p, const char* pEnd);
const char* FindLineSpecialPortable(const char* p, const char* pEnd);
