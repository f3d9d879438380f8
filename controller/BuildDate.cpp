// The one file that carries the build's date: the build rewrites the header only when the date
// changes, and then compiles only this file again.
#include "controller/StartUpText.h"

#include "controller/BuildDate.h"

const char* StartUpText::buildDate()
{
    return ORVANE_BUILD_DATE;
}
