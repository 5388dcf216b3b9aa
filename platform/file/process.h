// What a program needs of its surroundings before it opens any file.
#ifndef VISTAMORPH_PLATFORM_FILE_PROCESS_H_
#define VISTAMORPH_PLATFORM_FILE_PROCESS_H_

namespace vistamorph::file {

// Opens /dev/null onto any of descriptors 0 to 2 that is closed, so that no
// file opened later takes that number and receives what is meant for
// standard output or error. Ignores SIGXFSZ, so that a write past the
// file-size limit fails (EFBIG) like any other write instead of ending the
// process, and SIGPIPE, so that a message to a pipe whose reader left is
// lost instead of ending the process. False when /dev/null cannot be
// opened.
bool PrepareProcess();

}  // namespace vistamorph::file

#endif  // VISTAMORPH_PLATFORM_FILE_PROCESS_H_
