# The fuzz targets and the library sources they are built from, shared by the main build
# (which registers the tests) and the clang build in targets/ (which compiles them).
#
# The sources are the readers' text helpers, the mail and news readers, and the few runtime and
# import services they call; none of them may need Qt, since the targets link nothing but these
# and the sanitizer runtimes. The storage targets add the storage runtime and SQLite (compiled from
# the main build's amalgamation with its options).
set(QV_FUZZERS
  fuzz_cistext
  fuzz_inetheader
  fuzz_mime
  fuzz_mailstore
  fuzz_mbox
  fuzz_eudora
  fuzz_pegasus
  fuzz_news
  fuzz_cabinet
  fuzz_fcab
  fuzz_capture
  fuzz_tps
  fuzz_dat
  fuzz_dbf
)
set(QV_FUZZ_STORAGE_FUZZERS fuzz_tps fuzz_dat fuzz_dbf)
set(QV_FUZZ_SOURCES
  readers/cabinet.cpp
  readers/capture.cpp
  readers/cistext.cpp
  readers/eudora.cpp
  readers/fcab.cpp
  readers/framework.cpp
  readers/goldencompass.cpp
  readers/inetheader.cpp
  readers/mailstore.cpp
  readers/mbox.cpp
  readers/mime.cpp
  readers/navcissave.cpp
  readers/newsheader.cpp
  readers/newslines.cpp
  readers/newsstore.cpp
  readers/pegasus.cpp
  readers/textnews.cpp
  core/aisinb.cpp
  readers/cisaddress.cpp
  runtime/bytestring.cpp
  runtime/datetime.cpp
  runtime/pictures.cpp
)
set(QV_FUZZ_STORAGE_SOURCES
  runtime/ascii_driver.cpp
  runtime/clarion_driver.cpp
  runtime/datafile.cpp
  runtime/datjournal.cpp
  runtime/dos_driver.cpp
  runtime/errors.cpp
  runtime/filedecl.cpp
  runtime/foxpro_driver.cpp
  runtime/keycodec.cpp
  runtime/lockfile.cpp
  runtime/sqlconn.cpp
  runtime/tps_driver.cpp
  runtime/tps_file.cpp
  runtime/tps_pages.cpp
  runtime/tps_postings.cpp
  runtime/transaction.cpp
)
