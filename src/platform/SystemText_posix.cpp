/*
 * Leaves the text untouched, whether or not it is valid UTF-8.
 */
#include "platform/SystemText.h"

void SystemTextToUtf8(std::string&) {}
