/*
 * Asks getloadavg for one sample, the one-minute average; failure gives -1.
 */
#include "platform/SystemLoad.h"

#include <cstdlib>

double SystemLoadAverage() {
  double dLoad = 0;
  return getloadavg(&dLoad, 1) == 1 ? dLoad : -1;
}
