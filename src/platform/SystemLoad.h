// The system's load: how many threads ran or waited to run on average over
// the last minute (the load average), for choosing whether work on more
// threads can pay off.
//
// Promises: never fails and never throws; -1 where the system keeps no such
// figure (Windows).
#pragma once

double SystemLoadAverage();
