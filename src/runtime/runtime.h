// The runtime layer's public header: what the subsystems include.
#pragma once

#include "runtime/bytestring.h"
#include "runtime/datafile.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/fields.h"
#include "runtime/filedecl.h"
#include "runtime/messages.h"
#include "runtime/readbatch.h"
#include "runtime/transaction.h"
