// The test build of the helper (nubila-decode-test) misbehaves on request, so that the tests can
// show what the program does when a decoder goes wrong. A file that starts with
// "NUBILA-MISBEHAVE <what>" makes it, inside the sandbox:
//   crash          write through a null pointer
//   hang           spin without answering
//   garbage        answer with random bytes
//   huge           answer with a head announcing a picture far beyond the limits
//   short          announce a picture and stop halfway through its rows
//   extra          answer correctly, then keep talking
//   text           answer a 2 x 1 picture with the trailing text "ISO=800"
//   longtext       announce a trailing text longer than the reader accepts
//   shorttext      announce a trailing text and stop halfway through it
//   open PATH      open another file and send its first bytes as a picture
//   exec           start a shell
//   memory         allocate until allocation fails, then report it
//   slow           answer correctly, one row every 100 ms
//   pause          send one "still working" byte, stay quiet for 3 s, then answer
//   busy           work 1 s of processor time within the decoder's budget, then answer
//   probe          answer a 2 x 1 picture: the number of environment variables and of open
//                  descriptors (among the first 64)
// Any other file is decoded normally.
#pragma once

#include <cstdint>

namespace decode {
void Misbehave(uint64_t memoryLimit);
}
