// Threads, synchronisation and processes: every topic of threadtools/ in one include.
#pragma once

#include "halvex/threadtools/basics.h"
