// A conversion file that reaches into the main program's library.
#include "core/filelayer.h"
#include "runtime/datafile.h"
#include "convert/convfiles.h"
