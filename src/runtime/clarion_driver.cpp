// placeholder until the driver lands
#include "runtime/datafile.h"
namespace qv {
std::unique_ptr<FileDriver> makeClarionDriver(DataFile&) { return nullptr; }
}  // namespace qv
