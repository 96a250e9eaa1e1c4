# The fuzz targets and the library sources they are built from, shared by the main build
# (which registers the tests) and the clang build in targets/ (which compiles them).
#
# The sources are the readers' text helpers, the mail readers, and the few runtime and import
# services they call; none of them may need Qt or SQLCipher, since the targets link nothing but
# these and the sanitizer runtimes.
set(QV_FUZZERS
  fuzz_cistext
  fuzz_inetheader
  fuzz_mime
  fuzz_mailstore
  fuzz_mbox
  fuzz_eudora
  fuzz_pegasus
)
set(QV_FUZZ_SOURCES
  readers/cistext.cpp
  readers/eudora.cpp
  readers/framework.cpp
  readers/inetheader.cpp
  readers/mailstore.cpp
  readers/mbox.cpp
  readers/mime.cpp
  readers/pegasus.cpp
  core/aisinb.cpp
  import/cisaddress.cpp
  runtime/bytestring.cpp
  runtime/datetime.cpp
  runtime/pictures.cpp
)
