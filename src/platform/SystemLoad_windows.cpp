/*
 * Gives -1 for each call, so callers must accept an unknown load.
 */
#include "platform/SystemLoad.h"

double SystemLoadAverage() { return -1; }
