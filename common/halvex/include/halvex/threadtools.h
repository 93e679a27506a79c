// Threads, synchronisation and processes: every topic of threadtools/ in one include.
#pragma once

#include "halvex/threadtools/basics.h"
#include "halvex/threadtools/interlocked.h"
#include "halvex/threadtools/locks.h"
#include "halvex/threadtools/priority.h"
#include "halvex/threadtools/process.h"
#include "halvex/threadtools/sync.h"
#include "halvex/threadtools/thread.h"
