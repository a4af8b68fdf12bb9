// The redaction job as a program of its own, file in, file out: `redact_process IN OUT` paints the
// bench's hundred shapes into a copy of IN written to OUT, as the program's job does (the document
// copied by the kernel into the copy, the revision made from that copy and checked, then appended
// to it). It links only what the job needs, so its start-up is the job's and not a test harness's.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "base/file_io.h"
#include "bench_shapes.h"
#include "cover/redaction.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: redact_process IN OUT\n");
    return 2;
  }
  try {
    auto original = tarvix::open_regular_file(argv[1]);
    if (!original) return 1;
    tarvix::FileDescriptor copy(::open(argv[2], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!copy.valid()) return 1;
    auto written = tarvix::cover::write_redaction_copy(original->fd.get(), original->size,
                                                       tarvix::bench::hundred_shapes(), copy.get());
    if (!written) {
      const auto& failure = written.error();
      std::fprintf(stderr, "%s\n",
                   failure.step == tarvix::cover::CopyStep::Redact
                       ? tarvix::cover::display_text(failure.redaction).c_str()
                       : std::strerror(failure.error));
      return 1;
    }
    return copy.close() ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  return 1;
}
